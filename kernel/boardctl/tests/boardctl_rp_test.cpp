// boardctl's RP block through /dev/cpld: every handler on an RP, an FP and
// a CC board (records, register effects, results), the switchover request,
// and the RP functions no handler list installs.
#include "boardctl_rows.h"
#include "cpld_constants.h"

namespace {

using namespace boardctl_test;

// Byte offsets in the simulated CPLD, as set_reg, reg and sim_board_writes take them. kDhra is one
// word shared by link state, negotiation state and backplane lock, so some of its rows preset
// neighbouring fields that must survive the write.
constexpr uint32_t kReset = 0x1C, kRpLed = 0x20, kDhra = 0x3C, kChassis = 0x44, kAlarm = 0x48,
                   kTest = 0x4C;
// Expected in the upper half of the chassis register after a guarded write, hence the shifts by 16
// below.
constexpr uint32_t kGuard = CPLD_CHASSIS_CONTROL_GUARD;

// Words of the slots the table leaves to the legacy switch or to the
// platform, where the tests install the generic handlers.
constexpr uint32_t kResetEnable = 0x7AB5, kResetDisable = 0x7AB6, kLedStatus = 0x80067AB7,
                   kLinkState = 0x40017A97, kBackplaneLock = 0x7AD0, kAlarmStatus = 0x80067AD4,
                   kAlarmEnable = 0x7AD5, kAlarmDisable = 0x7AD6;

// Value arguments are packed, so argument bit n is not always register bit n. Reset enable spreads
// argument bits 0-18 over the set bits of 0x02F3FF33 in rising order: bit 14 lands on bit 20
// (0x00100000), bit 18 on bit 25 (0x02000000). Reset disable clears the same bits and leaves
// 0xFD0C00CC. The first status row also presets bits 2 and 24, which have no byte in the record,
// so a wrong bit list shows up. A row that names a handler must precede those reusing its command
// with nullptr: link state 15 and 16 depend on the link state row.
const std::vector<Row>& rp_rows() {
  static const std::vector<Row> rows = {
      // Reset status: bits 0, 1, 4, 5, 8-22, 23, 25 (21 bytes).
      {"reset status", kRp, true, 0x80157AB4, nullptr, {{kReset, 0x03480226}}, 0, {}, 21, 0, {},
       {0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
      {"reset status all", kRp, true, 0x80157AB4, nullptr, {{kReset, 0xFFFFFFFF}}, 0, {}, 21, 0,
       {}, Bytes(21, 1)},
      {"reset enable every bit", kRp, true, kResetEnable, "cpld_ioctl_rp_reset_enable",
       {{kReset, 0}}, 0xFFFFFFFF, {}, 0, 0, {{kReset, 0x02F3FF33}}, {}},
      {"reset enable bit 14", kRp, true, kResetEnable, "cpld_ioctl_rp_reset_enable",
       {{kReset, 0}}, 1u << 14, {}, 0, 0, {{kReset, 0x00100000}}, {}},
      {"reset enable bit 18", kRp, true, kResetEnable, "cpld_ioctl_rp_reset_enable",
       {{kReset, 0}}, 1u << 18, {}, 0, 0, {{kReset, 0x02000000}}, {}},
      {"reset disable every bit", kRp, true, kResetDisable, "cpld_ioctl_rp_reset_disable",
       {{kReset, 0xFFFFFFFF}}, 0xFFFFFFFF, {}, 0, 0, {{kReset, 0xFD0C00CC}}, {}},
      // RP LEDs: bit 0, bit 1, colour (bits 2-3), bit 8, bit 9, bit 31.
      {"led status", kRp, true, kLedStatus, "cpld_ioctl_rp_led_status", {{kRpLed, 0x8000020D}}, 0,
       {}, 6, 0, {}, {1, 0, 3, 0, 1, 1}},
      {"led on", kRp, true, 0x7AB8, nullptr, {{kRpLed, 0}}, 0x1F, {}, 0, 0,
       {{kRpLed, 0x8000010B}}, {}},
      {"led on yellow", kRp, true, 0x7AB9, nullptr, {{kRpLed, 0}}, 0x1F, {}, 0, 0, {{kRpLed, 0x4}},
       {}},
      {"led on after yellow turns green", kRp, true, 0x7AB8, nullptr, {{kRpLed, 0x4}}, 0x04, {}, 0,
       0, {{kRpLed, 0x8}}, {}},
      {"led on yellow after green", kRp, true, 0x7AB9, nullptr, {{kRpLed, 0x8}}, 0x04, {}, 0, 0,
       {{kRpLed, 0x4}}, {}},
      {"led off", kRp, true, 0x7ABA, nullptr, {{kRpLed, 0xFFFFFFFF}}, 0x1F, {}, 0, 0,
       {{kRpLed, 0x7FFFFEF0}}, {}},
      {"led off colour only", kRp, true, 0x7ABA, nullptr, {{kRpLed, 0xFFFFFFFF}}, 0x04, {}, 0, 0,
       {{kRpLed, 0xFFFFFFF3}}, {}},
      // DHRA link state (bits 8-11) and state (bits 24-25).
      {"link state", kRp, true, kLinkState, "cpld_ioctl_rp_dhra_link_state_set",
       {{kDhra, 0x0300F000}}, 0, {0x0A}, 0, 0, {{kDhra, 0x0300FA00}}, {}},
      {"link state 15", kRp, true, kLinkState, nullptr, {{kDhra, 0}}, 0, {0x0F}, 0, 0,
       {{kDhra, 0x00000F00}}, {}},
      {"link state 16 writes nothing", kRp, true, kLinkState, nullptr, {{kDhra, 0x00000500}}, 0,
       {0x10}, 0, 0, {}, {}, true},
      {"dhra state", kRp, true, 0x7ACF, nullptr, {{kDhra, 0x03000F00}}, 0x6, {}, 0, 0,
       {{kDhra, 0x02000F00}}, {}},
      {"dhra state active", kRp, true, 0x7ACF, nullptr, {{kDhra, 0}}, 0x1, {}, 0, 0,
       {{kDhra, 0x01000000}}, {}},
      // Backplane lock (the peer's side is in boardctl_dhra_test).
      {"backplane lock", kRp, true, kBackplaneLock, "cpld_ioctl_rp_dhra_backplane_lock_state",
       {{kDhra, 0}}, 1, {}, 0, 0, {{kDhra, 0x10000000}}, {}},
      {"backplane unlock", kRp, true, kBackplaneLock, nullptr, {{kDhra, 0x10000000}}, 0, {}, 0, 0,
       {{kDhra, 0}}, {}},
      {"backplane argument 2", kRp, true, kBackplaneLock, nullptr, {{kDhra, 0}}, 2, {}, 0,
       -kEINVAL, {}, {}, true},
      // Chassis management: bit 0, bits 2-8, 10, 11, then bits 16-23.
      {"chassis status", kRp, true, 0x800B7AD1, nullptr, {{kChassis, 0x5AA50D5D}}, 0, {}, 11, 0,
       {}, {1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0xA5}},
      {"chassis enable guarded", kRp, true, 0x7AD2, nullptr, {{kChassis, 0x12340000}}, 0x401, {},
       0, 0, {{kChassis, (kGuard << 16) | 1}}, {}},
      {"chassis enable", kRp, true, 0x7AD2, nullptr, {{kChassis, 0xABCD0000}}, 0x3FF, {}, 0, 0,
       {{kChassis, 0xABCD0DFD}}, {}},
      {"chassis disable guarded", kRp, true, 0x7AD3, nullptr, {{kChassis, 0xFFFFFFFF}}, 0x7FF, {},
       0, 0, {{kChassis, (kGuard << 16) | 0xF202}}, {}},
      {"chassis disable", kRp, true, 0x7AD3, nullptr, {{kChassis, 0xFFFFFFFF}}, 0x1, {}, 0, 0,
       {{kChassis, 0xFFFFFFFE}}, {}},
      // Alarms: bits 0, 1, 2, 8, 9, 10.
      {"alarm status", kRp, true, kAlarmStatus, "cpld_ioctl_rp_alarm_control_status",
       {{kAlarm, 0x505}}, 0, {}, 6, 0, {}, {1, 0, 1, 1, 0, 1}},
      {"alarm enable", kRp, true, kAlarmEnable, "cpld_ioctl_rp_alarm_control_enable",
       {{kAlarm, 0}}, 0x3F, {}, 0, 0, {{kAlarm, 0x707}}, {}},
      {"alarm disable", kRp, true, kAlarmDisable, "cpld_ioctl_rp_alarm_control_disable",
       {{kAlarm, 0xFFFF}}, 0x3F, {}, 0, 0, {{kAlarm, 0xF8F8}}, {}},
      // The test status comes from rp_alarm_control: bits 0-7 and bit 19.
      {"test status", kRp, true, 0x80027AD7, nullptr, {{kAlarm, 0x000800A5}, {kTest, 0}}, 0, {}, 2,
       0, {}, {0xA5, 1}},
      // DS3100 resets: bits 26 and 27.
      {"ds3100 status", kRp, true, 0x80027ADA, nullptr, {{kReset, 0x08000000}}, 0, {}, 2, 0, {},
       {0, 1}},
      {"ds3100 enable", kRp, true, 0x7ADB, nullptr, {{kReset, 0}}, 3, {}, 0, 0,
       {{kReset, 0x0C000000}}, {}},
      {"ds3100 disable", kRp, true, 0x7ADC, nullptr, {{kReset, 0x0C000000}}, 1, {}, 0, 0,
       {{kReset, 0x08000000}}, {}},
      // On every board: USB control (inverted) and the switchover request.
      {"usb control on", kAnyBoard, false, 0x7AE3, nullptr, {{kReset, 0x3F}}, 1, {}, 0, 0,
       {{kReset, 0x0F}}, {}},
      {"usb control off", kAnyBoard, false, 0x7AE3, nullptr, {{kReset, 0x0}}, 0, {}, 0, 0,
       {{kReset, 0x30}}, {}},
      {"ha switchover", kAnyBoard, false, 0x7AD9, nullptr, {}, 0, {}, 0, 0, {}, {}},
      // The modular lock refuses arguments above 2.
      {"modular lock argument 3", kRp, true, 0x7AF3,
       "cpld_ioctl_rp_pelvo_modular_dhra_backplane_lock_state", {{kDhra, 0}}, 3, {}, 0, -kEINVAL,
       {}, {}, true},
  };
  // One copy is built on the first call and lives until exit, so the reference stays valid for
  // every board.
  return rows;
}

// Has no SetUp of its own, so each test picks the board type and the build it loads.
class RpBlock : public Board {};

// The rows run in table order against one load of the module per board, so a handler installed by
// one row stays in place for the later ones. On FP and CC the RP rows are still issued and must
// give -EINVAL.
TEST_F(RpBlock, HandlerTable) { run_rows(*this, rp_rows()); }

// The switchover request reaches the redundancy module once per call, on
// every board class.
TEST_F(RpBlock, SwitchoverCallsTheRedundancyModuleOnce) {
  for (const auto& board : kBoards) {
    SCOPED_TRACE(board.name);
    // The plain build is enough, as the driver itself installs the handler for 0x7AD9.
    load(board.board_type);
    auto* rec = reinterpret_cast<int (*)(unsigned, StubCall*)>(
        uk_module_symbol("redundancy_stub", "redundancy_stub_record"));
    auto* reset = reinterpret_cast<void (*)()>(
        uk_module_symbol("redundancy_stub", "redundancy_stub_reset"));
    ASSERT_TRUE(rec && reset);
    // Forgets earlier calls, so that the count of 1 below can come from the one ioctl alone.
    reset();
    const int fd = open_cpld();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(uk_ioctl(fd, 0x7AD9, 0), 0);
    StubCall c{};
    // The result is the number of calls recorded. c starts zeroed, so the in_hardirq check alone
    // would pass on a record that was never filled; the count and the fn check rule that out.
    ASSERT_EQ(rec(0, &c), 1);
    EXPECT_EQ(c.fn, 1u);  // cpld_ha_switchover_event
    EXPECT_EQ(c.in_hardirq, 0u);
    close_fd(fd);
    // The descriptor is closed first, since an open file can pin a module. A failed unload ends
    // the test here, before the next pass loads the module for another board class.
    ASSERT_EQ(uk_rmmod("boardctl"), 0);
  }
}

// Records copied to a pointer the caller cannot write give EFAULT; a link
// state read from one changes nothing.
TEST_F(RpBlock, BadUserPointers) {
  load(kRpSubtype2, "", "boardctl_hooked");
  install("cpld_ioctl_rp_dhra_link_state_set", kLinkState);
  install("cpld_ioctl_rp_led_status", kLedStatus);
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  alignas(8) std::array<uint8_t, 32> buf{};
  uk_user_poison(buf.data(), buf.size());
  const auto arg = reinterpret_cast<unsigned long>(buf.data());
  uk_test::ReadOnlyRecord readonly;
  // These commands copy a record out. In the Linux ioctl encoding bits 16-29 of the word hold its
  // size: 0x15, or 21 bytes, for the first and 6, 11, 2 and 2 for the others, so buf is long
  // enough for each. The poisoned buffer refuses the driver's reads as well, while the read-only
  // record fails just at the copy out.
  for (uint32_t cmd : {0x80157AB4u, kLedStatus, 0x800B7AD1u, 0x80027AD7u, 0x80027ADAu}) {
    EXPECT_EQ(uk_ioctl(fd, cmd, arg), -kEFAULT) << std::hex << cmd;
    EXPECT_EQ(uk_ioctl(fd, cmd, readonly.arg()), -kEFAULT) << "read-only " << std::hex << cmd;
  }
  // The value alone could hide a store: a handler that ignored the failed copy and used a link
  // state of 0 would leave bits 8-11 unchanged if they were already 0.
  const unsigned long writes = sim_board_writes(cpld_, kDhra);
  EXPECT_EQ(uk_ioctl(fd, kLinkState, arg), -kEFAULT);
  EXPECT_EQ(sim_board_writes(cpld_, kDhra), writes);
  // A nonzero byte here would mean that part of a record was copied before the error was returned.
  for (uint8_t b : buf) EXPECT_EQ(b, 0);
}

// Argument bit 10 asks for the guard and sets no register bit of its own. 0x001 sets bit 0 and
// keeps the upper half, here zero, so the guarded count stays 0; 0x401 replaces the upper half
// with kGuard and the count becomes 1. Argument bits 0-9 map to register bits 0, 2-8, 10 and 11,
// which is why 0x3FF gives 0x0DFD in the table.
TEST_F(RpBlock, GuardedChassisWritesReachTheCpld) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  set_reg(kChassis, 0);
  EXPECT_EQ(uk_ioctl(fd, 0x7AD2, 0x001), 0);
  EXPECT_EQ(sim_cpld_guarded_writes(cpld_), 0u);
  EXPECT_EQ(uk_ioctl(fd, 0x7AD2, 0x401), 0);
  EXPECT_EQ(sim_cpld_guarded_writes(cpld_), 1u);
  EXPECT_EQ(reg(kChassis), (kGuard << 16) | 1);
}

TEST_F(RpBlock, FunctionsNoListInstalls) {
  load(kRpSubtype2, "", "boardctl_hooked");
  auto* usb_led = hook<void(int, int, int)>("boardctl_test_usb_led_onoff");
  auto* set_other = hook<void(int)>("boardctl_test_set_other_rp_state");
  auto* get_other = hook<int()>("boardctl_test_get_other_rp_state");
  auto* is_xchas = hook<int()>("boardctl_test_is_xchas");
  auto* unit_hooks = hook<int()>("boardctl_test_rp_unit_hooks");
  ASSERT_TRUE(usb_led && set_other && get_other && is_xchas && unit_hooks);

  // The USB LED (bits 4-5) changes only with the state; bit 5 lights it.
  set_reg(kRpLed, 0xFFFFFFCF);
  // Bits 4-5 start clear and the rest set, so lighting the LED may add just 0x20.
  usb_led(1, 0, 1);
  EXPECT_EQ(reg(kRpLed), 0xFFFFFFEFu);
  // Both bits start set, so the off case has to clear both. A test of the whole int would take
  // 0x100 as on and leave 0x20.
  set_reg(kRpLed, 0x30);
  usb_led(0x100, 1, 0);  // only the flag's low byte counts
  EXPECT_EQ(reg(kRpLed), 0u);
  // 0x10 is neither the lit pattern (0x20) nor the dark one (0), so either of them would show if
  // equal states caused a write. The write count also catches a store of the same word.
  set_reg(kRpLed, 0x10);
  const unsigned long writes = sim_board_writes(cpld_, kRpLed);
  usb_led(1, 1, 1);
  EXPECT_EQ(reg(kRpLed), 0x10u);
  EXPECT_EQ(sim_board_writes(cpld_, kRpLed), writes);

  // The state is 0 after a load; the return to 0 shows that a set can also clear it.
  EXPECT_EQ(get_other(), 0);
  set_other(1);
  EXPECT_EQ(get_other(), 1);
  set_other(0);
  EXPECT_EQ(get_other(), 0);

  // The answer is 1 just when bit 15 is set and bit 14 clear: 0xC000 fails because of bit 14, and
  // 0xFFFFBFFF passes because the other bits are ignored.
  for (const auto& [bits, want] :
       std::vector<std::pair<uint32_t, int>>{{0x0000, 0}, {0x4000, 0}, {0x8000, 1}, {0xC000, 0},
                                             {0xFFFFBFFF, 1}}) {
    set_reg(kChassis, bits);
    EXPECT_EQ(is_xchas(), want) << std::hex << bits;
  }
  EXPECT_EQ(unit_hooks(), 0);
}

}  // namespace

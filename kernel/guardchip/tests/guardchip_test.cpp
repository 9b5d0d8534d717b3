// guardchip on a simulated secure FPGA window: the version command and the
// entry checks in their order, the version attributes, the minor test, and
// loads that fail or probe without a window.
#include "boardwin_fixture.h"

namespace {

using namespace boardwin_test;

// Written out here and not taken from the driver, so a changed command number there fails these
// tests.
constexpr uint32_t kGetVersion = 0x80045301;

class Guardchip : public Window {
 protected:
  Guardchip() : Window(kSecureFpga) {}
};

// The rows pin the order of the entry checks. The row without CAP_SYS_ADMIN also passes a bad
// address and expects -EPERM, so permission is tested before the address. 0x40045301 is not the
// driver's command, yet it expects -EFAULT and not -ENOTTY, so the address is tested before the
// command is matched. The last column is 1 only where the command handler runs and reads the
// register, which includes the two rows whose copy fails.
TEST_F(Guardchip, CommandTable) {
  load("pelvo_drv_log_level=2");
  const int fd = open_node();
  ASSERT_GE(fd, 0);
  // clang-format off
  const std::vector<CommandRow> rows = {
    {"another type", 0x80045201, Arg::kBuffer, true, 0, {}, -kENOTTY, {},
     "invalid ioctl type: type=82 number=1", kErr, true, 0},
    {"number 2", 0x80045302, Arg::kBuffer, true, 0, {}, -kENOTTY, {},
     "invalid ioctl number: type=83 number=2", kErr, true, 0},
    {"number 0", 0x80045300, Arg::kBuffer, true, 0, {}, -kENOTTY, {},
     "ioctl not implemented: type=83 number=0", kInfo, true, 0},
    {"number 1, other size", 0x80025301, Arg::kBuffer, true, 0, {}, -kENOTTY, {},
     "ioctl not implemented: type=83 number=1", kInfo, true, 0},
    {"no CAP_SYS_ADMIN before the address test", kGetVersion, Arg::kPastLimit, false, 0, {},
     -kEPERM, {}, "secure_fpga ioctl invalid permission", kInfo, true, 0},
    {"read range past the user limit", kGetVersion, Arg::kPastLimit, true, 0, {}, -kEFAULT, {},
     "address not writeable", kErr, true, 0},
    {"write range past the user limit", 0x40045301, Arg::kPastLimit, true, 0, {}, -kEFAULT,
     {}, "address not readable", kErr, true, 0},
    {"unmapped record", kGetVersion, Arg::kPoisoned, true, 0x01020304, {}, -kEFAULT, {},
     nullptr, kInfo, true, 1},
    {"read-only record", kGetVersion, Arg::kReadOnly, true, 0x01020304, {}, -kEFAULT, {},
     nullptr, kInfo, true, 1},
    {"version", kGetVersion, Arg::kBuffer, true, 0x0102000A, {}, 0, {0x0A, 0x00, 0x02, 0x01},
     nullptr, kInfo, false, 1},
    {"version all ones", kGetVersion, Arg::kBuffer, true, 0xFFFFFFFF, {}, 0,
     {0xFF, 0xFF, 0xFF, 0xFF}, nullptr, kInfo, false, 1},
  };
  // clang-format on
  run_rows(fd, rows);
  // The command only reads, so after all the rows neither register may have seen a write.
  EXPECT_EQ(sim_board_writes(win_, 0x0), 0u);
  EXPECT_EQ(sim_board_writes(win_, 0x4), 0u);
}

// "version: %08X\n" (18 bytes) from offset 0x4 and "version_date: %08X\n"
// (23 bytes) from offset 0x0; both 0444.
TEST_F(Guardchip, Attributes) {
  load();
  struct Row {
    uint32_t date, version;
    const char *date_text, *version_text;
  };
  // Zero shows the padding and 0xabcdef01 the upper-case digits. From the second row on the two
  // registers hold different values, so swapped offsets would fail.
  for (const Row& r : std::vector<Row>{
           {0, 0, "version_date: 00000000\n", "version: 00000000\n"},
           {0x20240131, 0x0102000A, "version_date: 20240131\n", "version: 0102000A\n"},
           {0xDEADBEEF, 0xabcdef01, "version_date: DEADBEEF\n", "version: ABCDEF01\n"},
           {0xFFFFFFFF, 0x80000000, "version_date: FFFFFFFF\n", "version: 80000000\n"}}) {
    set_reg(0x0, r.date);
    set_reg(0x4, r.version);
    char buf[64];
    EXPECT_EQ(uk_read_file(sysfs("reg_version_date").c_str(), buf, sizeof buf), 23);
    EXPECT_STREQ(buf, r.date_text);
    EXPECT_EQ(uk_read_file(sysfs("reg_version").c_str(), buf, sizeof buf), 18);
    EXPECT_STREQ(buf, r.version_text);
  }
  // Mode 0444 and no store function: the write must be refused before it reaches a register.
  EXPECT_EQ(uk_write_file(sysfs("reg_version").c_str(), "1"), -kEACCES);
  EXPECT_EQ(uk_write_file(sysfs("reg_version_date").c_str(), "1"), -kEACCES);
  EXPECT_EQ(sim_board_writes(win_, 0x0), 0u);
  EXPECT_EQ(sim_board_writes(win_, 0x4), 0u);
}

TEST_F(Guardchip, OpenAndMinor) {
  load("", true);
  auto* open_minor = symbol<int(unsigned)>("boardwin_test_open_minor");
  ASSERT_NE(open_minor, nullptr);
  // No context: opening allocates nothing.
  const size_t outstanding = uk_alloc_outstanding();
  // Two nodes are held open at once and the count is compared before either is closed, so an
  // allocation freed on release could not hide.
  const int a = open_node();
  const int b = open_node();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(uk_alloc_outstanding(), outstanding);
  close_fd(a);
  close_fd(b);
  EXPECT_EQ(open_minor(64), -kEINVAL);
  const std::string minor = log_line("secure fpga invalid device minor number: 64");
  // rfind() with position 0 tests for a leading match: the line must start with the prefix for
  // secure_fpga_open, the name that BOARDWIN_FN builds in secure_fpga_window.c.
  EXPECT_EQ(minor.rfind(prefix("secure_fpga_open", kErr), 0), 0u) << minor;
}

TEST_F(Guardchip, LoadAndUnloadTexts) { check_load_texts(); }
// The list names both entries of secure_fpga_attrs; an attribute added there belongs here and in
// the next test too.
TEST_F(Guardchip, ProbeWithoutWindow) {
  check_probe_without_window({"reg_version", "reg_version_date"});
}
TEST_F(Guardchip, ProbeWithoutMiscDevice) {
  check_probe_without_misc({"reg_version", "reg_version_date"});
}
TEST_F(Guardchip, RegistrationFailures) { check_registration_failures(); }
TEST_F(Guardchip, AllocationFailureSweep) { sweep_load_allocations(); }

}  // namespace

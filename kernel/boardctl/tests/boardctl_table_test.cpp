// boardctl's ioctl vocabulary after load: the table (every slot's
// registered word and handler), words the table leaves to the legacy switch
// or refuses, the virtual FRU and FP records, the vantr handlers and the
// vantr reset-reason formatter.
#include <array>
#include <sstream>

#include "boardctl_rows.h"

namespace {

using namespace boardctl_test;

// Register offsets as set_reg and reg take them. kAlarm packs several fields: the front LED in
// bits 0-3, the HA LED in bits 4-7 and the alarms in bits 8-11. A handler must therefore change
// its own bits and keep its neighbours', which is why many rows below seed the other fields with
// ones.
constexpr uint32_t kAlarm = 0x48, kRpLed = 0x20, kVantrReset = 0x208;

// One expected entry. In each row the slot equals the low byte of cmd, the ioctl number. Rows must
// stay in ascending slot order, because EverySlotAfterLoad walks them with a single cursor.
struct Slot {
  unsigned slot;
  // The full ioctl word: direction in the top two bits, then argument size, type 0x7A and number.
  // 0x80087A83 is a read of 8 bytes with number 0x83; a word such as 0x7A8C carries no direction
  // and no size.
  uint32_t cmd;
  // Name of the expected handler, compared as text with what the slot hook reports.
  const char* handler;
};

// The table after load: 49 slots (what the lists, removals and platform
// replacements leave).
constexpr Slot kTable[] = {
    {0x83, 0x80087A83, "cpld_core_ioctl_get_magic_cookie"},
    {0x84, 0x40087A84, "cpld_core_ioctl_set_magic_cookie"},
    {0x85, 0x80057A85, "cpld_core_ioctl_get_status"},
    {0x8B, 0x80087A8B, "cpld_core_ioctl_control_status"},
    {0x8C, 0x7A8C, "cpld_core_ioctl_control_enable"},
    {0x8D, 0x7A8D, "cpld_core_ioctl_control_disable"},
    {0x8E, 0x80037A8E, "cpld_core_ioctl_led_status_vantr"},
    {0x8F, 0x7A8F, "cpld_core_ioctl_front_led_set_vantr"},
    {0x90, 0x7A90, "cpld_core_ioctl_debug_led_set"},
    {0x91, 0x7A91, "cpld_core_ioctl_power_led_set"},
    {0x95, 0x80027A95, "cpld_core_ioctl_debug_status"},
    {0x96, 0x7A96, "cpld_core_ioctl_debug_out_set"},
    {0xB4, 0x80157AB4, "cpld_ioctl_rp_reset_status"},
    {0xB7, 0x80067AB7, "cpld_ioctl_rp_led_status_vantr"},
    {0xB8, 0x7AB8, "cpld_ioctl_rp_led_on"},
    {0xB9, 0x7AB9, "cpld_ioctl_rp_led_on_yellow"},
    {0xBA, 0x7ABA, "cpld_ioctl_rp_led_off"},
    {0xBB, 0x80087ABB, "cpld_core_ioctl_ha_led_get"},
    {0xBD, 0x40087ABD, "cpld_core_ioctl_ha_led_set"},
    {0xC0, 0x80117AC0, "cpld_ioctl_rp_chassis_interrupt_status"},
    {0xC1, 0x7AC1, "cpld_ioctl_rp_chassis_interrupt_clear"},
    {0xC2, 0x800F7AC2, "cpld_ioctl_rp_chassis_interrupt_mask_status"},
    {0xC3, 0x7AC3, "cpld_ioctl_rp_chassis_interrupt_enable"},
    {0xC4, 0x7AC4, "cpld_ioctl_rp_chassis_interrupt_disable"},
    {0xC5, 0x80137AC5, "cpld_ioctl_rp_card_interrupt_status"},
    {0xC6, 0x7AC6, "cpld_ioctl_rp_card_interrupt_clear"},
    {0xC7, 0x80037AC7, "cpld_ioctl_rp_card_interrupt_mask_status"},
    {0xC8, 0x7AC8, "cpld_ioctl_rp_card_interrupt_enable"},
    {0xC9, 0x7AC9, "cpld_ioctl_rp_card_interrupt_disable"},
    {0xCF, 0x7ACF, "cpld_ioctl_rp_dhra_state"},
    {0xD1, 0x800B7AD1, "cpld_ioctl_rp_chassis_control_status"},
    {0xD2, 0x7AD2, "cpld_ioctl_rp_chassis_control_enable"},
    {0xD3, 0x7AD3, "cpld_ioctl_rp_chassis_control_disable"},
    {0xD4, 0x80067AD4, "cpld_ioctl_rp_alarm_control_status_vantr"},
    {0xD5, 0x7AD5, "cpld_ioctl_rp_alarm_control_enable_vantr"},
    {0xD6, 0x7AD6, "cpld_ioctl_rp_alarm_control_disable_vantr"},
    {0xD7, 0x80027AD7, "cpld_ioctl_rp_brindle_evfc_status"},
    {0xD8, 0x80057AD8, "cpld_ioctl_rp_irq_status"},
    {0xD9, 0x7AD9, "cpld_ioctl_rp_ha_switchover"},
    {0xDA, 0x80027ADA, "cpld_ioctl_rp_reset_status_ds3100"},
    {0xDB, 0x7ADB, "cpld_ioctl_rp_reset_enable_ds3100"},
    {0xDC, 0x7ADC, "cpld_ioctl_rp_reset_disable_ds3100"},
    {0xE3, 0x7AE3, "cpld_ioctl_reg_usb_control"},
    {0xE8, 0x7AE8, "cpld_virtual_cc_int_status"},
    {0xE9, 0x7AE9, "cpld_virtual_cc_int_clear"},
    {0xEA, 0x7AEA, "cpld_virtual_cc_int_enable"},
    {0xEB, 0x7AEB, "cpld_virtual_fp_int_status"},
    {0xEC, 0x7AEC, "cpld_virtual_fp_int_clear"},
    {0xED, 0x7AED, "cpld_virtual_fp_int_enable"},
};

// Adds nothing to Board; it gives the tests here their own suite name.
class Table : public Board {};

// Visits every possible slot, so a handler left in a slot that should be empty fails as surely as
// a missing one. The cursor next advances when the walk reaches its row's slot; a row placed out
// of order would never be reached, and the rows after it would then be taken for unexpected
// handlers.
TEST_F(Table, EverySlotAfterLoad) {
  // Adding or removing a row means changing this count too, so the table can't shrink or grow
  // unnoticed.
  ASSERT_EQ(std::size(kTable), 49u);
  load(kRpSubtype2, "", "boardctl_hooked");
  // The hook returns the handler's name for a slot and stores the registered word through its
  // second argument.
  auto* slot = hook<const char*(unsigned, unsigned*)>("boardctl_test_slot");
  ASSERT_NE(slot, nullptr);
  size_t next = 0;
  // An ioctl number has eight bits, hence 256 slots.
  for (unsigned s = 0; s < 256; ++s) {
    SCOPED_TRACE(s);
    unsigned cmd = 0;
    // The name goes straight into a std::string, so the hook has to give an empty string, not a
    // null pointer, for an empty slot.
    const std::string name = slot(s, &cmd);
    // The bound is tested first: once the last row, 0xED, is consumed, next equals the table's
    // size and kTable[next] must not be read.
    if (next < std::size(kTable) && kTable[next].slot == s) {
      EXPECT_EQ(name, kTable[next].handler);
      EXPECT_EQ(cmd, kTable[next].cmd);
      ++next;
    } else {
      EXPECT_EQ(name, "") << "an empty slot";
    }
  }
  // cpld_show_ioctl_list shows the same slots in order.
  auto* list = hook<long(char*)>("boardctl_test_ioctl_list");
  ASSERT_NE(list, nullptr);
  // One page for the listing; the returned length then trims it, so the unused zero bytes are not
  // parsed as a line.
  std::string page(4096, '\0');
  page.resize(static_cast<size_t>(list(page.data())));
  std::istringstream lines(page);
  std::string line;
  std::vector<unsigned> listed;
  while (std::getline(lines, line)) listed.push_back(static_cast<unsigned>(std::stoul(line)));
  std::vector<unsigned> want;
  for (const auto& t : kTable) want.push_back(t.slot);
  EXPECT_EQ(listed, want);
}

// Words of the legacy switch and words another handler's slot refuses.
TEST_F(Table, LegacyAndRefusedWords) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  // A recognisable pattern, so that a stray write by any of the words below shows up in the final
  // comparison.
  set_reg(kAlarm, 0x12345678);
  set_reg(kVantrReset, 0);
  // The count is kept besides the value because writing the same value back would leave the
  // register looking untouched.
  const unsigned long alarm_writes = sim_board_writes(cpld_, kAlarm);
  std::array<uint8_t, 16> canary;
  // The reset push's words went back to the legacy switch: accepted, no effect.
  for (uint32_t cmd : {0x40017AF1u, 0x40017A6Fu}) {
    canary.fill(0xCC);
    EXPECT_EQ(uk_ioctl(fd, cmd, reinterpret_cast<unsigned long>(canary.data())), 0);
    for (uint8_t b : canary) EXPECT_EQ(b, 0xCC);
  }
  // 0x8000 is the argument with which the reset push handler sets bit 9 of this register (see the
  // reset push rows in vantr_rows). The register staying 0 shows that the word no longer reaches
  // that handler.
  EXPECT_EQ(uk_ioctl(fd, 0x40017AF1, 0x8000), 0);
  EXPECT_EQ(reg(kVantrReset), 0u);
  // The local-interrupt words whose slots the HA LED holds, and the FP
  // family's words, which no list installs.
  for (uint32_t cmd : {0x80047ABBu, 0x800C7ABDu, 0x80117ABBu, 0x80067AACu, 0x7AAAu, 0x80047AB0u}) {
    // The first three words share a number with a filled slot but not the whole word: 0x80047ABB
    // has number 0xBB, like the HA LED get at 0x80087ABB, yet asks for 4 bytes instead of 8.
    // Matching the number alone would run the wrong handler. The last three have numbers whose
    // slots are empty after load.
    canary.fill(0xCC);
    EXPECT_EQ(uk_ioctl(fd, cmd, reinterpret_cast<unsigned long>(canary.data())), -kENOTTY)
        << std::hex << cmd;
    for (uint8_t b : canary) EXPECT_EQ(b, 0xCC);
  }
  EXPECT_EQ(reg(kAlarm), 0x12345678u);
  EXPECT_EQ(sim_board_writes(cpld_, kAlarm), alarm_writes);
}

// ---- the virtual FRU records (CC at 0x408/0x40C, FP at 0x608/0x60C) ----

// Bytes: bit 0, bits 8-9 as a state, bit 17, bit 1, the link-state row of
// bits 10-13, bits 3, 5, 4, 6, 7, 14, 15, 16.
struct FruCase {
  // Value seeded into the status register before the command runs.
  uint32_t word;
  // The 15 bytes the command must return for that word, in the order given above.
  std::vector<uint8_t> record;
};
// Bits 8-9 give 0 for 1, 1 for 2 and 0xFF for 3. Bits 10-13 select three bytes: 0xD gives 1, 1, 1
// and 0xA gives 0, 1, 0, while 0 and 0xF give 0xFF three times. For 0x00022A00, bits 8-9 are 2, so
// the state byte is 1; bit 17 makes the next byte 1; bits 10-13 are 0xA, so the link bytes are 0,
// 1, 0.
const FruCase kFruCases[] = {
    {0x0001B7A9, {1, 0xFF, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1}},
    {0x00000300, {0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x00003500, {0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x00022A00, {0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0xFFFFFFFF, {1, 0xFF, 1, 1, 0xFF, 0xFF, 0xFF, 1, 1, 1, 1, 1, 1, 1, 1}},
};

// Runs the same cases against both register blocks, since CC and FP differ in offsets and command
// words but share one layout. Each block yields five status rows, one clear row and two enable
// rows.
std::vector<Row> fru_rows() {
  std::vector<Row> rows;
  const struct {
    const char* name;
    uint32_t status, mask, status_cmd, clear_cmd, enable_cmd;
  } blocks[] = {{"CC", 0x408, 0x40C, 0x7AE8, 0x7AE9, 0x7AEA},
                {"FP", 0x608, 0x60C, 0x7AEB, 0x7AEC, 0x7AED}};
  for (const auto& b : blocks) {
    for (const auto& c : kFruCases) {
      rows.push_back({b.name, kAnyBoard, false, b.status_cmd, nullptr, {{b.status, c.word}}, 0,
                      {}, 15, 0, {}, c.record});
    }
    // Clear 7 writes 0xB (bits 0, 1, 3): the causes written as ones clear.
    rows.push_back({b.name, kAnyBoard, false, b.clear_cmd, nullptr, {{b.status, 0xFFFFFFFF}}, 7,
                    {}, 0, 0, {{b.status, 0xFFFFFFF4}}, {}});
    // Enable 0x40 clears mask bit 7 only; 0x7F bits 0, 1, 3, 5, 4, 6, 7.
    rows.push_back({b.name, kAnyBoard, false, b.enable_cmd, nullptr, {{b.mask, 0xFFFFFFFF}},
                    0x40, {}, 0, 0, {{b.mask, 0xFFFFFF7F}}, {}});
    // Argument bits above 6 name nothing, so 0xFFFF acts like 0x7F. It clears mask bits 0, 1 and
    // 3-7, that is 0xFB, and leaves 0x04 in the low byte: no argument bit reaches mask bit 2.
    rows.push_back({b.name, kAnyBoard, false, b.enable_cmd, nullptr, {{b.mask, 0xFFFFFFFF}},
                    0xFFFF, {}, 0, 0, {{b.mask, 0xFFFFFF04}}, {}});
  }
  return rows;
}

TEST_F(Table, VirtualFruRecords) { run_rows(*this, fru_rows()); }

// A status word is copied through the user pointer, which the words' zero
// size bits leave unchecked at the entry: a bad pointer gives EFAULT.
TEST_F(Table, VirtualFruBadPointer) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  std::array<uint8_t, 32> buf{};
  uk_user_poison(buf.data(), buf.size());
  EXPECT_EQ(uk_ioctl(fd, 0x7AE8, reinterpret_cast<unsigned long>(buf.data())), -kEFAULT);
  // A null pointer has to fail in the same way, here through the FP status word.
  EXPECT_EQ(uk_ioctl(fd, 0x7AEB, 0), -kEFAULT);
  // The buffer lives on the stack, so its marking is lifted before that memory can be used for
  // anything else.
  uk_user_unpoison_all();
  // Memory that can be read but not written: the failure has to come from the copy out to the
  // user.
  uk_test::ReadOnlyRecord readonly;
  EXPECT_EQ(uk_ioctl(fd, 0x7AE8, readonly.arg()), -kEFAULT);
}

// ---- the FP family (installed here at their words; no list installs it) ----

const std::vector<Row>& fp_rows() {
  // Row order matters: the row for bits 10-11 names no handler and relies on the row before it
  // having installed one at 0x7AA7. Reset enable and disable reach the same bits, 0x7FDB, so
  // disabling everything leaves 0xFFFF8024. Setting the trigger map spreads the argument over four
  // 4-bit groups, bits 1-4, 6-9, 11-14 and 16-19, with the bits between them zero: all ones become
  // 0xF7BDE, and nothing of the seeded 0x12345678 survives.
  static const std::vector<Row> rows = {
      {"reset status", kAnyBoard, false, 0x800F7AA6, "cpld_ioctl_fp_reset_status",
       {{0x610, 0x0002D2DB}}, 0, {}, 15, 0, {}, {1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1}},
      {"reset enable", kAnyBoard, false, 0x7AA7, "cpld_ioctl_fp_reset_enable", {{0x610, 0}},
       0xFFFF, {}, 0, 0, {{0x610, 0x7FDB}}, {}},
      {"reset enable bits 10-11 name nothing", kAnyBoard, false, 0x7AA7, nullptr, {{0x610, 0}},
       0xC00, {}, 0, 0, {}, {}},
      {"reset disable", kAnyBoard, false, 0x7AA8, "cpld_ioctl_fp_reset_disable",
       {{0x610, 0xFFFFFFFF}}, 0xFFFF, {}, 0, 0, {{0x610, 0xFFFF8024}}, {}},
      {"led status", kAnyBoard, false, 0x80027AA9, "cpld_ioctl_fp_led_status", {{0x614, 0x1}}, 0,
       {}, 2, 0, {}, {0, 1}},
      {"led on", kAnyBoard, false, 0x7AAA, "cpld_ioctl_fp_led_on", {{0x614, 0x10}}, 0xFF, {}, 0,
       0, {{0x614, 0x13}}, {}},
      {"led off", kAnyBoard, false, 0x7AAB, "cpld_ioctl_fp_led_off", {{0x614, 0x13}}, 0x1, {}, 0,
       0, {{0x614, 0x12}}, {}},
      {"ecsr status", kAnyBoard, false, 0x80067AAC, "cpld_ioctl_fp_ecsr_status",
       {{0x618, 0x5A5C}}, 0, {}, 6, 0, {}, {0x5C, 0, 1, 0, 1, 5}},
      {"control status", kAnyBoard, false, 0x800F7AAD, "cpld_ioctl_fp_control_status",
       {{0x61C, 0x1F550005}}, 0, {}, 15, 0, {}, {1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}},
      {"control enable", kAnyBoard, false, 0x7AAE, "cpld_ioctl_fp_control_enable", {{0x61C, 0}},
       0xF, {}, 0, 0, {{0x61C, 0x7}}, {}},
      {"control disable", kAnyBoard, false, 0x7AAF, "cpld_ioctl_fp_control_disable",
       {{0x61C, 0x7}}, 0x2, {}, 0, 0, {{0x61C, 0x5}}, {}},
      {"get trigger map", kAnyBoard, false, 0x80047AB0, "cpld_ioctl_fp_get_trigger_map",
       {{0x620, 0xFFFFFFFF}}, 0, {}, 4, 0, {}, {0xFF, 0xFF, 0x0F, 0xF0}},
      {"set trigger map", kAnyBoard, false, 0x7AB1, "cpld_ioctl_fp_set_trigger_map",
       {{0x620, 0x12345678}}, 0xFFFFFFFF, {}, 0, 0, {{0x620, 0xF7BDE}}, {}},
      {"get qpe base", kAnyBoard, false, 0x80047AB2, "cpld_ioctl_fp_get_qpe_base",
       {{0x624, 0xCAFEF00D}}, 0, {}, 4, 0, {}, {0x0D, 0xF0, 0xFE, 0xCA}},
      {"set qpe base", kAnyBoard, false, 0x7AB3, "cpld_ioctl_fp_set_qpe_base", {{0x624, 0}},
       0xDEADBEEF, {}, 0, 0, {{0x624, 0xDEADBEEF}}, {}},
  };
  return rows;
}

TEST_F(Table, FpFamily) { run_rows(*this, fp_rows()); }

// The FP list puts the family at its words (nothing in the driver runs it).
TEST_F(Table, FpListAndTheEcsrNames) {
  load(kRpSubtype2, "", "boardctl_hooked");
  auto* run = hook<int(const char*)>("boardctl_test_run_list");
  auto* slot = hook<const char*(unsigned, unsigned*)>("boardctl_test_slot");
  auto* ecsr = hook<const char*(unsigned)>("boardctl_test_ecsr_name");
  ASSERT_TRUE(run && slot && ecsr);
  // The platform setup list runs before the FP list, and both must report success before the slots
  // are inspected.
  EXPECT_EQ(run("init_platform"), 0);
  ASSERT_EQ(run("fp"), 0);
  unsigned cmd = 0;
  // LegacyAndRefusedWords shows this same word refused after a plain load, so finding the handler
  // here is the FP list's doing.
  EXPECT_STREQ(slot(0xAC, &cmd), "cpld_ioctl_fp_ecsr_status");
  EXPECT_EQ(cmd, 0x80067AACu);
  EXPECT_STREQ(slot(0xB3, &cmd), "cpld_ioctl_fp_set_qpe_base");
  EXPECT_EQ(cmd, 0x7AB3u);
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  // Starting from 0 makes the value read back the work of the ioctl, which shows that the entry
  // dispatches through the table the list has just filled.
  set_reg(0x620, 0);
  EXPECT_EQ(uk_ioctl(fd, 0x7AB1, 0xFFFFFFFF), 0);
  EXPECT_EQ(reg(0x620), 0xF7BDEu);
  // Compared letter for letter, spelling included, so a change to the driver's texts must be made
  // here too.
  const char* const names[8] = {
      "32-bit read cmd", "64-bit read cmd", "32-bit write cmd", "64-bit write cmd",
      "Address cmd", "Data being written on bus by CPLD", "Reserved",
      "Response occuring on bus from QPE"};
  for (unsigned i = 0; i < 8; ++i) EXPECT_STREQ(ecsr(i), names[i]);
  // Eight names cover indexes 0 to 7; the first index past them must give a null pointer instead
  // of reading beyond the names.
  EXPECT_EQ(ecsr(8), nullptr);
}

// ---- vantr ----

// The HA LED record: u32 mode, u32 colour.
Bytes ha(uint32_t mode, uint32_t colour) {
  // Eight bytes, the size encoded in both HA LED words. The same layout serves as input for a set
  // and as the expected output of a get.
  Bytes b(8, 0);
  std::memcpy(b.data(), &mode, 4);
  std::memcpy(b.data() + 4, &colour, 4);
  return b;
}

// An HA LED get does not mirror a set. Mode 1 with colour 3 stores 1 + 8 = 9 in bits 4-7, turning
// 0xF0F into 0xF9F, but the get decodes bits 4-5 alone and reports mode 0, colour 3. Colour 2 is
// stored as 3 and also reads back as colour 3. With bits 4-5 clear the get reports mode 2, colour
// 0, whatever bits 6-7 hold.
const std::vector<Row>& vantr_rows() {
  static const std::vector<Row> rows = {
      // HA LED in bits 4-7: colour 3 is 1, 2 is 3, 1 is 2; mode 1 adds 8, mode 2 adds 4.
      {"ha set mode 1 colour 3", kAnyBoard, false, 0x40087ABD, nullptr, {{kAlarm, 0x00000F0F}}, 0,
       ha(1, 3), 0, 0, {{kAlarm, 0x00000F9F}}, {}},
      {"ha get after mode 1 colour 3", kAnyBoard, false, 0x80087ABB, nullptr,
       {{kAlarm, 0x00000F9F}}, 0, {}, 8, 0, {}, ha(0, 3)},
      {"ha set colour 2", kAnyBoard, false, 0x40087ABD, nullptr, {{kAlarm, 0xFFFFFFFF}}, 0,
       ha(0, 2), 0, 0, {{kAlarm, 0xFFFFFF3F}}, {}},
      {"ha get colour 2 reads colour 3", kAnyBoard, false, 0x80087ABB, nullptr,
       {{kAlarm, 0x30}}, 0, {}, 8, 0, {}, ha(0, 3)},
      {"ha set mode 2 colour 1", kAnyBoard, false, 0x40087ABD, nullptr, {{kAlarm, 0}}, 0,
       ha(2, 1), 0, 0, {{kAlarm, 0x60}}, {}},
      {"ha set other colour and mode", kAnyBoard, false, 0x40087ABD, nullptr, {{kAlarm, 0xF0}},
       0, ha(7, 9), 0, 0, {{kAlarm, 0}}, {}},
      {"ha get bit 5", kAnyBoard, false, 0x80087ABB, nullptr, {{kAlarm, 0x20}}, 0, {}, 8, 0, {},
       ha(0, 1)},
      {"ha get off", kAnyBoard, false, 0x80087ABB, nullptr, {{kAlarm, 0xFFFFFFCF}}, 0, {}, 8, 0,
       {}, ha(2, 0)},
      // Front LED in bits 0-3: argument 1 writes 2, 2 writes 3, 3 writes 1, else 0.
      {"front led 1", kAnyBoard, false, 0x7A8F, nullptr, {{kAlarm, 0xFF}}, 1, {}, 0, 0,
       {{kAlarm, 0xF2}}, {}},
      {"front led 2", kAnyBoard, false, 0x7A8F, nullptr, {{kAlarm, 0}}, 2, {}, 0, 0,
       {{kAlarm, 0x3}}, {}},
      {"front led 3", kAnyBoard, false, 0x7A8F, nullptr, {{kAlarm, 0}}, 3, {}, 0, 0,
       {{kAlarm, 0x1}}, {}},
      {"front led 4 clears", kAnyBoard, false, 0x7A8F, nullptr, {{kAlarm, 0xFF}}, 4, {}, 0, 0,
       {{kAlarm, 0xF0}}, {}},
      // CP LED status: bits 0-1 as a code (1 gives 3, 3 gives 2, 2 gives 1),
      // 0, then 0xFF on an RP and bit 6 elsewhere.
      {"cp led status rp", kRp, false, 0x80037A8E, nullptr, {{kAlarm, 0x41}}, 0, {}, 3, 0, {},
       {3, 0, 0xFF}},
      {"cp led status", kNotRp, false, 0x80037A8E, nullptr, {{kAlarm, 0x43}}, 0, {}, 3, 0, {},
       {2, 0, 1}},
      {"cp led status code 2", kNotRp, false, 0x80037A8E, nullptr, {{kAlarm, 0x2}}, 0, {}, 3, 0,
       {}, {1, 0, 0}},
      // RP LED status: no such LEDs (7) but bit 31 of rp_led_control.
      {"rp led status", kRp, true, 0x80067AB7, nullptr, {{kRpLed, 0x80000000}}, 0, {}, 6, 0, {},
       {7, 7, 7, 7, 7, 1}},
      // Alarms, bits 8-11: status by bits 8-9 (2 in byte 3, 3 in byte 4).
      {"alarm status 3", kRp, true, 0x80067AD4, nullptr, {{kAlarm, 0x300}}, 0, {}, 6, 0, {},
       {0, 0, 0, 0, 1, 0}},
      {"alarm status 2", kRp, true, 0x80067AD4, nullptr, {{kAlarm, 0xE00}}, 0, {}, 6, 0, {},
       {0, 0, 0, 1, 0, 0}},
      {"alarm enable 0x10 while 2 changes nothing", kRp, true, 0x7AD5, nullptr, {{kAlarm, 0x200}},
       0x10, {}, 0, 0, {}, {}},
      {"alarm enable 0x10 while 0 sets 3", kRp, true, 0x7AD5, nullptr, {{kAlarm, 0xF0FF}}, 0x10,
       {}, 0, 0, {{kAlarm, 0xF3FF}}, {}},
      {"alarm enable bit 3 sets 2", kRp, true, 0x7AD5, nullptr, {{kAlarm, 0x200}}, 0x18, {}, 0, 0,
       {}, {}},
      {"alarm enable bit 3 from 3", kRp, true, 0x7AD5, nullptr, {{kAlarm, 0xF00}}, 0x8, {}, 0, 0,
       {{kAlarm, 0x200}}, {}},
      {"alarm disable bit 4 while 3", kRp, true, 0x7AD6, nullptr, {{kAlarm, 0xF3F}}, 0x10, {}, 0,
       0, {{kAlarm, 0x3F}}, {}},
      {"alarm disable bit 4 while 2", kRp, true, 0x7AD6, nullptr, {{kAlarm, 0xE00}}, 0x10, {}, 0,
       0, {}, {}},
      // The reset push (slots emptied at load; installed here).
      {"reset push enable", kRp, true, 0x40017AF1, "cpld_ioctl_rp_preset_enable",
       {{kVantrReset, 0}}, 0x8000, {}, 0, 0, {{kVantrReset, 0x200}}, {}},
      {"reset push enable without bit 15", kRp, true, 0x40017AF1, nullptr, {{kVantrReset, 0}},
       0x7FFF, {}, 0, 0, {}, {}, true},
      {"reset push disable", kRp, true, 0x40017A6F, "cpld_ioctl_rp_preset_disable",
       {{kVantrReset, 0xFFFF}}, 0x8000, {}, 0, 0, {{kVantrReset, 0xFDFF}}, {}},
  };
  return rows;
}

// In the alarm rows state 2 outranks state 3: argument bit 4 sets 3 from state 0 but leaves 2
// alone, while bit 3 sets 2 even from 3. A change rewrites all of bits 8-11, so 0xF00 becomes
// 0x200, not 0xE00. Disabling with bit 4 clears the field when the state is 3 and does nothing
// when it is 2. For the reset push, argument bit 15 stands for register bit 9.
TEST_F(Table, VantrHandlers) { run_rows(*this, vantr_rows()); }

// Every alarm command writes the register back, also when nothing changes.
TEST_F(Table, VantrAlarmWritesBack) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  set_reg(kAlarm, 0x200);
  // Taken after the seeding, so the difference below covers the ioctl alone.
  const unsigned long writes = sim_board_writes(cpld_, kAlarm);
  // Argument 0x10 in state 2 keeps the value at 0x200, so the write count is the one thing that
  // can show the write-back.
  EXPECT_EQ(uk_ioctl(fd, 0x7AD5, 0x10), 0);
  EXPECT_EQ(sim_board_writes(cpld_, kAlarm), writes + 1);
  EXPECT_EQ(reg(kAlarm), 0x200u);
}

// An HA LED set whose record cannot be read changes nothing.
TEST_F(Table, HaLedSetWithABadPointer) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  // The HA LED field starts as 0xA, so clearing it on the failed path would be visible.
  set_reg(kAlarm, 0xA5);
  std::array<uint8_t, 8> rec{};
  uk_user_poison(rec.data(), rec.size());
  // Sampled just before the call, which keeps locks taken by load and open out of the difference.
  const unsigned long acquisitions = uk_lock_acquisitions();
  EXPECT_EQ(uk_ioctl(fd, 0x40087ABD, reinterpret_cast<unsigned long>(rec.data())), -kEFAULT);
  uk_user_unpoison_all();
  EXPECT_EQ(reg(kAlarm), 0xA5u);
  // Compared with 0 rather than a baseline: neither load nor set_reg may add to this count.
  EXPECT_EQ(sim_board_writes(cpld_, kAlarm), 0u);
  // The ioctl mutex only: cpld_lock was never taken.
  EXPECT_EQ(uk_lock_acquisitions() - acquisitions, 1u);
}

// The vantr formatter, which probe installs: its eleven causes in order.
TEST_F(Table, VantrResetReasonString) {
  load();
  // The first named cause wins and unnamed bits are skipped: bits 2 and 18 together give bit 18's
  // name, and bits 12 and 14 give bit 12's. The eleven named bits add up to 0x55CB3; the last
  // case, 0xFFFAA34C, is its complement, so every unnamed bit is set at once and the text is still
  // "(null)".
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {1u << 0, "PowerOn"}, {1u << 1, "LocalSoft"}, {1u << 2, "(null)"}, {1u << 3, "(null)"},
      {1u << 4, "BootRomUpgrade"}, {1u << 5, "BootRomUpgradeFail"}, {1u << 6, "(null)"},
      {1u << 7, "Manual"}, {1u << 8, "(null)"}, {1u << 9, "(null)"},
      {1u << 10, "ThermalTripReset"}, {1u << 11, "CpuCatastrophicError"},
      {1u << 12, "IntelResetRequest"}, {1u << 13, "(null)"}, {1u << 14, "SecureBootFail"},
      {1u << 15, "(null)"}, {1u << 16, "BootTimerTimeout"}, {1u << 17, "(null)"},
      {1u << 18, "SoftwareDelayedReset"}, {1u << 19, "(null)"}, {0, "(null)"},
      {0xFFFFFFFF, "PowerOn"}, {(1u << 2) | (1u << 18), "SoftwareDelayedReset"},
      {(1u << 12) | (1u << 14), "IntelResetRequest"}, {0xFFFAA34C, "(null)"}};
  for (const auto& [bits, name] : cases) {
    // The module stays loaded through all cases, so each read of the attribute has to fetch the
    // register afresh.
    set_reg(0x04, bits);
    EXPECT_EQ(attr("reset_reason_str"), name + "\n") << std::hex << bits;
  }
}

}  // namespace

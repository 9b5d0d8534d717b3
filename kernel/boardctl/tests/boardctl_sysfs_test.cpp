// boardctl's register attributes: every attribute's text and length for a
// table of register values, stores, read-only attributes, and the derived
// attributes slot_number, reset_reason_str and dhra_negotiation.
#include "boardctl_fixture.h"

namespace {

using namespace boardctl_test;

// The label is kept apart from the file name because it cannot be derived from it:
// reg_cc_cp_int_status prints cc_cp_interrupt_status, and reset_push_btn_stat has no reg_ prefix
// to strip.
struct RegAttr {
  const char* name;
  uint32_t offset;
  const char* label;
  bool writable;
};

// A row feeds the show, store and refusal tests at once. A writable register that does not read
// back the word written to it must also be listed in is_cause, or StoresParseHexadecimal fails on
// it.
constexpr RegAttr kAttrs[] = {
    {"reg_cp_status", 0x0C, "cp_status", false},
    {"reg_cp_reset_reason", 0x04, "cp_reset_reason", false},
    {"reg_cp_reset_control", 0x10, "cp_reset_control", true},
    {"reg_cp_led_control", 0x14, "cp_led_control", true},
    {"reg_cp_magic_cookie", 0x08, "cp_magic_cookie", true},
    {"reg_cp_debug_control", 0x18, "cp_debug_control", true},
    {"reg_cp_version", 0x84, "cp_version", false},
    {"reg_rp_reset_control", 0x1C, "rp_reset_control", true},
    {"reg_rp_led_control", 0x20, "rp_led_control", true},
    {"reg_rp_locint_status", 0x24, "rp_locint_status", true},
    {"reg_rp_locint_mask", 0x28, "rp_locint_mask", true},
    {"reg_rp_chasint_status", 0x2C, "rp_chasint_status", true},
    {"reg_rp_chasint_mask", 0x30, "rp_chasint_mask", true},
    {"reg_rp_cardint_status", 0x34, "rp_cardint_status", true},
    {"reg_rp_cardint_mask", 0x38, "rp_cardint_mask", true},
    {"reg_rp_dhraint_status", 0x3C, "rp_dhraint_status", true},
    {"reg_rp_dhraint_mask", 0x40, "rp_dhraint_mask", true},
    {"reg_rp_chasmgmt_control", 0x44, "rp_chasmgmt_control", true},
    {"reg_rp_alarm_control", 0x48, "rp_alarm_control", true},
    {"reg_rp_brindle_evfc_test", 0x4C, "rp_brindle_evfc_test", false},
    {"reg_rp_control_0", 0x58, "rp_control_0", true},
    {"reg_rp_control_1", 0x5C, "rp_control_1", true},
    {"reg_fp_stat_cntrl2", 0x90, "fp_stat_cntrl2", true},
    {"reg_lpc_cfg_stat_cntrl", 0xB0, "lpc_cfg_stat_cntrl", true},
    {"reg_fan_int_status", 0x100, "fan_int_status", true},
    {"reg_fan_int_mask", 0x104, "fan_int_mask", true},
    {"reg_fan01_rpm_stat", 0x108, "fan01_rpm_stat", false},
    {"reg_fan_ctrl", 0x110, "fan_ctrl", true},
    {"reg_misc_func", 0x148, "misc_func", true},
    {"reg_misc_int_status", 0x200, "misc_int_status", true},
    {"reg_misc_int_mask", 0x204, "misc_int_mask", true},
    {"reset_push_btn_stat", 0x218, "reset_push_btn_stat", true},
    {"reg_cc_cp_status", 0x400, "cc_cp_status", false},
    {"reg_cc_cp_reset_control", 0x404, "cc_cp_reset_control", true},
    {"reg_cc_cp_int_status", 0x408, "cc_cp_interrupt_status", true},
    {"reg_cc_cp_int_mask", 0x40C, "cc_cp_interrupt_mask", true},
    {"reg_fp_cp_status", 0x600, "fp_cp_status", false},
    {"reg_fp_cp_reset_control", 0x604, "fp_cp_reset_control", true},
    {"reg_fp_cp_int_status", 0x608, "fp_cp_interrupt_status", true},
    {"reg_fp_cp_int_mask", 0x60C, "fp_cp_interrupt_mask", true},
};

// Cause registers: a store of ones acknowledges rather than sets (the DHRA
// register holds causes beside its state bits).
bool is_cause(uint32_t off) {
  // The name does not decide: reset_push_btn_stat (0x218) is left out and is expected to keep a
  // stored word like a plain register.
  for (uint32_t c : {0x24u, 0x2Cu, 0x34u, 0x3Cu, 0x100u, 0x200u, 0x408u, 0x608u})
    if (off == c) return true;
  return false;
}

class Sysfs : public Board {
 protected:
  // Loads the plain build before each test; a test that needs the hooked one has to unload this
  // first.
  void SetUp() override {
    load();
    // No interrupt source may be unmasked by these stores.
    for (uint32_t off : {0x24u, 0x34u}) set_reg(off, 0);
  }
};

TEST_F(Sysfs, EveryRegisterAttributeShowsLabelAndValue) {
  for (uint32_t value : {0x00000000u, 0x0000001Fu, 0xDEADBEEFu, 0xFFFFFFFFu, 0x80000001u}) {
    // Interrupt causes equal to their masks keep both lines quiet.
    set_reg(0x24, 0);
    set_reg(0x34, 0);
    // The masks may change only once both cause registers are zero. Going from 0x1F to 0xDEADBEEF
    // with the old causes in place would leave bit 4 pending and unmasked, since the new mask has
    // it clear. In the loop below each cause register then receives a value its mask already
    // holds.
    set_reg(0x28, value);
    set_reg(0x38, value);
    for (const auto& a : kAttrs) {
      set_reg(a.offset, value);
      char want[64];
      snprintf(want, sizeof want, "%s: %08X\n", a.label, value);
      const std::string got = attr(a.name);
      EXPECT_EQ(got, want) << a.name;
      // The 11 is two for the colon and space, eight hex digits and the newline.
      EXPECT_EQ(got.size(), strlen(a.label) + 11) << a.name;
    }
  }
  // A literal length as a cross-check of the formula: 10 characters of cp_version plus 11.
  EXPECT_EQ(attr("reg_cp_version").size(), 21u);
}

TEST_F(Sysfs, StoresParseHexadecimal) {
  // Parsing takes one optional 0x or 0X and stops at the first character that is not a hex digit:
  // "12zz" gives 0x12, "0x0x5" stops at the second x with 0, and " 5" gives 0 because leading
  // blanks are not skipped. Text without digits stores 0 and is not an error. The last case is
  // 4094 + 2 = 4096 bytes.
  const std::vector<std::pair<std::string, uint32_t>> texts = {
      {"1f", 0x1F}, {"zz", 0}, {"0x10", 0x10}, {"1F\n", 0x1F}, {"12zz", 0x12},
      {"ffffffff", 0xFFFFFFFF}, {"0X7", 0x7}, {"0x0x5", 0}, {" 5", 0},
      // An empty write never reaches store: the register keeps its word.
      {"", 0xAAAA5555},
      // A whole page reaches store: the digits at its very end count.
      {std::string(4094, '0') + "1f", 0x1F}};
  for (const auto& [text, value] : texts) {
    // Refilled on each pass, so that a result of 0 proves a store took place and the empty text
    // proves that none did.
    set_reg(0x20, 0xAAAA5555);
    EXPECT_EQ(store("reg_rp_led_control", text), static_cast<long>(text.size())) << text.size();
    EXPECT_EQ(reg(0x20), value) << text.substr(0, 16) << " (" << text.size() << " bytes)";
  }
  for (const auto& a : kAttrs) {
    if (!a.writable || is_cause(a.offset)) continue;
    // Masks of the two interrupt lines stay fully masked.
    const std::string text = (a.offset == 0x28 || a.offset == 0x38) ? "ffffffff" : "1f";
    EXPECT_EQ(store(a.name, text), static_cast<long>(text.size())) << a.name;
    EXPECT_EQ(reg(a.offset), text == "1f" ? 0x1Fu : 0xFFFFFFFFu) << a.name;
  }
  // A cause register gets the written word, which acknowledges those causes.
  set_reg(0x100, 0x3);
  EXPECT_EQ(store("reg_fan_int_status", "1"), 1);
  EXPECT_EQ(reg(0x100), 0x2u);
  // The DHRA register: ones clear its causes (bits 0, 2-5, 30) and set its
  // state bits (8-11, 24-25, 28); the other RP's bits (16-17, 20) stay.
  set_reg(0x3C, 0x4000003D | 0x00120000);
  // The register starts as 0x4012003D. The causes go, the state bits add 0x13000F00, and the other
  // RP's 0x00120000 remains, which makes 0x13120F00.
  EXPECT_EQ(store("reg_rp_dhraint_status", "ffffffff"), 8);
  EXPECT_EQ(reg(0x3C), 0x13120F00u);
  // Zeros acknowledge nothing but do clear this RP's state bits, so a store here replaces the
  // state rather than adding to it.
  EXPECT_EQ(store("reg_rp_dhraint_status", "0"), 1);
  EXPECT_EQ(reg(0x3C), 0x00120000u);
}

TEST_F(Sysfs, ReadOnlyAttributesRefuseWrites) {
  const char* const read_only[] = {"platform_type", "board_type", "board_subtype", "board_vtype",
                                   "board_fp_subtype", "reset_reason_str", "slot_number",
                                   "dhra_negotiation"};
  for (const auto& a : kAttrs) {
    if (a.writable) continue;
    // The count must not move either: an error returned after the write would still have changed
    // the register.
    const unsigned long writes = sim_board_writes(cpld_, a.offset);
    EXPECT_EQ(store(a.name, "1"), -kEACCES) << a.name;
    EXPECT_EQ(sim_board_writes(cpld_, a.offset), writes) << a.name;
  }
  for (const char* name : read_only) EXPECT_EQ(store(name, "1"), -kEACCES) << name;
}

TEST_F(Sysfs, SlotNumber) {
  // By default the slot is the low three bits: 0x305 gives 5 and 0xFFFF gives 7. The text has no
  // newline, unlike the other attributes here.
  set_reg(0x0C, 0x00000305);
  EXPECT_EQ(attr("slot_number"), "5");
  set_reg(0x0C, 0x0000FFFF);
  EXPECT_EQ(attr("slot_number"), "7");
  // Pointers to the loaded driver's own variables, so the test can switch the board subtype
  // without a reload.
  auto* subtype = symbol<int>("brxp_subtype");
  auto* gbdtype = symbol<int>("brxp_gbdtype");
  ASSERT_TRUE(subtype && gbdtype);
  for (int s : {257, 258}) {
    *subtype = s;
    set_reg(0x0C, 0x00000305);
    EXPECT_EQ(attr("slot_number"), "3");
    // For subtypes 257 and 258 the slot is read from bit 8 upwards. 0x207 holds 2 there and 7 in
    // the low bits, so reading the wrong field cannot pass.
    set_reg(0x0C, 0x00000207);
    EXPECT_EQ(attr("slot_number"), "2");
    *gbdtype = 0x20;  // whatever the class
    EXPECT_EQ(attr("slot_number"), "2");
    *gbdtype = 0x10;
  }
  *subtype = 256;
  // The register still holds 0x207 from the loop; with subtype 256 the low bits count again.
  EXPECT_EQ(attr("slot_number"), "7");
}

// The generic formatter, with the platform's taken away (hooked build).
TEST_F(Sysfs, ResetReasonString) {
  // SetUp has loaded the plain build, which must go before the hooked one is loaded.
  ASSERT_EQ(uk_rmmod("boardctl"), 0);
  load(kRpSubtype2, "", "boardctl_hooked");
  auto* formatter = hook<void(int)>("boardctl_test_platform_formatter");
  ASSERT_NE(formatter, nullptr);
  formatter(0);
  // The lowest set bit that has a name wins: all ones give PowerOn, and bits 9 and 10 together
  // give ThermalTripReset because the nameless bit 9 is passed over. With no named bit among 0-14
  // the text is "(null)", as for 0xFFFF8000.
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {1u << 0, "PowerOn"}, {1u << 1, "LocalSoft"}, {1u << 2, "RP-CPU"}, {1u << 3, "RP-Reset"},
      {1u << 4, "BootRomUpgrade"}, {1u << 5, "BootRomUpgradeFail"}, {1u << 6, "Watchdog"},
      {1u << 7, "Manual"}, {1u << 8, "COP"}, {1u << 9, "(null)"},
      {1u << 10, "ThermalTripReset"}, {1u << 11, "CpuCatastrophicError"},
      {1u << 12, "LocalSoftADR"}, {1u << 13, "ColdBootTimeOut"}, {1u << 14, "WarmBootTimeOut"},
      {1u << 15, "(null)"}, {0, "(null)"}, {0xFFFFFFFF, "PowerOn"},
      {(1u << 9) | (1u << 10), "ThermalTripReset"}, {0xFFFF8000, "(null)"}};
  for (const auto& [bits, name] : cases) {
    set_reg(0x04, bits);
    EXPECT_EQ(attr("reset_reason_str"), name + "\n") << std::hex << bits;
  }
}

TEST_F(Sysfs, DhraNegotiation) {
  // Indexed by the two-bit state value, so the order matters.
  const char* const names[] = {"Negotiate", "Active", "Standby", "Nonparticipate"};
  set_reg(0x3C, 0x01020000);
  EXPECT_EQ(attr("dhra_negotiation"), "This RP: Active\nOther RP: Standby\n");
  for (uint32_t ours = 0; ours < 4; ++ours) {
    for (uint32_t other = 0; other < 4; ++other) {
      // 0xFCFCFFFF sets each bit outside the two state fields (24-25 for this RP, 16-17 for the
      // other), so a decoder that fails to mask its field picks a wrong name.
      set_reg(0x3C, (ours << 24) | (other << 16) | 0xFCFCFFFF);
      EXPECT_EQ(attr("dhra_negotiation"),
                std::string("This RP: ") + names[ours] + "\nOther RP: " + names[other] + "\n");
    }
  }
}

}  // namespace

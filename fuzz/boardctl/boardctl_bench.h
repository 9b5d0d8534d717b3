// boardctl under the fuzzer: the simulated CPLD of an RP board (which
// reports every driver access the hardware would not take), the redundancy
// module's recording stub and boardctl loaded once, and the CPLD's
// registers put back to their values after load at the start of each
// input.  The register attributes of the platform device "cpld" are listed
// here as the driver's documentation gives them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kernel_fuzz.h"
#include "sim_cpld.h"

namespace boardctl_fuzz {

constexpr uint32_t kRpBoard = 0x12;  // class 0x10 (RP), subtype 2
inline const std::string kAttrDir = "/sys/devices/platform/cpld/";

enum Kind { kRw, kRo, kW1c, kDhra };

struct RegAttr {
  const char* name;
  const char* label;
  uint32_t offset;
  bool writable;  // mode 0644
  Kind kind;      // what the register does with a written word
};

inline constexpr std::array<RegAttr, 40> kRegAttrs = {{
    {"reg_cp_status", "cp_status", 0x0C, false, kRo},
    {"reg_cp_reset_reason", "cp_reset_reason", 0x04, false, kRo},
    {"reg_cp_reset_control", "cp_reset_control", 0x10, true, kRw},
    {"reg_cp_led_control", "cp_led_control", 0x14, true, kRw},
    {"reg_cp_magic_cookie", "cp_magic_cookie", 0x08, true, kRw},
    {"reg_cp_debug_control", "cp_debug_control", 0x18, true, kRw},
    {"reg_cp_version", "cp_version", 0x84, false, kRo},
    {"reg_rp_reset_control", "rp_reset_control", 0x1C, true, kRw},
    {"reg_rp_led_control", "rp_led_control", 0x20, true, kRw},
    {"reg_rp_locint_status", "rp_locint_status", 0x24, true, kW1c},
    {"reg_rp_locint_mask", "rp_locint_mask", 0x28, true, kRw},
    {"reg_rp_chasint_status", "rp_chasint_status", 0x2C, true, kW1c},
    {"reg_rp_chasint_mask", "rp_chasint_mask", 0x30, true, kRw},
    {"reg_rp_cardint_status", "rp_cardint_status", 0x34, true, kW1c},
    {"reg_rp_cardint_mask", "rp_cardint_mask", 0x38, true, kRw},
    {"reg_rp_dhraint_status", "rp_dhraint_status", 0x3C, true, kDhra},
    {"reg_rp_dhraint_mask", "rp_dhraint_mask", 0x40, true, kRw},
    {"reg_rp_chasmgmt_control", "rp_chasmgmt_control", 0x44, true, kRw},
    {"reg_rp_alarm_control", "rp_alarm_control", 0x48, true, kRw},
    {"reg_rp_brindle_evfc_test", "rp_brindle_evfc_test", 0x4C, false, kRo},
    {"reg_rp_control_0", "rp_control_0", 0x58, true, kRw},
    {"reg_rp_control_1", "rp_control_1", 0x5C, true, kRw},
    {"reg_fp_stat_cntrl2", "fp_stat_cntrl2", 0x90, true, kRw},
    {"reg_lpc_cfg_stat_cntrl", "lpc_cfg_stat_cntrl", 0xB0, true, kRw},
    {"reg_fan_int_status", "fan_int_status", 0x100, true, kW1c},
    {"reg_fan_int_mask", "fan_int_mask", 0x104, true, kRw},
    {"reg_fan01_rpm_stat", "fan01_rpm_stat", 0x108, false, kRo},
    {"reg_fan_ctrl", "fan_ctrl", 0x110, true, kRw},
    {"reg_misc_func", "misc_func", 0x148, true, kRw},
    {"reg_misc_int_status", "misc_int_status", 0x200, true, kW1c},
    {"reg_misc_int_mask", "misc_int_mask", 0x204, true, kRw},
    {"reset_push_btn_stat", "reset_push_btn_stat", 0x218, true, kRw},
    {"reg_cc_cp_status", "cc_cp_status", 0x400, false, kRo},
    {"reg_cc_cp_reset_control", "cc_cp_reset_control", 0x404, true, kRw},
    {"reg_cc_cp_int_status", "cc_cp_interrupt_status", 0x408, true, kW1c},
    {"reg_cc_cp_int_mask", "cc_cp_interrupt_mask", 0x40C, true, kRw},
    {"reg_fp_cp_status", "fp_cp_status", 0x600, false, kRo},
    {"reg_fp_cp_reset_control", "fp_cp_reset_control", 0x604, true, kRw},
    {"reg_fp_cp_int_status", "fp_cp_interrupt_status", 0x608, true, kW1c},
    {"reg_fp_cp_int_mask", "fp_cp_interrupt_mask", 0x60C, true, kRw},
}};

class Bench {
 public:
  static Bench& get() {
    static Bench b;
    return b;
  }

  sim_board_window* cpld() const { return cpld_; }

  // The registers as they stood after load; a refused access of the
  // previous input left nothing the model does not know.
  void restore() {
    for (size_t i = 0; i < kRegAttrs.size(); ++i)
      sim_board_poke(cpld_, kRegAttrs[i].offset, saved_[i]);
    sim_cpld_dhra_clear_record(cpld_);
  }

 private:
  Bench() {
    cpld_ = sim_cpld_create(kRpBoard);
    if (!cpld_) kfuzz::fail("the CPLD model cannot be made");
    kfuzz::load("redundancy_stub");
    kfuzz::load("boardctl");
    for (size_t i = 0; i < kRegAttrs.size(); ++i)
      saved_[i] = sim_board_peek(cpld_, kRegAttrs[i].offset);
    uk_log_clear();
  }

  sim_board_window* cpld_ = nullptr;
  std::array<uint32_t, kRegAttrs.size()> saved_{};
};

}  // namespace boardctl_fuzz

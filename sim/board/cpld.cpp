// The board CPLD register file: the register map with each register's
// kind and reset value, and the two interrupt lines.
#include <array>

#include "sim_cpld.h"

namespace {

struct RegDef {
  uint32_t offset;
  sim_reg_kind kind;
  uint32_t reset;
};

constexpr uint32_t kAllMasked = 0xFFFFFFFF;

// Status registers hold causes that a written one acknowledges.
constexpr std::array kRegs{
    RegDef{0x04, SIM_REG_RO, 0x00000001},  // cp_reset_reason: power-on
    RegDef{0x08, SIM_REG_RW, 0},           // cp_magic_cookie
    RegDef{0x0C, SIM_REG_RO, 0},           // cp_status
    RegDef{0x10, SIM_REG_RW, 0},           // cp_reset_control
    RegDef{0x14, SIM_REG_RW, 0},           // cp_led_control
    RegDef{0x18, SIM_REG_RW, 0},           // cp_debug_control
    RegDef{0x1C, SIM_REG_RW, 0},           // rp_reset_control
    RegDef{0x20, SIM_REG_RW, 0},           // rp_led_control
    RegDef{0x24, SIM_REG_W1C, 0},          // rp_locint_status
    RegDef{0x28, SIM_REG_RW, kAllMasked},  // rp_locint_mask
    RegDef{0x2C, SIM_REG_W1C, 0},          // rp_chasint_status
    RegDef{0x30, SIM_REG_RW, kAllMasked},  // rp_chasint_mask
    RegDef{0x34, SIM_REG_W1C, 0},          // rp_cardint_status
    RegDef{0x38, SIM_REG_RW, kAllMasked},  // rp_cardint_mask
    RegDef{0x3C, SIM_REG_RW, 0},           // rp_dhraint_status (causes and state)
    RegDef{0x40, SIM_REG_RW, kAllMasked},  // rp_dhraint_mask
    RegDef{0x44, SIM_REG_RW, 0},           // rp_chasmgmt_control
    RegDef{0x48, SIM_REG_RW, 0},           // rp_alarm_control
    RegDef{0x4C, SIM_REG_RO, 0},           // rp_brindle_evfc_test
    RegDef{0x58, SIM_REG_RW, 0},           // rp_control_0
    RegDef{0x5C, SIM_REG_RW, 0},           // rp_control_1
    RegDef{0x80, SIM_REG_RO, 0},           // cp_board_type (set at creation)
    RegDef{0x84, SIM_REG_RO, 0x01120304},  // cp_version
    RegDef{0x90, SIM_REG_RW, 0},           // fp_stat_cntrl2
    RegDef{0xB0, SIM_REG_RW, 0},           // lpc_cfg_stat_cntrl
    RegDef{0x100, SIM_REG_W1C, 0},         // fan_int_status
    RegDef{0x104, SIM_REG_RW, kAllMasked}, // fan_int_mask
    RegDef{0x108, SIM_REG_RO, 0},          // fan01_rpm_stat
    RegDef{0x110, SIM_REG_RW, 0},          // fan_ctrl
    RegDef{0x148, SIM_REG_RW, 0},          // misc_func
    RegDef{0x200, SIM_REG_W1C, 0},         // misc_int_status
    RegDef{0x204, SIM_REG_RW, kAllMasked}, // misc_int_mask
    RegDef{0x208, SIM_REG_RW, 0},          // vantr reset control
    RegDef{0x218, SIM_REG_RW, 0},          // reset_push_btn_stat
    RegDef{0x400, SIM_REG_RO, 0},          // cc_cp_status
    RegDef{0x404, SIM_REG_RW, 0},          // cc_cp_reset_control
    RegDef{0x408, SIM_REG_W1C, 0},         // cc_cp_int_status
    RegDef{0x40C, SIM_REG_RW, kAllMasked}, // cc_cp_int_mask
    RegDef{0x600, SIM_REG_RO, 0},          // fp_cp_status
    RegDef{0x604, SIM_REG_RW, 0},          // fp_cp_reset_control
    RegDef{0x608, SIM_REG_W1C, 0},         // fp_cp_int_status
    RegDef{0x60C, SIM_REG_RW, kAllMasked}, // fp_cp_int_mask
    RegDef{0x610, SIM_REG_RW, 0},          // FP reset
    RegDef{0x614, SIM_REG_RW, 0},          // FP LED
    RegDef{0x618, SIM_REG_RW, 0},          // FP ECSR
    RegDef{0x61C, SIM_REG_RW, 0},          // FP control
    RegDef{0x620, SIM_REG_RW, 0},          // FP trigger map
    RegDef{0x624, SIM_REG_RW, 0},          // packet-processor base
};

}  // namespace

sim_board_window* sim_cpld_create(uint32_t board_type) noexcept {
  sim_board_window* w = sim_board_window_create(SIM_CPLD_PHYS, SIM_CPLD_SIZE);
  if (!w) return nullptr;
  for (const auto& r : kRegs)
    sim_board_reg(w, r.offset, r.kind, r.offset == SIM_CPLD_BOARD_TYPE ? board_type : r.reset);
  sim_board_line(w, SIM_CPLD_GSI_CARD, 0x34, 0x38, ~0u);
  sim_board_line(w, SIM_CPLD_GSI_LOCAL, 0x24, 0x28, ~0u);
  return w;
}

// The board CPLD register file: the register map with each register's
// kind and reset value, the two interrupt lines, the other RP's side of the
// redundancy register and the guarded chassis-control writes.
#include <array>
#include <mutex>
#include <vector>

#include "cpld_constants.h"
#include "sim_cpld.h"
#include "sim_spi_prom.h"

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
    RegDef{0x3C, SIM_REG_MIXED, 0},        // rp_dhraint_status (causes and state)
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

// A change of the other RP's bits that shows from a later read on.
struct Pending {
  bool armed = false;
  unsigned long reads_left = 0;  // reads that still see the old bits

  void arm(unsigned long reads) { armed = true; reads_left = reads; }
  // Counts one read; true when this read is the first to see the change.
  bool due() {
    if (!armed) return false;
    if (reads_left > 0) {
      --reads_left;
      return false;
    }
    armed = false;
    return true;
  }
};

// The other RP's side of rp_dhraint_status and the record of the driver's
// writes to it.  It changes in the register's hook (under the window's
// lock) and from the test; its own mutex guards it.
struct Peer {
  std::mutex mu;
  long answer_after = -1;  // reads before bit 20 answers our bit 28; -1 never
  Pending answer;          // an answer on its way
  Pending release;         // the lock let go after some reads
  std::vector<sim_cpld_dhra_write> writes;
  unsigned long guarded_writes = 0;
  // The SPI controller and its PROM (0xC00-0xC10).
  sim_spi_prom* prom = nullptr;

  Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { sim_spi_prom_destroy(prom); }
};

Peer& peer_of(sim_board_window* w) { return *static_cast<Peer*>(sim_board_attached(w)); }

void dhra_hook(void* ctx, const sim_board_access* a, uint32_t* value) {
  auto& p = *static_cast<Peer*>(ctx);
  std::lock_guard lk(p.mu);
  if (a->write) {
    p.writes.push_back({a->written, a->before & a->written & SIM_CPLD_DHRA_CAUSES,
                        ((a->written ^ a->before) & SIM_CPLD_DHRA_PEER) != 0});
    const bool request = !(a->before & SIM_CPLD_DHRA_OUR_LOCK) && (*value & SIM_CPLD_DHRA_OUR_LOCK);
    if (request && p.answer_after == 0) *value |= SIM_CPLD_DHRA_PEER_LOCK;
    else if (request && p.answer_after > 0) p.answer.arm(static_cast<unsigned long>(p.answer_after));
    return;
  }
  if (p.answer.due()) *value |= SIM_CPLD_DHRA_PEER_LOCK;
  if (p.release.due()) *value &= ~SIM_CPLD_DHRA_PEER_LOCK;
}

void chassis_hook(void* ctx, const sim_board_access* a, uint32_t*) {
  auto& p = *static_cast<Peer*>(ctx);
  if (a->write && (a->written >> 16) == CPLD_CHASSIS_CONTROL_GUARD) {
    std::lock_guard lk(p.mu);
    ++p.guarded_writes;
  }
}

}  // namespace

sim_board_window* sim_cpld_create(uint32_t board_type) noexcept {
  sim_board_window* w = sim_board_window_create(SIM_CPLD_PHYS, SIM_CPLD_SIZE);
  if (!w) return nullptr;
  for (const auto& r : kRegs)
    sim_board_reg(w, r.offset, r.kind, r.offset == SIM_CPLD_BOARD_TYPE ? board_type : r.reset);
  sim_board_reg_mixed(w, SIM_CPLD_DHRA_STATUS, 0, SIM_CPLD_DHRA_CAUSES, SIM_CPLD_DHRA_RW);
  auto* peer = new Peer;
  sim_board_attach(w, peer, [](void* p) { delete static_cast<Peer*>(p); });
  sim_board_hook(w, SIM_CPLD_DHRA_STATUS, dhra_hook, peer);
  sim_board_hook(w, SIM_CPLD_CHASMGMT_CONTROL, chassis_hook, peer);
  // The card line follows the card causes (bits 0-2 of rp_cardint_status);
  // the status register's other bits report the cards' state and raise
  // nothing.  Every local cause raises the local line.
  sim_board_line(w, SIM_CPLD_GSI_CARD, SIM_CPLD_CARDINT_STATUS, SIM_CPLD_CARDINT_MASK,
                 SIM_CPLD_CARD_CAUSES);
  sim_board_line(w, SIM_CPLD_GSI_LOCAL, 0x24, 0x28, ~0u);
  peer->prom = sim_spi_prom_create(w, SIM_SPI_PROM_BASE);
  if (!peer->prom) {
    sim_board_window_destroy(w);
    return nullptr;
  }
  return w;
}

extern "C" {

void sim_cpld_peer_state(sim_board_window* w, unsigned int state) noexcept {
  sim_board_update(w, SIM_CPLD_DHRA_STATUS, 0x3u << 16, (state & 3u) << 16);
}

void sim_cpld_peer_lock(sim_board_window* w, int held, unsigned long release_after_reads) noexcept {
  {
    auto& p = peer_of(w);
    std::lock_guard lk(p.mu);
    p.release = {};
    if (held && release_after_reads) p.release.arm(release_after_reads);
  }
  sim_board_update(w, SIM_CPLD_DHRA_STATUS, SIM_CPLD_DHRA_PEER_LOCK, held ? SIM_CPLD_DHRA_PEER_LOCK : 0);
}

void sim_cpld_peer_answer(sim_board_window* w, long after_reads) noexcept {
  auto& p = peer_of(w);
  std::lock_guard lk(p.mu);
  p.answer_after = after_reads;
  p.answer = {};
}

size_t sim_cpld_dhra_writes(sim_board_window* w, sim_cpld_dhra_write* out, size_t max) noexcept {
  auto& p = peer_of(w);
  std::lock_guard lk(p.mu);
  for (size_t i = 0; i < max && i < p.writes.size(); ++i) out[i] = p.writes[i];
  return p.writes.size();
}

void sim_cpld_dhra_clear_record(sim_board_window* w) noexcept {
  auto& p = peer_of(w);
  std::lock_guard lk(p.mu);
  p.writes.clear();
}

sim_spi_prom* sim_cpld_prom(sim_board_window* w) noexcept { return peer_of(w).prom; }

unsigned long sim_cpld_guarded_writes(sim_board_window* w) noexcept {
  auto& p = peer_of(w);
  std::lock_guard lk(p.mu);
  return p.guarded_writes;
}

}  // extern "C"

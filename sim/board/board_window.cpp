// Register windows behind the kernel stand-in's MMIO: per-register
// behaviour and interrupt lines that follow cause and mask registers.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim_board.h"
#include "uk_harness.h"

// State of one window. The mutex guards the registers and lines; phys and size are set at
// creation, and the model pointers are read and written without the lock.
struct sim_board_window {
  struct Reg {
    sim_reg_kind kind;
    uint32_t value;
    uint32_t w1c_mask = 0;  // SIM_REG_MIXED: bits a written one clears
    uint32_t rw_mask = 0;   // SIM_REG_MIXED: bits that take the written value
    // Both counters cover driver accesses that reach a defined register with the right width,
    // including refused writes to a read-only one. Peeks and updates from the hardware side do not
    // count.
    unsigned long reads = 0;
    unsigned long writes = 0;
    sim_board_hook_fn hook = nullptr;
    void* hook_ctx = nullptr;
  };
  // Here status and mask are register offsets, not values. The asserted flag keeps the last
  // computed level, so that evaluate reports changes only.
  struct Line {
    unsigned gsi;
    uint32_t status;
    uint32_t mask;
    uint32_t causes;
    bool asserted = false;
  };
  uint64_t phys;
  uint32_t size;
  std::mutex mu;
  std::map<uint32_t, Reg> regs;
  std::vector<Line> lines;
  void* model = nullptr;
  void (*release_model)(void*) = nullptr;
};

namespace {

using Window = sim_board_window;
// No register can have this offset, since sim_board_reg accepts multiples of 4 only.
constexpr uint32_t kNoMask = UINT32_MAX;

// An undefined offset gives 0 without a report. The caller holds the window's lock.
uint32_t value_of(Window& w, uint32_t off) {
  auto it = w.regs.find(off);
  return it == w.regs.end() ? 0 : it->second.value;
}

// Recomputes every line; returns the changes to pass on outside the lock.
std::vector<std::pair<unsigned, bool>> evaluate(Window& w) {
  std::vector<std::pair<unsigned, bool>> changes;
  for (auto& l : w.lines) {
    // A line without a mask register has nothing masked. For example, status 0x5 with mask 0x1
    // leaves 0x4, and causes 0x3 then give 0: the line is off.
    const uint32_t mask = l.mask == kNoMask ? 0 : value_of(w, l.mask);
    const bool on = (value_of(w, l.status) & ~mask & l.causes) != 0;
    if (on != l.asserted) {
      l.asserted = on;
      changes.emplace_back(l.gsi, on);
    }
  }
  return changes;
}

// Callers release the window's lock first: the mutex is not recursive, so a register access made
// in response to the level change on the same thread would otherwise deadlock.
void apply(const std::vector<std::pair<unsigned, bool>>& changes) {
  for (const auto& [gsi, on] : changes) uk_gsi_set_level(gsi, on);
}

// The register after a driver write of v, by its kind.
uint32_t written_value(const sim_board_window::Reg& r, uint32_t v) {
  switch (r.kind) {
    case SIM_REG_RO: return r.value;
    case SIM_REG_RW: return v;
    case SIM_REG_W1C: return r.value & ~v;
    // With value 0b0111, w1c_mask 0b0001, rw_mask 0b0010 and v 0b0101, bit 0 is cleared, bit 1
    // takes the written 0 and bit 2, in neither mask, stays: the result is 0b0100.
    case SIM_REG_MIXED: return ((r.value & ~(v & r.w1c_mask)) & ~r.rw_mask) | (v & r.rw_mask);
  }
  return r.value;
}

// Lets the register's hook see the access; true when it changed the value.
bool run_hook(sim_board_window::Reg& r, uint32_t off, bool write, uint32_t before, uint32_t written) {
  if (!r.hook) return false;
  const sim_board_access a{off, write ? 1 : 0, before, written};
  // Taken after the access had its own effect, so the comparison shows only what the hook changed.
  const uint32_t old = r.value;
  r.hook(r.hook_ctx, &a, &r.value);
  return r.value != old;
}

uint64_t bus_read(void* ctx, uint64_t off, int width) {
  auto& w = *static_cast<Window*>(ctx);
  std::vector<std::pair<unsigned, bool>> changes;
  uint32_t value;
  {
    std::lock_guard lk(w.mu);
    auto it = w.regs.find(static_cast<uint32_t>(off));
    if (width != 4 || it == w.regs.end()) {
      uk_report("sim board window %#llx: %d-byte read at offset %#llx, which is no register",
                static_cast<unsigned long long>(w.phys), width, static_cast<unsigned long long>(off));
      return ~uint64_t{0};
    }
    auto& r = it->second;
    ++r.reads;
    // A read alone changes no register value, so the lines need a new look only when the hook
    // altered something.
    if (run_hook(r, it->first, false, r.value, 0)) changes = evaluate(w);
    // Fetched after the hook, so the driver gets the value the hook left.
    value = r.value;
  }
  apply(changes);
  return value;
}

void bus_write(void* ctx, uint64_t off, uint64_t value, int width) {
  auto& w = *static_cast<Window*>(ctx);
  std::vector<std::pair<unsigned, bool>> changes;
  {
    std::lock_guard lk(w.mu);
    auto it = w.regs.find(static_cast<uint32_t>(off));
    if (width != 4 || it == w.regs.end()) {
      uk_report("sim board window %#llx: %d-byte write at offset %#llx, which is no register",
                static_cast<unsigned long long>(w.phys), width, static_cast<unsigned long long>(off));
      return;
    }
    auto& r = it->second;
    ++r.writes;
    if (r.kind == SIM_REG_RO) {
      uk_report("sim board window %#llx: write of %#llx to read-only register %#llx",
                static_cast<unsigned long long>(w.phys), static_cast<unsigned long long>(value),
                static_cast<unsigned long long>(off));
      // The write has been counted, but neither the hook nor the lines see it.
      return;
    }
    const auto v = static_cast<uint32_t>(value);
    const uint32_t before = r.value;
    // The kind's rule comes first, so the hook works on the resulting value and has the last word
    // before the lines are computed.
    r.value = written_value(r, v);
    run_hook(r, it->first, true, before, v);
    // Needed even when the hook changed nothing, because the write itself may have acknowledged a
    // cause or changed a mask.
    changes = evaluate(w);
  }
  apply(changes);
}

constexpr uk_mmio_ops kOps = {bus_read, bus_write};

}  // namespace

extern "C" {

sim_board_window* sim_board_window_create(uint64_t phys, uint32_t size) noexcept {
  auto w = std::make_unique<Window>();
  w->phys = phys;
  w->size = size;
  // The window's address is handed over as the context of both bus functions, so it must stay
  // valid until the removal in sim_board_window_destroy. If adding fails, the unique_ptr frees it.
  if (uk_mmio_window_add(phys, size, &kOps, w.get()) != 0) return nullptr;
  return w.release();
}

void sim_board_window_destroy(sim_board_window* w) noexcept {
  if (!w) return;
  // The window is unregistered before its state goes away. Lines still asserted are then lowered,
  // so that no interrupt level outlives the window that drove it.
  uk_mmio_window_remove(w->phys);
  for (const auto& l : w->lines)
    if (l.asserted) uk_gsi_set_level(l.gsi, 0);
  if (w->release_model) w->release_model(w->model);
  delete w;
}

int sim_board_reg(sim_board_window* w, uint32_t offset, sim_reg_kind kind, uint32_t reset_value) noexcept {
  // The order matters: checking offset >= size first keeps the unsigned subtraction from wrapping.
  // With size 0x10, offset 0xC is the last one accepted.
  if (offset % 4 || offset >= w->size || w->size - offset < 4) return -22;
  std::lock_guard lk(w->mu);
  // Defining an offset again replaces the whole entry, so its counters, masks and hook return to
  // their defaults.
  w->regs[offset] = {kind, reset_value};
  return 0;
}

int sim_board_reg_mixed(sim_board_window* w, uint32_t offset, uint32_t reset_value, uint32_t w1c_mask,
                        uint32_t rw_mask) noexcept {
  // A bit cannot both be cleared by a written one and take the written value.
  if (w1c_mask & rw_mask) return -22;
  // This call locks the mutex itself, so it has to finish before the lock below is taken.
  const int err = sim_board_reg(w, offset, SIM_REG_MIXED, reset_value);
  if (err) return err;
  std::lock_guard lk(w->mu);
  auto& r = w->regs[offset];
  r.w1c_mask = w1c_mask;
  r.rw_mask = rw_mask;
  return 0;
}

// The register must be defined first; an unknown offset gives -22.
int sim_board_hook(sim_board_window* w, uint32_t offset, sim_board_hook_fn fn, void* ctx) noexcept {
  std::lock_guard lk(w->mu);
  auto it = w->regs.find(offset);
  if (it == w->regs.end()) return -22;
  it->second.hook = fn;
  it->second.hook_ctx = ctx;
  return 0;
}

void sim_board_attach(sim_board_window* w, void* data, void (*release)(void*)) noexcept {
  w->model = data;
  w->release_model = release;
}

void* sim_board_attached(sim_board_window* w) noexcept { return w->model; }

uint32_t sim_board_peek(sim_board_window* w, uint32_t offset) noexcept {
  std::lock_guard lk(w->mu);
  return value_of(*w, offset);
}

void sim_board_update(sim_board_window* w, uint32_t offset, uint32_t clear, uint32_t set) noexcept {
  std::vector<std::pair<unsigned, bool>> changes;
  {
    std::lock_guard lk(w->mu);
    auto it = w->regs.find(offset);
    if (it == w->regs.end()) return;
    // Clearing comes before setting, so a bit in both arguments ends up set: 0x5 with clear 0x4
    // and set 0x6 becomes 0x7. The register's kind and hook play no part here.
    it->second.value = (it->second.value & ~clear) | set;
    changes = evaluate(*w);
  }
  apply(changes);
}

void sim_board_poke(sim_board_window* w, uint32_t offset, uint32_t value) noexcept {
  // Clearing every bit first turns the OR into a plain assignment.
  sim_board_update(w, offset, ~0u, value);
}

void sim_board_raise(sim_board_window* w, uint32_t offset, uint32_t bits) noexcept {
  sim_board_update(w, offset, 0, bits);
}

int sim_board_line(sim_board_window* w, unsigned int gsi, uint32_t status_offset, uint32_t mask_offset,
                   uint32_t causes) noexcept {
  std::vector<std::pair<unsigned, bool>> changes;
  {
    std::lock_guard lk(w->mu);
    // The registers a line refers to must be defined before it.
    if (!w->regs.count(status_offset) || (mask_offset != kNoMask && !w->regs.count(mask_offset)))
      return -22;
    w->lines.push_back({gsi, status_offset, mask_offset, causes});
    // Evaluated at once, so a cause that is already pending and unmasked asserts the new line
    // without waiting for another access.
    changes = evaluate(*w);
  }
  apply(changes);
  return 0;
}

unsigned long sim_board_reads(sim_board_window* w, uint32_t offset) noexcept {
  std::lock_guard lk(w->mu);
  auto it = w->regs.find(offset);
  return it == w->regs.end() ? 0 : it->second.reads;
}

unsigned long sim_board_writes(sim_board_window* w, uint32_t offset) noexcept {
  std::lock_guard lk(w->mu);
  auto it = w->regs.find(offset);
  return it == w->regs.end() ? 0 : it->second.writes;
}

}  // extern "C"

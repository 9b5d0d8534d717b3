// Memory windows behind the kernel stand-in's MMIO: plain bytes, every
// driver access recorded, accesses outside the allowed ranges reported.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "sim_memwin.h"
#include "uk_harness.h"

// Backs a physical address range with a byte vector that a driver reaches through bus_read and
// bus_write, and a test through the extern "C" functions. Both driver paths go through note, which
// logs the access and looks for an allowed range before any byte is copied. The test side skips
// the log and the ranges and is bounded by the window size alone. One mutex guards bytes, ranges
// and log. Ranges must be allowed before the driver runs, or its accesses are reported.
struct sim_mem_window {
  struct Range {
    uint32_t offset;
    uint32_t size;
  };
  uint64_t phys;
  std::mutex mu;
  std::vector<uint8_t> bytes;
  std::vector<Range> allowed;
  std::vector<sim_mem_access> record;
  size_t accesses = 0;
};

namespace {

using Window = sim_mem_window;
constexpr size_t kKeptRecords = 65536;
constexpr int kEINVAL = 22;

// Compares n with size - offset instead of adding, so large values cannot wrap: offset 0xFC, n 8,
// size 0x100 leaves 4 bytes and fails.
bool inside(uint64_t offset, uint64_t n, uint64_t size) { return offset <= size && n <= size - offset; }

// Records the access; false (after a report) when no allowed range holds it.
bool note(Window& w, uint64_t off, int width, bool write) {
  if (w.record.size() < kKeptRecords)
    w.record.push_back({static_cast<uint32_t>(off), width, write ? 1 : 0});
  ++w.accesses;
  // One range must hold the whole access: 4 bytes at 0xE are reported even with [0, 0x10) and
  // [0x10, 0x20) allowed, as ranges are not merged.
  for (const auto& r : w.allowed)
    if (off >= r.offset && inside(off - r.offset, static_cast<uint64_t>(width), r.size)) return true;
  uk_report("sim memory window %#llx: %d-byte %s at offset %#llx, outside its ranges",
            static_cast<unsigned long long>(w.phys), width, write ? "write" : "read",
            static_cast<unsigned long long>(off));
  return false;
}

uint64_t bus_read(void* ctx, uint64_t off, int width) {
  auto& w = *static_cast<Window*>(ctx);
  std::lock_guard lk(w.mu);
  if (!note(w, off, width, false)) return ~uint64_t{0};
  uint64_t v = 0;
  std::memcpy(&v, w.bytes.data() + off, static_cast<size_t>(width));
  return v;
}

void bus_write(void* ctx, uint64_t off, uint64_t value, int width) {
  auto& w = *static_cast<Window*>(ctx);
  std::lock_guard lk(w.mu);
  if (note(w, off, width, true)) std::memcpy(w.bytes.data() + off, &value, static_cast<size_t>(width));
}

constexpr uk_mmio_ops kOps = {bus_read, bus_write};

}  // namespace

extern "C" {

sim_mem_window* sim_mem_window_create(uint64_t phys, uint32_t size) noexcept {
  auto w = std::make_unique<Window>();
  w->phys = phys;
  w->bytes.assign(size, 0);
  if (uk_mmio_window_add(phys, size, &kOps, w.get()) != 0) return nullptr;
  return w.release();
}

void sim_mem_window_destroy(sim_mem_window* w) noexcept {
  if (!w) return;
  // Unregistered before the delete, because the registration holds w as its context.
  uk_mmio_window_remove(w->phys);
  delete w;
}

int sim_mem_window_allow(sim_mem_window* w, uint32_t offset, uint32_t size) noexcept {
  std::lock_guard lk(w->mu);
  // bus_read and bus_write rely on this bound; their copies have no other check against the size
  // of bytes.
  if (size == 0 || !inside(offset, size, w->bytes.size())) return -kEINVAL;
  w->allowed.push_back({offset, size});
  return 0;
}

int sim_mem_window_fill(sim_mem_window* w, uint32_t offset, const void* data, uint32_t n) noexcept {
  std::lock_guard lk(w->mu);
  if (!inside(offset, n, w->bytes.size())) return -kEINVAL;
  if (n) std::memcpy(w->bytes.data() + offset, data, n);
  return 0;
}

int sim_mem_window_peek(sim_mem_window* w, uint32_t offset, void* out, uint32_t n) noexcept {
  std::lock_guard lk(w->mu);
  if (!inside(offset, n, w->bytes.size())) return -kEINVAL;
  if (n) std::memcpy(out, w->bytes.data() + offset, n);
  return 0;
}

size_t sim_mem_window_accesses(sim_mem_window* w, sim_mem_access* out, size_t max) noexcept {
  std::lock_guard lk(w->mu);
  const size_t n = std::min(max, w->record.size());
  if (n) std::memcpy(out, w->record.data(), n * sizeof(*out));
  // Can exceed the records copied: after 70,000 accesses this gives 70,000, though only 65,536
  // were kept.
  return w->accesses;
}

void sim_mem_window_clear_record(sim_mem_window* w) noexcept {
  std::lock_guard lk(w->mu);
  w->record.clear();
  w->accesses = 0;
}

}  // extern "C"

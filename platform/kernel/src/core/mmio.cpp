// MMIO: the board models register windows at physical addresses; ioremap
// hands out an address range that faults on direct access, so every access
// goes through readl/writel (or the memcpy_*io helpers) to the model.
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "core.h"
#include "uk_harness.h"

namespace uk {
namespace {

// Models device registers behind fake virtual addresses. Tests add windows keyed by physical base,
// uk_ioremap reserves an inaccessible address range tied to part of a window, and each
// uk_mmio_read or uk_mmio_write goes through resolve, which turns the virtual address into a
// window and an offset. The access then goes to the window's ops, or to its byte array when it has
// none. Both maps share g_mu: accesses look up under a shared lock, while adding, removing,
// mapping and unmapping take it exclusively.
struct Window {
  uint64_t size;
  const uk_mmio_ops* ops;
  void* ctx;
  std::vector<uint8_t> memory;  // plain windows
};

struct Mapping {
  uintptr_t start;
  size_t size;
  // The size asked for bounds the accesses; this page-rounded length is what munmap must be given.
  size_t reserved;
  uint64_t phys;
  std::string module;
};

std::shared_mutex g_mu;
std::map<uint64_t, Window> g_windows;       // by physical base
std::map<uintptr_t, Mapping> g_mappings;    // by virtual start

// Window holding [phys, phys + size), or end().
std::map<uint64_t, Window>::iterator find_window(uint64_t phys, uint64_t size) {
  // upper_bound finds the first window based above phys, so the one before it is the only
  // candidate, given that windows never overlap.
  auto it = g_windows.upper_bound(phys);
  if (it == g_windows.begin()) return g_windows.end();
  --it;
  // Comparing what is left of the window avoids computing phys + size, which could wrap. With a
  // window at 0x1000 of size 0x100, a request for 0x20 bytes at 0x10f0 has only 0x10 left and
  // fails.
  if (phys - it->first >= it->second.size || size > it->second.size - (phys - it->first))
    return g_windows.end();
  return it;
}

// A null window means the address did not resolve and has already been reported.
struct Access {
  Window* window = nullptr;
  uint64_t offset = 0;
};

Access resolve(const volatile void* addr, int width, const char* what) {
  const auto a = reinterpret_cast<uintptr_t>(addr);
  std::shared_lock lk(g_mu);
  auto m = g_mappings.upper_bound(a);
  if (m != g_mappings.begin()) {
    --m;
    // The whole access must fit: a 4-byte read at offset 8 of a 10-byte mapping has 2 bytes left
    // and is refused.
    if (a - m->second.start < m->second.size && static_cast<size_t>(width) <= m->second.size - (a - m->second.start)) {
      // The window is looked up anew on each access because it can be removed while a mapping of
      // it still exists.
      auto w = find_window(m->second.phys, 1);
      // With a window at 0x1000 and a mapping of 0x1040, an access 4 bytes into the mapping gets
      // offset 0x44.
      if (w != g_windows.end())
        return {&w->second, m->second.phys - w->first + (a - m->second.start)};
    }
  }
  lk.unlock();
  report(format("BUG: unable to handle MMIO %s of %d bytes at %p: not inside an ioremap'ed window",
                what, width, const_cast<const void*>(addr)));
  return {};
}

const bool g_registered = [] {
  add_leftover_check([](const std::string& module, std::vector<std::string>& out) {
    std::unique_lock lk(g_mu);
    take_owned(g_mappings, module, out, [](const auto& m) {
      munmap(reinterpret_cast<void*>(m.second.start), m.second.reserved);
      return format("ioremap of %#llx (%zu bytes) never unmapped",
                    static_cast<unsigned long long>(m.second.phys), m.second.size);
    });
  });
  return true;
}();

}  // namespace
}  // namespace uk

using namespace uk;

extern "C" {

void* uk_ioremap(unsigned long long phys, uk_size_t size, const void* caller) {
  if (size == 0) return nullptr;
  std::string module = module_of(caller);
  std::unique_lock lk(g_mu);
  if (find_window(phys, size) == g_windows.end()) return nullptr;
  // Rounds up to whole 4096-byte pages: 10 becomes 4096 and 4097 becomes 8192.
  const size_t reserved = (size + 4095) & ~size_t{4095};
  void* va = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (va == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(va);
  g_mappings[start] = {start, size, reserved, phys, std::move(module)};
  return va;
}

void uk_iounmap(volatile void* addr) {
  const auto a = reinterpret_cast<uintptr_t>(addr);
  std::unique_lock lk(g_mu);
  // Only the exact start address matches; a pointer into the middle of a mapping is reported and
  // nothing is unmapped.
  auto it = g_mappings.find(a);
  if (it == g_mappings.end()) {
    lk.unlock();
    report(format("iounmap of %p, which ioremap did not return", const_cast<void*>(addr)));
    return;
  }
  munmap(reinterpret_cast<void*>(it->second.start), it->second.reserved);
  g_mappings.erase(it);
}

unsigned long long uk_mmio_read(const volatile void* addr, int width) {
  Access acc = resolve(addr, width, "read");
  // A refused read yields all ones, after resolve has filed the report.
  if (!acc.window) return ~0ULL;
  if (acc.window->ops) return acc.window->ops->read(acc.window->ctx, acc.offset, width);
  // Cleared first because the copy fills only width bytes and the rest must read as zero.
  uint64_t v = 0;
  std::memcpy(&v, acc.window->memory.data() + acc.offset, width);
  return v;
}

void uk_mmio_write(volatile void* addr, unsigned long long value, int width) {
  Access acc = resolve(addr, width, "write");
  if (!acc.window) return;
  if (acc.window->ops) {
    acc.window->ops->write(acc.window->ctx, acc.offset, value, width);
    return;
  }
  std::memcpy(acc.window->memory.data() + acc.offset, &value, width);
}

int uk_mmio_window_add(uint64_t phys, uint64_t size, const struct uk_mmio_ops* ops, void* ctx) noexcept {
  std::unique_lock lk(g_mu);
  for (const auto& [base, w] : g_windows) {
    // The ranges are half-open, so neighbours may touch: beside a window at 0x1000 of size 0x100,
    // a new one at 0x1100 is accepted and one at 0x10ff is refused.
    if (phys < base + w.size && base < phys + size) return -17;  // EEXIST
  }
  Window w{size, ops, ctx, {}};
  if (!ops) w.memory.assign(size, 0);
  g_windows.emplace(phys, std::move(w));
  return 0;
}

void uk_mmio_window_remove(uint64_t phys) noexcept {
  std::unique_lock lk(g_mu);
  g_windows.erase(phys);
}

size_t uk_mmio_mappings(void) noexcept {
  std::shared_lock lk(g_mu);
  return g_mappings.size();
}

}  // extern "C"

// Kernel memory: every allocation is recorded with the code that made it,
// so a module's leftovers are reported when it unloads; the nth allocation
// can be made to fail; blocking allocations check the context.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "../uk_net_abi.h"
#include "core.h"
#include "uk_harness.h"

namespace uk {
namespace {

struct Allocation {
  size_t size;
  const void* caller;
  std::string module;
};

std::mutex g_mu;
std::unordered_map<const void*, Allocation> g_live;
std::atomic<unsigned long> g_calls{0};
std::atomic<unsigned long> g_fail_at{0};  // absolute call number that fails, 0 = none
std::atomic<unsigned long> g_fail_from{0};  // every call from this absolute number fails, 0 = none
constexpr uintptr_t kZeroSizePtr = 16;
constexpr size_t kMaxSize = size_t{1} << 22;

const bool g_registered = [] {
  add_leftover_check([](const std::string& module, std::vector<std::string>& out) {
    std::vector<void*> leaked;
    {
      std::lock_guard lk(g_mu);
      take_owned(g_live, module, out, [&](const auto& a) {
        leaked.push_back(const_cast<void*>(a.first));
        return format("memory leak: %zu bytes at %p allocated from %s", a.second.size, a.first,
                      describe_code(a.second.caller).c_str());
      });
    }
    // The module is gone, and with it every pointer it kept: free the
    // memory so the process stays clean (a stale user elsewhere shows up
    // under AddressSanitizer).
    for (void* p : leaked) std::free(p);
  });
  return true;
}();

}  // namespace
}  // namespace uk

using namespace uk;

extern "C" {

void* uk_alloc(uk_size_t size, int flags, const void* caller) {
  if ((flags & UK_ALLOC_MAY_SLEEP) && !may_sleep())
    might_sleep_at(describe_code(caller), "an allocation that may sleep (GFP_KERNEL)");
  const unsigned long n = g_calls.fetch_add(1) + 1;
  const unsigned long fail = g_fail_at.load();
  if (fail && n == fail) {
    g_fail_at.store(0);
    return nullptr;
  }
  const unsigned long from = g_fail_from.load();
  if (from && n >= from) return nullptr;
  if (size == 0) return reinterpret_cast<void*>(kZeroSizePtr);
  if (size > kMaxSize) return nullptr;
  void* p = std::malloc(size);
  if (!p) return nullptr;
  // Fresh objects hold a poison pattern, so reading before writing shows.
  std::memset(p, (flags & UK_ALLOC_ZERO) ? 0 : 0x5a, size);
  std::string module = (flags & UK_ALLOC_TRACK) ? module_of(caller) : std::string();
  std::lock_guard lk(g_mu);
  g_live[p] = {size, caller, std::move(module)};
  return p;
}

void uk_free(const void* p, const void* caller) {
  if (reinterpret_cast<uintptr_t>(p) <= kZeroSizePtr) return;
  size_t size;
  {
    std::lock_guard lk(g_mu);
    auto it = g_live.find(p);
    if (it == g_live.end()) {
      report(format("kfree of %p, which is not allocated (double free or a bad pointer), from %s",
                    p, module_of(caller).c_str()));
      return;
    }
    size = it->second.size;
    g_live.erase(it);
  }
  uk_watch_check(p, size, "a freed block");
  std::memset(const_cast<void*>(p), 0x6b, size);
  std::free(const_cast<void*>(p));
}

uk_size_t uk_alloc_size(const void* p) {
  std::lock_guard lk(g_mu);
  auto it = g_live.find(p);
  return it == g_live.end() ? 0 : it->second.size;
}

void* uk_internal_alloc(uk_size_t size) { return std::calloc(1, size ? size : 1); }
void uk_internal_free(void* p) { std::free(p); }

void uk_fail_alloc_nth(unsigned long nth) noexcept {
  g_fail_at.store(nth ? g_calls.load() + nth : 0);
}

void uk_fail_alloc_from(unsigned long nth) noexcept {
  g_fail_from.store(nth ? g_calls.load() + nth : 0);
}

unsigned long uk_alloc_calls(void) noexcept { return g_calls.load(); }

size_t uk_alloc_outstanding(void) noexcept {
  std::lock_guard lk(g_mu);
  return g_live.size();
}

}  // extern "C"

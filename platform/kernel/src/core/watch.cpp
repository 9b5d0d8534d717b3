// Watched byte patterns: a test names bytes (a key) that must not outlive
// their use; freed blocks and a module's data at unload are searched for them.
#include "watch.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "../uk_net_abi.h"
#include "core.h"
#include "uk_net_harness.h"

namespace uk {
namespace {

std::mutex g_mu;
std::vector<std::vector<unsigned char>> g_patterns;
std::atomic<bool> g_any{false};

// A plain byte search: a module's data is read whole, redzones between its
// variables included, so the address sanitizer must not watch it.
__attribute__((no_sanitize("address"))) bool holds(const unsigned char* p, size_t n,
                                                   const std::vector<unsigned char>& pat) {
  const unsigned char* want = pat.data();
  const size_t m = pat.size();
  if (m == 0 || n < m) return false;
  for (size_t i = 0; i + m <= n; ++i) {
    size_t k = 0;
    while (k < m && p[i + k] == want[k]) ++k;
    if (k == m) return true;
  }
  return false;
}

}  // namespace

void watch_scan_ranges(const std::vector<std::pair<uintptr_t, uintptr_t>>& ranges,
                       std::vector<std::string>& out) {
  if (!g_any.load()) return;
  std::lock_guard lk(g_mu);
  for (const auto& [start, end] : ranges)
    for (const auto& pat : g_patterns)
      if (holds(reinterpret_cast<const unsigned char*>(start), end - start, pat))
        out.push_back(format("a watched pattern (%zu bytes) is still in the module's data",
                             pat.size()));
}

}  // namespace uk

using namespace uk;

extern "C" {

void uk_watch_check(const void* p, uk_size_t n, const char* what) {
  if (!g_any.load() || !p) return;
  std::lock_guard lk(g_mu);
  for (const auto& pat : g_patterns)
    if (holds(static_cast<const unsigned char*>(p), n, pat))
      report(format("a watched pattern (%zu bytes) outlived its use: still in %s", pat.size(),
                    what));
}

void uk_watch_pattern(const void* bytes, size_t len) noexcept {
  if (!bytes || !len) return;
  std::lock_guard lk(g_mu);
  const auto* b = static_cast<const unsigned char*>(bytes);
  g_patterns.emplace_back(b, b + len);
  g_any.store(true);
}

void uk_watch_clear(void) noexcept {
  std::lock_guard lk(g_mu);
  g_patterns.clear();
  g_any.store(false);
}

}  // extern "C"

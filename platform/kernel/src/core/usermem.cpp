// User memory: the test process's own memory, except the first page,
// unmapped pages and the ranges a test marks as unmapped, where user copies
// fault.
#include <sys/mman.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "core.h"
#include "uk_harness.h"

namespace {
std::mutex g_mu;
std::map<uintptr_t, uintptr_t> g_poisoned;  // start -> end

// Bytes from a that lie in mapped pages (an unmapped page faults).
uk_size_t mapped_prefix(uintptr_t a, uk_size_t n) {
  constexpr uintptr_t kPage = 4096;
  uintptr_t page = a & ~(kPage - 1);
  const uintptr_t end = a + n;
  while (page < end) {
    unsigned char vec = 0;
    if (mincore(reinterpret_cast<void*>(page), kPage, &vec) != 0 && errno == ENOMEM)
      return page > a ? page - a : 0;
    page += kPage;
  }
  return n;
}

}  // namespace

extern "C" {

uk_size_t uk_user_accessible(const void* p, uk_size_t n) {
  const auto a = reinterpret_cast<uintptr_t>(p);
  if (a < 4096) return 0;
  uk_size_t ok = mapped_prefix(a, n);
  std::lock_guard lk(g_mu);
  for (const auto& [s, e] : g_poisoned) {
    if (s < a + n && e > a) ok = std::min<uk_size_t>(ok, s > a ? s - a : 0);
  }
  return ok;
}

void uk_user_poison(const void* p, size_t n) noexcept {
  const auto a = reinterpret_cast<uintptr_t>(p);
  std::lock_guard lk(g_mu);
  g_poisoned[a] = a + n;
}

void uk_user_unpoison_all(void) noexcept {
  std::lock_guard lk(g_mu);
  g_poisoned.clear();
}

// Harness entries served by the kernel-API layer, entered from process context.
void uk_panic(const char* msg) noexcept { ukk_panic(msg); }

void uk_reboot(unsigned long code) noexcept {
  ukk_reboot(code);
  uk::check_balanced("reboot notifiers", 0, 0);
}

int uk_mtd_count(void) noexcept { return ukk_mtd_count(); }

int uk_mtd_info(int index, char* name, size_t name_size, uint64_t* size, uint32_t* erasesize) noexcept {
  unsigned long long s = 0;
  unsigned int e = 0;
  const int r = ukk_mtd_info(index, name, name_size, &s, &e);
  if (size) *size = s;
  if (erasesize) *erasesize = e;
  return r;
}

int uk_mtd_read(int index, uint64_t from, size_t len, size_t* retlen, void* buf) noexcept {
  return ukk_mtd_read(index, from, len, retlen, static_cast<unsigned char*>(buf));
}

int uk_mtd_write(int index, uint64_t to, size_t len, size_t* retlen, const void* buf) noexcept {
  return ukk_mtd_write(index, to, len, retlen, static_cast<const unsigned char*>(buf));
}

int uk_mtd_erase(int index, uint64_t addr, uint64_t len, uint64_t* fail_addr) noexcept {
  unsigned long long f = 0;
  const int r = ukk_mtd_erase(index, addr, len, &f);
  if (fail_addr) *fail_addr = f;
  return r;
}

long uk_mtdchar_write(int index, uint64_t pos, const void* buf, size_t len, unsigned int max_calls) noexcept {
  return ukk_mtdchar_write(index, pos, static_cast<const unsigned char*>(buf), len, max_calls);
}

}  // extern "C"

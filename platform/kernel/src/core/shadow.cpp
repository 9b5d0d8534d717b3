// Host memory that kernel code must not touch: in the AddressSanitizer
// builds (the asan and fuzz trees) poisoned bytes stop the first access with
// the sanitizer's report; elsewhere poisoning does nothing.  The raw copy
// and comparison see poisoned bytes too, for the stand-in's own checks of
// them (a redzone's pattern, a snapshot of shared data).
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstring>

#include "core.h"

namespace {

#if __has_feature(address_sanitizer) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool words(const volatile void* a, const volatile void* b) {
  return !((reinterpret_cast<uintptr_t>(a) | reinterpret_cast<uintptr_t>(b)) & 7);
}

// Volatile accesses: the compiler may not turn the loops into calls of
// memcpy or memcmp, which the sanitizer checks.
__attribute__((no_sanitize_address)) void copy_unchecked(void* to, const void* from, uk_size_t n) {
  uk_size_t i = 0;
  if (words(to, from)) {
    auto* d = static_cast<volatile uint64_t*>(to);
    auto* s = static_cast<const volatile uint64_t*>(from);
    for (; i + 8 <= n; i += 8) d[i / 8] = s[i / 8];
  }
  auto* d = static_cast<volatile unsigned char*>(to);
  auto* s = static_cast<const volatile unsigned char*>(from);
  for (; i < n; ++i) d[i] = s[i];
}

__attribute__((no_sanitize_address)) bool same_unchecked(const void* a, const void* b,
                                                         uk_size_t n) {
  uk_size_t i = 0;
  if (words(a, b)) {
    auto* x = static_cast<const volatile uint64_t*>(a);
    auto* y = static_cast<const volatile uint64_t*>(b);
    for (; i + 8 <= n; i += 8)
      if (x[i / 8] != y[i / 8]) return false;
  }
  auto* x = static_cast<const volatile unsigned char*>(a);
  auto* y = static_cast<const volatile unsigned char*>(b);
  for (; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

}  // namespace

extern "C" {

void uk_mem_poison(const void* p, uk_size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }

void uk_mem_unpoison(const void* p, uk_size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }

void uk_mem_copy_raw(void* to, const void* from, uk_size_t n) {
  if (kSanitized)
    copy_unchecked(to, from, n);
  else
    std::memcpy(to, from, n);
}

int uk_mem_same_raw(const void* a, const void* b, uk_size_t n) {
  return kSanitized ? same_unchecked(a, b, n) : std::memcmp(a, b, n) == 0;
}

}  // extern "C"

// Bounded string copies.
#include "safestr.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// Sizes above this are taken for negative numbers gone unsigned.
constexpr size_t kMaxSize = SIZE_MAX >> 1;

// Two half-open ranges intersect when each starts before the other ends. The addresses are
// compared as integers because the pointers may belong to unrelated objects.
bool overlaps(const char* a, size_t a_len, const char* b, size_t b_len) {
  auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y + b_len && y < x + a_len;
}

}  // namespace

extern "C" int strncpy_s(char* dest, size_t destsz, const char* src, size_t count) noexcept {
  if (!dest || destsz == 0 || destsz > kMaxSize) return EINVAL;
  if (!src || count > kMaxSize) {
    dest[0] = '\0';
    return EINVAL;
  }
  // The scan stops at destsz, so n == destsz means there is no room for the terminator: "abcd"
  // into 4 bytes gives n = 4 and ERANGE.
  size_t n = strnlen(src, count < destsz ? count : destsz);
  if (n >= destsz) {
    dest[0] = '\0';
    return ERANGE;
  }
  if (overlaps(dest, destsz, src, n + 1)) {
    dest[0] = '\0';
    return EINVAL;
  }
  std::memcpy(dest, src, n);
  dest[n] = '\0';
  return 0;
}

extern "C" int __strncpy_to_buf(size_t size, char* buf, const char* src, size_t length) noexcept {
  if (!buf || !src || size == 0 || size > kMaxSize) return -1;
  size_t limit = length < size - 1 ? length : size - 1;
  // The length is returned as an int, so it must not exceed INT_MAX.
  if (limit > INT_MAX) limit = INT_MAX;
  size_t n = strnlen(src, limit);
  // Unlike strncpy_s, this copy accepts overlapping buffers, hence memmove.
  std::memmove(buf, src, n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

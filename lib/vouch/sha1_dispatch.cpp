// Chooses the SHA-1 compression variant for this CPU.
#include "sha1_compress.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vouch {

namespace {

#if defined(__x86_64__)
// The SHA extensions (CPUID leaf 7, EBX bit 29) and SSE4.1 (leaf 1, ECX bit
// 19), asked of the CPU itself: not every compiler's builtin knows "sha".
bool has_sha_extensions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_SHA) != 0;
}
#endif

}  // namespace

Sha1Compress sha1_compress() {
#if defined(__x86_64__)
  if (has_sha_extensions()) return sha1_compress_shani;
#endif
  return sha1_compress_portable;
}

}  // namespace vouch

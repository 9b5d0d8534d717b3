// Chooses the SHA-1 compression variant for this CPU.
#include "sha1_compress.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vouch {
namespace {

// The SHA extensions and SSE4.1, asked of the CPU directly: not every
// compiler's __builtin_cpu_supports knows the SHA feature.
bool has_sha_extensions() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_SHA) != 0;
#else
  return false;
#endif
}

}  // namespace

Sha1Compress sha1_compress() {
  return has_sha_extensions() ? sha1_compress_shani : sha1_compress_portable;
}

}  // namespace vouch

// Chooses the SHA-512 compression variant for this CPU.
#include "sha512_compress.h"

namespace vouch {

Sha512Compress sha512_compress() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) return sha512_compress_avx2;
#endif
  return sha512_compress_portable;
}

}  // namespace vouch

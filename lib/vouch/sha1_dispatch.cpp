// Chooses the SHA-1 compression variant for this CPU.
#include "sha1_compress.h"

namespace vouch {

Sha1Compress sha1_compress() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1")) return sha1_compress_shani;
#endif
  return sha1_compress_portable;
}

}  // namespace vouch

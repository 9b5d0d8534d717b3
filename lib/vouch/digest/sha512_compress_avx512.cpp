// SHA-512 compression for x86-64 CPUs with AVX-512VL (and AVX2, BMI2): the
// same vector schedule as the AVX2 variant, with each lane rotated by one
// vprorq instead of two shifts and an or, which is where the AVX2 schedule
// spends its time.  This file is compiled with -mavx2 -mbmi2 -mavx512f
// -mavx512vl and only called after a CPU check.
#include <immintrin.h>

namespace {
template <int N>
inline __m256i vrotr(__m256i x) {
  return _mm256_ror_epi64(x, N);
}
}  // namespace

#define VOUCH_SHA512_VECTOR_VARIANT sha512_compress_avx512
#include "sha512_compress_vector.h"

// SHA-512 compression for x86-64 CPUs with AVX2 and BMI2: the vector
// schedule rotates each lane with two shifts and an or; the scalar rounds
// use rorx.  This file is compiled with -mavx2 -mbmi2 and only called after
// a CPU check.
#include <immintrin.h>

namespace {
template <int N>
inline __m256i vrotr(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
}
}  // namespace

#define VOUCH_SHA512_VECTOR_VARIANT sha512_compress_avx2
#include "sha512_compress_vector.h"

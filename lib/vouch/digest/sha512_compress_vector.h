// SHA-512 compression with the message schedule computed four words at a
// time in 256-bit vector registers while the scalar rounds run on the words
// already scheduled.  Included by the AVX2 and the AVX-512VL variants, each
// compiled with its own target flags (internal linkage on purpose): the
// including file defines vrotr<N>(x), the 64-bit lane rotate its CPU has,
// and VOUCH_SHA512_VECTOR_VARIANT, the name of the variant it makes.
#pragma once

#include <immintrin.h>

#include "sha512_compress.h"
#include "sha512_rounds.h"

namespace {

inline __m256i vsigma0(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(vrotr<1>(x), vrotr<8>(x)), _mm256_srli_epi64(x, 7));
}
inline __m256i vsigma1(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(vrotr<19>(x), vrotr<61>(x)), _mm256_srli_epi64(x, 6));
}

// Words i+1..i+4 from the registers holding words i..i+3 and i+4..i+7.
inline __m256i shift_one_word(__m256i lo, __m256i hi) {
  __m256i mid = _mm256_permute2x128_si256(lo, hi, 0x21);
  return _mm256_alignr_epi8(mid, lo, 8);
}

// Next four schedule words W[t..t+3] from W[t-16..t-1] held in x0..x3.
inline __m256i schedule_four(__m256i x0, __m256i x1, __m256i x2, __m256i x3) {
  __m256i partial = _mm256_add_epi64(
      _mm256_add_epi64(x0, vsigma0(shift_one_word(x0, x1))), shift_one_word(x2, x3));
  // W[t], W[t+1] need sigma1 of W[t-2], W[t-1] (the top half of x3).
  __m256i low = _mm256_add_epi64(
      partial, vsigma1(_mm256_permute2x128_si256(x3, x3, 0x81)));  // high lane zeroed
  // W[t+2], W[t+3] need sigma1 of the two words just made.
  __m256i high = vsigma1(_mm256_permute2x128_si256(low, low, 0x08));  // low lane zeroed
  return _mm256_add_epi64(low, high);
}

}  // namespace

namespace vouch {

void VOUCH_SHA512_VECTOR_VARIANT(std::uint64_t state[8], const unsigned char* blocks,
                                 std::size_t count) {
  const __m256i byte_swap = _mm256_setr_epi8(
      7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
      7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  alignas(32) std::uint64_t wk[80];
  for (; count > 0; --count, blocks += 128) {
    __m256i x[4];
    for (int i = 0; i < 4; ++i) {
      x[i] = _mm256_shuffle_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + 32 * i)), byte_swap);
      _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 4 * i),
                         _mm256_add_epi64(x[i], _mm256_loadu_si256(
                                                    reinterpret_cast<const __m256i*>(kSha512K + 4 * i))));
    }
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint64_t ab0 = 0, ab1 = b ^ c;

#define WK_READ(i) (wk[(i)])
    for (int t = 0; t < 64; t += 8) {
      // Schedule the words 16 rounds ahead of the rounds below.
      for (int s = 0; s < 2; ++s) {
        __m256i next = schedule_four(x[0], x[1], x[2], x[3]);
        x[0] = x[1]; x[1] = x[2]; x[2] = x[3]; x[3] = next;
        _mm256_store_si256(reinterpret_cast<__m256i*>(wk + t + 16 + 4 * s),
                           _mm256_add_epi64(next, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                      kSha512K + t + 16 + 4 * s))));
      }
      VOUCH_SHA512_EIGHT_ROUNDS(t, WK_READ);
    }
    VOUCH_SHA512_EIGHT_ROUNDS(64, WK_READ);
    VOUCH_SHA512_EIGHT_ROUNDS(72, WK_READ);
#undef WK_READ

    add_to_state(state, a, b, c, d, e, f, g, h);
  }
}

}  // namespace vouch

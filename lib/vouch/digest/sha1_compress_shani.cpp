// SHA-1 compression with the x86 SHA extensions.  The four working variables
// A..D live in one register (A in the top lane), E and the message words in
// others.  Each step runs four rounds: sha1rnds4 takes the next four schedule
// words with E added to the first, and sha1nexte derives that E (A of four
// rounds before, rotated by 30).  The schedule is built four words at a time
// in a ring of four registers: sha1msg1, an XOR and sha1msg2 each add one of
// the terms W[t-16] ^ W[t-14], W[t-8] and W[t-3] as soon as the group they
// need exists.
#include <immintrin.h>

#include <utility>

#include "sha1_compress.h"

namespace vouch {
namespace {

struct Lanes {
  __m128i abcd, abcd_before;  // the variables now, and four rounds before
  __m128i msg[4];             // schedule groups, group j in msg[j % 4]
};

// Rounds 4J to 4J + 3, then the schedule work this step's group allows.
template <int J>
__attribute__((target("sha,sse4.1"))) inline void step(Lanes& l, __m128i e0) {
  __m128i wk =
      J == 0 ? _mm_add_epi32(e0, l.msg[0]) : _mm_sha1nexte_epu32(l.abcd_before, l.msg[J % 4]);
  l.abcd_before = l.abcd;
  l.abcd = _mm_sha1rnds4_epu32(l.abcd, wk, J / 5);
  if constexpr (J >= 3 && J <= 18)  // finishes group J + 1
    l.msg[(J + 1) % 4] = _mm_sha1msg2_epu32(l.msg[(J + 1) % 4], l.msg[J % 4]);
  if constexpr (J >= 2 && J <= 17)  // adds W[t-8] to group J + 2
    l.msg[(J + 2) % 4] = _mm_xor_si128(l.msg[(J + 2) % 4], l.msg[J % 4]);
  if constexpr (J >= 1 && J <= 16)  // starts group J + 3
    l.msg[(J + 3) % 4] = _mm_sha1msg1_epu32(l.msg[(J + 3) % 4], l.msg[J % 4]);
}

template <std::size_t... J>
__attribute__((target("sha,sse4.1"))) inline void steps(Lanes& l, __m128i e0,
                                                        std::index_sequence<J...>) {
  (step<J>(l, e0), ...);
}

}  // namespace

__attribute__((target("sha,sse4.1"))) void sha1_compress_shani(std::uint32_t state[5],
                                                               const unsigned char* blocks,
                                                               std::size_t count) {
  // Big-endian words, first word in the top lane.
  const __m128i order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; --count, blocks += 64) {
    Lanes l;
    l.abcd = abcd;
    l.abcd_before = abcd;
    for (int i = 0; i < 4; ++i)
      l.msg[i] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), order);
    steps(l, e, std::make_index_sequence<20>{});
    e = _mm_sha1nexte_epu32(l.abcd_before, e);
    abcd = _mm_add_epi32(l.abcd, abcd);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

}  // namespace vouch

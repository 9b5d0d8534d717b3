// SHA-512 compression in plain C++: fully unrolled rounds over a rolling
// 16-word message schedule.
#include "sha512_compress.h"
#include "sha512_rounds.h"

namespace vouch {

void sha512_compress_portable(std::uint64_t state[8], const unsigned char* blocks,
                              std::size_t count) {
  for (; count > 0; --count, blocks += 128) {
    std::uint64_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_be64(blocks + 8 * i);
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint64_t ab0 = 0, ab1 = b ^ c;

#define WK_LOAD(i) (w[(i)] + kSha512K[(i)])
    VOUCH_SHA512_EIGHT_ROUNDS(0, WK_LOAD);
    VOUCH_SHA512_EIGHT_ROUNDS(8, WK_LOAD);
#undef WK_LOAD
    for (int t = 16; t < 80; t += 16) {
      // W[t] replaces W[t-16] in the same slot; evaluated in round order.
#define WK_NEXT(i)                                                          \
  (w[(i) & 15] += small_sigma1(w[((i) - 2) & 15]) + w[((i) - 7) & 15] +     \
                  small_sigma0(w[((i) - 15) & 15]),                         \
   w[(i) & 15] + kSha512K[t + (i)])
      VOUCH_SHA512_EIGHT_ROUNDS(0, WK_NEXT);
      VOUCH_SHA512_EIGHT_ROUNDS(8, WK_NEXT);
#undef WK_NEXT
    }

    add_to_state(state, a, b, c, d, e, f, g, h);
  }
}

}  // namespace vouch

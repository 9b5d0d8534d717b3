// SHA-1 compression in plain C++: eighty rounds unrolled, the message
// schedule kept as a rolling window of sixteen words, and the five working
// variables renamed from round to round instead of moved.
#include <utility>

#include "sha1_compress.h"

namespace vouch {
namespace {

constexpr std::uint32_t kK[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

inline std::uint32_t rotl(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t load_be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Round T: E takes the new value, B is rotated; the caller passes the
// variables in the order of the round, so no value moves.
template <int T>
[[gnu::always_inline]] inline void round(std::uint32_t a, std::uint32_t& b, std::uint32_t c,
                                         std::uint32_t d, std::uint32_t& e, std::uint32_t w[16]) {
  std::uint32_t x;
  if constexpr (T < 16) {
    x = w[T];
  } else {
    x = rotl(w[(T + 13) & 15] ^ w[(T + 8) & 15] ^ w[(T + 2) & 15] ^ w[T & 15], 1);
    w[T & 15] = x;
  }
  std::uint32_t f;
  if constexpr (T < 20)
    f = d ^ (b & (c ^ d));  // choose
  else if constexpr (T < 40 || T >= 60)
    f = b ^ c ^ d;  // parity
  else
    f = (b & c) | (d & (b | c));  // majority
  e += rotl(a, 5) + f + kK[T / 20] + x;
  b = rotl(b, 30);
}

// Rounds 5G to 5G + 4: after five rounds every variable is back in its place.
template <int G>
[[gnu::always_inline]] inline void five_rounds(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                               std::uint32_t& d, std::uint32_t& e,
                                               std::uint32_t w[16]) {
  round<5 * G + 0>(a, b, c, d, e, w);
  round<5 * G + 1>(e, a, b, c, d, w);
  round<5 * G + 2>(d, e, a, b, c, w);
  round<5 * G + 3>(c, d, e, a, b, w);
  round<5 * G + 4>(b, c, d, e, a, w);
}

template <std::size_t... G>
[[gnu::always_inline]] inline void all_rounds(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                              std::uint32_t& d, std::uint32_t& e,
                                              std::uint32_t w[16], std::index_sequence<G...>) {
  (five_rounds<G>(a, b, c, d, e, w), ...);
}

}  // namespace

void sha1_compress_portable(std::uint32_t state[5], const unsigned char* blocks,
                            std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = load_be32(blocks + 4 * t);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    all_rounds(a, b, c, d, e, w, std::make_index_sequence<16>{});
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

}  // namespace vouch

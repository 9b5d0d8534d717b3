// MD5 (RFC 1321) over a caller-owned context.  The final step clears the
// whole context.
#include <cstdint>
#include <cstring>
#include <utility>

#include "vouch.h"

namespace {

constexpr std::uint32_t kMd5Initial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
// T[i] = floor(2^32 * |sin(i + 1)|).
constexpr std::uint32_t kMd5T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// Left rotations of each round, four per round.
constexpr unsigned kMd5Shift[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr unsigned kBlockSize = 64;
// The last eight bytes of the final block hold the message length in bits, so padding stops at 64
// - 8 = 56.
constexpr unsigned kLengthFieldOffset = 56;

// N must lie between 1 and 31, as a shift by 32 would be undefined. The table above keeps it
// between 4 and 23.
inline std::uint32_t rotl(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Step I of 64: the caller passes A..D in the order of the step, so the
// variables are renamed from step to step instead of moved.
template <unsigned I>
[[gnu::always_inline]] inline void step(std::uint32_t& a, std::uint32_t b, std::uint32_t c,
                                        std::uint32_t d, const std::uint32_t x[16]) {
  constexpr unsigned round = I / 16;
  // The order in which each round reads the message words. Step 17 is in round 1 and reads word (5
  // * 17 + 1) % 16 = 6. Both values are compile-time constants, so the choice costs nothing at run
  // time.
  constexpr unsigned k = round == 0   ? I
                         : round == 1 ? (5 * I + 1) % 16
                         : round == 2 ? (3 * I + 5) % 16
                                      : (7 * I) % 16;
  // The message word and the constant do not wait for B, C and D.
  std::uint32_t sum = a + x[k] + kMd5T[I];
  if constexpr (round == 0) {
    // Takes the bit of C where B has a one and the bit of D where it has a zero.
    sum += d ^ (b & (c ^ d));
  } else if constexpr (round == 1) {
    // (B and D) or (C and not D): the two halves never share a bit, so
    // they add, and the half without B can go in first.
    sum += c & ~d;
    // B is the value the step before has just produced, so the term that needs it goes in last.
    sum += b & d;
  } else if constexpr (round == 2) {
    sum += b ^ c ^ d;
  } else {
    sum += c ^ (b | ~d);
  }
  a = b + rotl(sum, kMd5Shift[round][I % 4]);
}

template <unsigned G>
[[gnu::always_inline]] inline void four_steps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                              std::uint32_t& d, const std::uint32_t x[16]) {
  // Each step writes its first argument, and the next step takes that variable as its B. After
  // four steps the names are back in their first order, so groups can follow one another
  // unchanged.
  step<4 * G + 0>(a, b, c, d, x);
  step<4 * G + 1>(d, a, b, c, x);
  step<4 * G + 2>(c, d, a, b, x);
  step<4 * G + 3>(b, c, d, a, x);
}

template <std::size_t... G>
[[gnu::always_inline]] inline void all_steps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                             std::uint32_t& d, const std::uint32_t x[16],
                                             std::index_sequence<G...>) {
  (four_steps<G>(a, b, c, d, x), ...);
}

// Reads COUNT * 64 bytes; a count of zero leaves the state as it is.
void transform(std::uint32_t state[4], const unsigned char* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += kBlockSize) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
      const unsigned char* p = blocks + 4 * i;
      // Assembled byte by byte as little-endian, so neither the alignment of the input nor the
      // host's byte order matters.
      x[i] =
          p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    }
    // The steps work on copies because the old state is added back in after the 64th.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    all_steps(a, b, c, d, x, std::make_index_sequence<16>{});
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }
}

}  // namespace

// The buffer is left unset: a zero count makes cs_MD5Update start filling it at offset 0.
extern "C" void cs_MD5Init(CsMD5Context* context) noexcept {
  std::memcpy(context->state, kMd5Initial, sizeof kMd5Initial);
  context->count[0] = 0;
  context->count[1] = 0;
}

extern "C" void cs_MD5Update(CsMD5Context* context, const void* data,
                             std::uint32_t length) noexcept {
  // Comes before any use of DATA, which may therefore be null when the length is zero.
  if (length == 0) return;
  auto in = static_cast<const unsigned char*>(data);
  // The fill of the buffer is not stored but derived from the bit count, so it must be read before
  // the count moves on. After 70 bytes the count is 560, and 560 / 8 % 64 = 6.
  unsigned index = (context->count[0] >> 3) % kBlockSize;
  // Joined to 64 bits so that a carry out of the low word reaches the high one.
  std::uint64_t bits =
      (std::uint64_t{context->count[1]} << 32 | context->count[0]) + std::uint64_t{length} * 8;
  context->count[0] = static_cast<std::uint32_t>(bits);
  context->count[1] = static_cast<std::uint32_t>(bits >> 32);
  if (index > 0) {
    unsigned take = kBlockSize - index;
    if (take > length) take = length;
    std::memcpy(context->buffer + index, in, take);
    in += take;
    length -= take;
    // The block is still partial and stays buffered. With 60 bytes held and 10 coming in, 4
    // complete the block and 6 go on below.
    if (index + take < kBlockSize) return;
    transform(context->state, context->buffer, 1);
  }
  // Whole blocks straight from the caller's buffer.
  std::uint32_t whole = length / kBlockSize;
  transform(context->state, in, whole);
  in += std::size_t{whole} * kBlockSize;
  length -= whole * kBlockSize;
  if (length > 0) std::memcpy(context->buffer, in, length);
}

extern "C" void cs_MD5Final(unsigned char* digest, CsMD5Context* context) noexcept {
  unsigned char length_field[8];
  // Taken before the padding goes in, because cs_MD5Update counts padding as message bytes too.
  for (int i = 0; i < 8; ++i)
    length_field[i] = static_cast<unsigned char>(context->count[i / 4] >> (8 * (i % 4)));
  unsigned index = (context->count[0] >> 3) % kBlockSize;
  // Between 1 and 64 bytes, at least one since the 0x80 mark is required: 55 buffered bytes need
  // 1, and 56 need 64 and spill into another block.
  unsigned pad = index < kLengthFieldOffset ? kLengthFieldOffset - index
                                            : kBlockSize + kLengthFieldOffset - index;
  static constexpr unsigned char kPadding[kBlockSize] = {0x80};
  cs_MD5Update(context, kPadding, pad);
  // Fills the block to exactly 64 bytes, which makes cs_MD5Update run the last transform.
  cs_MD5Update(context, length_field, sizeof length_field);
  for (int i = 0; i < 16; ++i)
    digest[i] = static_cast<unsigned char>(context->state[i / 4] >> (8 * (i % 4)));
  // The zeroed state is not a valid start, so cs_MD5Init must run before the context is used
  // again.
  std::memset(context, 0, sizeof *context);
}

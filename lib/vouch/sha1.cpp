// SHA-1 (FIPS 180-4) over a caller-owned context with result codes: a missing
// argument gives 1, input after the result poisons the context with 3, and a
// message of 2^64 bits or more poisons it with 1.
#include <cstdint>
#include <cstring>

#include "vouch.h"

namespace {

// Hashes a message piece by piece in a context that the caller keeps between calls. cs_SHA1Reset
// must come first; cs_SHA1Input then gathers bytes in a 64-byte block and compresses each full
// block into the five state words, and cs_SHA1Result pads, compresses what is left and writes the
// 20-byte digest. An overlong message or input after the result is recorded in corrupted, which
// makes cs_SHA1Result fail until the next reset.
enum Sha1Result : int { kSuccess = 0, kNull = 1, kTooLong = 1, kStateError = 3 };

constexpr std::uint32_t kSha1Initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                           0xC3D2E1F0};
constexpr std::uint32_t kSha1K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
constexpr int kBlockSize = 64;
constexpr int kLengthFieldOffset = 56;

inline std::uint32_t rotl(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

void process_block(CsSHA1Context* ctx) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    const unsigned char* p = ctx->message_block + 4 * t;
    w[t] = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = ctx->intermediate_hash[0], b = ctx->intermediate_hash[1],
                c = ctx->intermediate_hash[2], d = ctx->intermediate_hash[3],
                e = ctx->intermediate_hash[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f;
    if (t < 20) f = (b & c) | (~b & d);
    else if (t < 40) f = b ^ c ^ d;
    else if (t < 60) f = (b & c) | (b & d) | (c & d);
    else f = b ^ c ^ d;
    // t / 20 picks the constant for the same four ranges of rounds as the choice of f above.
    std::uint32_t temp = rotl(a, 5) + f + e + w[t] + kSha1K[t / 20];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  ctx->intermediate_hash[0] += a;
  ctx->intermediate_hash[1] += b;
  ctx->intermediate_hash[2] += c;
  ctx->intermediate_hash[3] += d;
  ctx->intermediate_hash[4] += e;
  ctx->block_index = 0;
}

// cs_SHA1Input compresses a block as soon as it is full, so block_index is at most 63 here and the
// 0x80 byte fits.
void pad_and_finish(CsSHA1Context* ctx) {
  int i = ctx->block_index;
  ctx->message_block[i++] = 0x80;
  // 55 leftover bytes give i = 56 and the length still fits; 56 give i = 57, so this block is
  // closed with zeros and the length goes into another.
  if (i > kLengthFieldOffset) {
    std::memset(ctx->message_block + i, 0, kBlockSize - i);
    process_block(ctx);
    i = 0;
  }
  std::memset(ctx->message_block + i, 0, kLengthFieldOffset - i);
  std::uint32_t words[2] = {ctx->length_high, ctx->length_low};
  for (int k = 0; k < 8; ++k)
    ctx->message_block[kLengthFieldOffset + k] =
        static_cast<unsigned char>(words[k / 4] >> (24 - 8 * (k % 4)));
  process_block(ctx);
  // The message is no longer needed once the digest exists.
  std::memset(ctx->message_block, 0, sizeof ctx->message_block);
  ctx->length_low = 0;
  ctx->length_high = 0;
  ctx->computed = 1;
}

}  // namespace

extern "C" int cs_SHA1Reset(CsSHA1Context* context) noexcept {
  if (context == nullptr) return kNull;
  std::memcpy(context->intermediate_hash, kSha1Initial, sizeof kSha1Initial);
  context->length_low = 0;
  context->length_high = 0;
  context->block_index = 0;
  context->computed = 0;
  context->corrupted = 0;
  return kSuccess;
}

extern "C" int cs_SHA1Input(CsSHA1Context* context, const void* data,
                            std::uint32_t length) noexcept {
  // An empty input succeeds before the other checks, even with a null context or after the result.
  if (length == 0) return kSuccess;
  if (context == nullptr || data == nullptr) return kNull;
  if (context->computed) {
    context->corrupted = kStateError;
    return kStateError;
  }
  if (context->corrupted) return context->corrupted;
  auto in = static_cast<const unsigned char*>(data);
  while (length > 0) {
    // Fills the block at most: with 60 bytes held and 10 given, it takes 4, compresses, then takes
    // 6.
    std::uint32_t take = kBlockSize - context->block_index;
    if (take > length) take = length;
    // The bit length is one 64-bit count kept as two words.
    std::uint64_t bits = (std::uint64_t{context->length_high} << 32) | context->length_low;
    // Comparing with the room left avoids a sum that could wrap round.
    if (std::uint64_t{take} * 8 > ~std::uint64_t{0} - bits) {
      context->corrupted = kTooLong;
      return kTooLong;
    }
    bits += std::uint64_t{take} * 8;
    context->length_low = static_cast<std::uint32_t>(bits);
    context->length_high = static_cast<std::uint32_t>(bits >> 32);
    std::memcpy(context->message_block + context->block_index, in, take);
    context->block_index = static_cast<std::int16_t>(context->block_index + take);
    in += take;
    length -= take;
    if (context->block_index == kBlockSize) process_block(context);
  }
  return kSuccess;
}

extern "C" int cs_SHA1Result(CsSHA1Context* context, unsigned char* digest) noexcept {
  if (context == nullptr || digest == nullptr) return kNull;
  if (context->corrupted) return context->corrupted;
  // Padding runs once, so a repeated call writes the same digest again.
  if (!context->computed) pad_and_finish(context);
  for (int i = 0; i < 20; ++i)
    digest[i] = static_cast<unsigned char>(context->intermediate_hash[i / 4] >> (24 - 8 * (i % 4)));
  return kSuccess;
}

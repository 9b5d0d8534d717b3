// SHA-1 (FIPS 180-4) over a caller-owned context with result codes: a missing
// argument gives 1, input after the result poisons the context with 3, and a
// message of 2^64 bits or more poisons it with 1.
#include <cstdint>
#include <cstring>

#include "sha1_compress.h"
#include "vouch.h"

namespace {

// Two causes share the value 1. Only the too long message is recorded in the context; a null
// argument leaves no mark.
enum Sha1Result : int { kSuccess = 0, kNull = 1, kTooLong = 1, kStateError = 3 };

constexpr std::uint32_t kSha1Initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                           0xC3D2E1F0};
constexpr std::uint32_t kBlockSize = 64;
constexpr std::uint32_t kLengthFieldOffset = 56;

vouch::Sha1Compress chosen_compress() {
  // sha1_compress is asked once, on first use, and the language makes this initialization
  // thread-safe.
  static const vouch::Sha1Compress chosen = vouch::sha1_compress();
  return chosen;
}

// Relies on at least one free byte in the block, which holds because sha1_input compresses a block
// as soon as it is full.
void pad_and_finish(CsSHA1Context* ctx, vouch::Sha1Compress compress) {
  std::uint32_t i = static_cast<std::uint32_t>(ctx->block_index);
  ctx->message_block[i++] = 0x80;
  // With 55 bytes held, the mark makes 56 and the length still fits. With 56 it makes 57, so this
  // block is closed and the length goes into a second one.
  if (i > kLengthFieldOffset) {
    std::memset(ctx->message_block + i, 0, kBlockSize - i);
    compress(ctx->intermediate_hash, ctx->message_block, 1);
    i = 0;
  }
  std::memset(ctx->message_block + i, 0, kLengthFieldOffset - i);
  // The high word goes first, as SHA-1 stores the length big-endian.
  std::uint32_t words[2] = {ctx->length_high, ctx->length_low};
  for (int k = 0; k < 8; ++k)
    ctx->message_block[kLengthFieldOffset + k] =
        static_cast<unsigned char>(words[k / 4] >> (24 - 8 * (k % 4)));
  compress(ctx->intermediate_hash, ctx->message_block, 1);
  ctx->block_index = 0;
  // The message is no longer needed once the digest exists.
  std::memset(ctx->message_block, 0, sizeof ctx->message_block);
  ctx->length_low = 0;
  ctx->length_high = 0;
  ctx->computed = 1;
}

}  // namespace

namespace vouch {

// Whole blocks are compressed straight from the caller's buffer; only a
// partial block passes through the context.
int sha1_input(CsSHA1Context* context, const void* data, std::uint32_t length,
               Sha1Compress compress) {
  // An empty input succeeds before anything is examined, even with null pointers or a poisoned
  // context.
  if (length == 0) return kSuccess;
  if (context == nullptr || data == nullptr) return kNull;
  if (context->computed) {
    // Kept in the context, so sha1_result also returns 3 from now on, although a digest had been
    // computed.
    context->corrupted = kStateError;
    return kStateError;
  }
  if (context->corrupted) return context->corrupted;
  // The bit length is one 64-bit count kept as two words.
  std::uint64_t bits = (std::uint64_t{context->length_high} << 32) | context->length_low;
  // Compares with the room left and not with the sum, which could wrap around.
  if (std::uint64_t{length} * 8 > ~std::uint64_t{0} - bits) {
    context->corrupted = kTooLong;
    return kTooLong;
  }
  bits += std::uint64_t{length} * 8;
  context->length_low = static_cast<std::uint32_t>(bits);
  context->length_high = static_cast<std::uint32_t>(bits >> 32);
  auto in = static_cast<const unsigned char*>(data);
  std::uint32_t fill = static_cast<std::uint32_t>(context->block_index);
  if (fill > 0) {
    std::uint32_t take = kBlockSize - fill;
    if (take > length) take = length;
    std::memcpy(context->message_block + fill, in, take);
    fill += take;
    in += take;
    length -= take;
    // Still partial, so nothing is compressed yet and only the fill is recorded.
    if (fill < kBlockSize) {
      context->block_index = static_cast<std::int16_t>(fill);
      return kSuccess;
    }
    compress(context->intermediate_hash, context->message_block, 1);
  }
  std::uint32_t whole = length / kBlockSize;
  if (whole > 0) {
    compress(context->intermediate_hash, in, whole);
    in += std::size_t{whole} * kBlockSize;
    length -= whole * kBlockSize;
  }
  // Fewer than 64 bytes remain, perhaps none. Storing that number also resets the fill after a
  // buffered block was completed above.
  std::memcpy(context->message_block, in, length);
  context->block_index = static_cast<std::int16_t>(length);
  return kSuccess;
}

int sha1_result(CsSHA1Context* context, unsigned char* digest, Sha1Compress compress) {
  if (context == nullptr || digest == nullptr) return kNull;
  if (context->corrupted) return context->corrupted;
  // Padding runs once. A repeated call skips it and writes the same digest from the kept hash.
  if (!context->computed) pad_and_finish(context, compress);
  for (int i = 0; i < 20; ++i)
    digest[i] = static_cast<unsigned char>(context->intermediate_hash[i / 4] >> (24 - 8 * (i % 4)));
  return kSuccess;
}

}  // namespace vouch

// The way out of the computed and corrupted states. The message block needs no clearing, since a
// fill of zero means it is written before it is read.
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
  return vouch::sha1_input(context, data, length, chosen_compress());
}

extern "C" int cs_SHA1Result(CsSHA1Context* context, unsigned char* digest) noexcept {
  return vouch::sha1_result(context, digest, chosen_compress());
}

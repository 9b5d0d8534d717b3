// SHA-512 over a caller-owned context.  Whole blocks are compressed straight
// from the caller's buffer; only a partial block passes through the context.
#include <cstdint>
#include <cstring>

#include "sha512_compress.h"
#include "vouch.h"

namespace {

// Hashes a message that may arrive in pieces. The context carries the running state, the count of
// message bits and fill, the number of bytes waiting in block. Init sets these three, update
// leaves fill below 128 on return, and final relies on that to have room for its padding byte. The
// exported functions add only the compression variant chosen for the CPU.
constexpr std::uint64_t kSha512Initial[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};
constexpr std::uint32_t kBlockSize = 128;
constexpr std::uint32_t kLengthFieldOffset = 112;  // 16-byte length ends the block

}  // namespace

extern "C" void SHA512Init(SHA512Context* context) noexcept {
  std::memcpy(context->state, kSha512Initial, sizeof kSha512Initial);
  context->bit_count = 0;
  context->fill = 0;
}

namespace vouch {

int sha512_update(SHA512Context* context, const void* data, std::uint32_t length,
                  Sha512Compress compress) {
  if (length == 0) return 0;
  auto in = static_cast<const unsigned char*>(data);
  // Widened before the multiplication: in 32 bits, length * 8 would wrap from 2^29 bytes on.
  context->bit_count += std::uint64_t{length} * 8;
  if (context->fill > 0) {
    std::uint32_t take = kBlockSize - context->fill;
    if (take > length) take = length;
    std::memcpy(context->block + context->fill, in, take);
    context->fill += take;
    in += take;
    length -= take;
    if (context->fill < kBlockSize) return 0;
    compress(context->state, context->block, 1);
    context->fill = 0;
  }
  std::uint32_t whole = length / kBlockSize;
  if (whole > 0) {
    compress(context->state, in, whole);
    in += std::size_t{whole} * kBlockSize;
    length -= whole * kBlockSize;
  }
  if (length > 0) {
    // fill is 0 here, so the remainder, at most 127 bytes, starts the block.
    std::memcpy(context->block, in, length);
    context->fill = length;
  }
  return 0;
}

void sha512_final(unsigned char* digest, SHA512Context* context, Sha512Compress compress) {
  std::uint32_t fill = context->fill;
  context->block[fill++] = 0x80;
  // With 111 bytes waiting, 0x80 brings fill to 112 and the length still fits; with 112 it becomes
  // 113 and needs an extra block.
  if (fill > kLengthFieldOffset) {
    std::memset(context->block + fill, 0, kBlockSize - fill);
    compress(context->state, context->block, 1);
    fill = 0;
  }
  std::memset(context->block + fill, 0, kBlockSize - fill);
  std::uint64_t bits = context->bit_count;
  // Big-endian into bytes 120 to 127; bytes 112 to 119 keep the zeros just written. A 3-byte
  // message stores 24 in byte 127.
  for (int i = 0; i < 8; ++i) context->block[kBlockSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  compress(context->state, context->block, 1);
  // The state is not reset, so a new message needs SHA512Init first.
  context->fill = 0;
  for (int i = 0; i < 8; ++i) {
    std::uint64_t h = context->state[i];
    for (int j = 0; j < 8; ++j) digest[8 * i + j] = static_cast<unsigned char>(h >> (56 - 8 * j));
  }
}

}  // namespace vouch

extern "C" int SHA512Update(SHA512Context* context, const void* data,
                            std::uint32_t length) noexcept {
  return vouch::sha512_update(context, data, length, vouch::sha512_compress());
}

extern "C" void SHA512Final(unsigned char* digest, SHA512Context* context) noexcept {
  vouch::sha512_final(digest, context, vouch::sha512_compress());
}

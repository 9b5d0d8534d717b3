// SHA-512 compression of whole 128-byte blocks (FIPS 180-4, section 6.4.2),
// its variants for this CPU, and the context steps over a chosen variant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vouch.h"

namespace vouch {

using Sha512Compress = void (*)(std::uint64_t state[8], const unsigned char* blocks,
                                std::size_t count);

// Plain C++; runs everywhere.
void sha512_compress_portable(std::uint64_t state[8], const unsigned char* blocks,
                              std::size_t count);
// x86-64 with AVX2 and BMI2: vector message schedule, rorx rounds.
void sha512_compress_avx2(std::uint64_t state[8], const unsigned char* blocks,
                          std::size_t count);
// x86-64 with AVX-512VL as well: the same schedule with one-instruction
// lane rotates.
void sha512_compress_avx512(std::uint64_t state[8], const unsigned char* blocks,
                            std::size_t count);

struct Sha512Variant {
  const char* name;
  Sha512Compress compress;
  bool (*runs_here)();
};

// Every variant built in, the portable one first, the fastest last.
std::span<const Sha512Variant> sha512_variants();

// The fastest variant this CPU runs, chosen once.
const Sha512Variant& sha512_chosen();
inline Sha512Compress sha512_compress() { return sha512_chosen().compress; }

// SHA512Update and SHA512Final over COMPRESS (the exported functions pass
// the chosen variant).
int sha512_update(SHA512Context* context, const void* data, std::uint32_t length,
                  Sha512Compress compress);
void sha512_final(unsigned char* digest, SHA512Context* context, Sha512Compress compress);

}  // namespace vouch

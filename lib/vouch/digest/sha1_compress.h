// SHA-1 compression of whole 64-byte blocks (FIPS 180-4, section 6.1.2), and
// the context steps over a chosen compression variant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vouch.h"

namespace vouch {

using Sha1Compress = void (*)(std::uint32_t state[5], const unsigned char* blocks,
                              std::size_t count);

// Plain C++, fully unrolled; runs everywhere.
void sha1_compress_portable(std::uint32_t state[5], const unsigned char* blocks, std::size_t count);
// x86-64 with the SHA extensions and SSE4.1.
void sha1_compress_shani(std::uint32_t state[5], const unsigned char* blocks, std::size_t count);

// The fastest variant this CPU runs, chosen once.
Sha1Compress sha1_compress();

// cs_SHA1Input and cs_SHA1Result over COMPRESS (the exported functions pass
// the chosen variant).
int sha1_input(CsSHA1Context* context, const void* data, std::uint32_t length,
               Sha1Compress compress);
int sha1_result(CsSHA1Context* context, unsigned char* digest, Sha1Compress compress);

}  // namespace vouch

// SHA-512 compression of whole 128-byte blocks (FIPS 180-4, section 6.4.2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vouch {

using Sha512Compress = void (*)(std::uint64_t state[8], const unsigned char* blocks,
                                std::size_t count);

// Plain C++; runs everywhere.
void sha512_compress_portable(std::uint64_t state[8], const unsigned char* blocks,
                              std::size_t count);
// x86-64 with AVX2 and BMI2: vector message schedule, rorx rounds.
void sha512_compress_avx2(std::uint64_t state[8], const unsigned char* blocks,
                          std::size_t count);

// The fastest variant this CPU runs, chosen once.
Sha512Compress sha512_compress();

}  // namespace vouch

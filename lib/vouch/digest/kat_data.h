// Known-answer data of the self tests.
#pragma once

#include <cstdint>

namespace vouch {

inline constexpr std::uint32_t kKatRsaExponent = 65537;

extern const unsigned char kKatSha512Abc[64];
extern const unsigned char kKatRsaModulus[256];
extern const unsigned char kKatRsaDigest[64];
extern const unsigned char kKatRsaSignature[256];

}  // namespace vouch

// What the verification drivers, the key search and the boot-up report
// share: the operation word's bits and the envelope's presence bits.
#pragma once

#include <cstdint>

#include "vouch.h"

namespace vouch {

// Operation word: whole values and bits.
inline constexpr unsigned kOperationTerminal = 16;  // output at the terminal
inline constexpr unsigned kOperationBootUp = 64;    // the file driver adds the boot-up report
inline constexpr unsigned kBootScenarioBits = 0x20 | 0x40;
inline constexpr unsigned kPackageHead = 0x100;
inline constexpr unsigned kHeaderSha1 = 0x400;

// Bit t-1 of an envelope's tag mask: tag t was seen.
constexpr std::uint32_t tag_bit(unsigned tag) { return 1u << (tag - 1); }
inline constexpr std::uint32_t kSignerNameBit = tag_bit(4);
inline constexpr std::uint32_t kCaSerialNumberBit = tag_bit(5);
inline constexpr std::uint32_t kDigestAlgorithmBit = tag_bit(7);
inline constexpr std::uint32_t kSignatureAlgorithmBit = tag_bit(8);
inline constexpr std::uint32_t kModulusSizeBit = tag_bit(9);
inline constexpr std::uint32_t kKeyTypeBit = tag_bit(10);
inline constexpr std::uint32_t kSecondSignatureBit = tag_bit(13);

// The signature a key must accept: the "SignedV2 Hash" when the envelope
// has one (always 256 bytes), else the "Signed Hash" with the envelope's
// signature length.
struct SignatureView {
  const unsigned char* bytes;
  std::int32_t length;
};
SignatureView signature_of(const code_sign_envelope& envelope);

}  // namespace vouch

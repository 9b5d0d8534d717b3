// How an envelope's fields read in the boot-up report and in the show
// commands: key kind, signer name parts, hash and signature names and key
// version.  Each text is formed into a caller's buffer; the debug lines
// about unexpected values name FUNCTION, the routine reporting them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vouch.h"

namespace vouch {

// The labels of the report and of the show commands (the report-label rows
// of the vocabulary).
enum ShowLabel : unsigned {
  kLabelVerifierInformation = 0,
  kLabelVerifierName = 1,
  kLabelVerifierVersion = 2,
  kLabelFileName = 3,
  kLabelImageType = 4,
  kLabelSignerInformation = 5,
  kLabelCommonName = 6,
  kLabelOrganizationUnit = 7,
  kLabelOrganizationName = 8,
  kLabelCertificateSerial = 9,
  kLabelHashAlgorithm = 10,
  kLabelSignatureAlgorithm = 11,
  kLabelKeyVersion = 12,
  kLabelPublicKeyNumber = 13,
  kLabelKeyType = 14,
  kLabelLdwmAlgorithm = 15,
  kLabelPublicKeyAlgorithm = 20,
  kLabelModulus = 21,
  kLabelExponent = 22,
  kLabelKeyRecordVersion = 23,
  kLabelProductName = 24,
  kLabelSha512 = 27,
  kLabelSha3_384 = 28,
  kLabelRsa = 29,
  kLabelLdwm = 30,
  kLabel2048 = 31,
  kLabel4096 = 32,
};
inline const char* label(ShowLabel n) { return code_sign_decode_show_msgs(n); }

inline constexpr const char* kNotPresentText = "Not present";
inline constexpr const char* kUnknownText = "Unknown";

// The key kind's name, "%s image type (0x%x)" above 3, or "Not present"
// when the key type field is absent.
void key_kind_text(bool present, std::uint8_t key_type, char* out, std::size_t size);
// The hash name of the digest algorithm field.
void hash_name_text(const code_sign_envelope& e, const char* function, char* out,
                    std::size_t size);
// The signature name of the signature algorithm and modulus size fields.
void signature_name_text(const code_sign_envelope& e, const char* function, char* out,
                         std::size_t size);
// The key version letter, or the unknown-version text; a line end follows.
void key_version_text(std::uint8_t key_version, char* out, std::size_t size);

// Cuts a signer name "KEY=common;KEY=unit;KEY=organization" in place (a
// writable copy), one part a call, skipping leading delimiters at each step
// as strtok does; the organization is the rest of the text.  A part that is
// not there is "Not present" after a debug line naming FUNCTION.
class SignerSplitter {
 public:
  SignerSplitter(char* copy, const char* function) : text_(copy), function_(function) {}
  // The common name, the unit, then the organization name.
  const char* next();

 private:
  char* text_;
  char* save_ = nullptr;
  const char* function_;
  unsigned step_ = 0;
};

}  // namespace vouch

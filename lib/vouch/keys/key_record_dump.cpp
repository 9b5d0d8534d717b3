// Diagnostic dumps of parsed key records on standard output.
#include <algorithm>
#include <cstdint>

#include "common/byte_order.h"
#include "common/word_dump.h"
#include "vouch.h"

namespace {

// Prints the fields of one parsed record as labelled lines between two rules. Both dump functions
// ignore a null record and share the heading, RSA key and product name helpers. They only read the
// record, so they can be called at any point after a parse.
constexpr const char* kRule = "\n##################################\n";
constexpr const char* kNotPresent = "Not present";
constexpr std::uint8_t kRsa = 1;

void heading() {
  cs_printf_trace("%s", kRule);
  cs_printf_trace("       KEY RECORD INFO\n");
}

// A null modulus still gets its size and label lines, with no words after them.
void rsa_key(std::uint32_t modulus_length, const unsigned char* modulus,
             std::uint32_t exponent_length, std::uint32_t exponent) {
  cs_printf_trace("Modulus size: %d\n", static_cast<int>(modulus_length));
  cs_printf_trace("Modulus:\n ");
  if (modulus) vouch::print_words(modulus, modulus_length, "%x");
  cs_printf_trace("Public Exponent size: (%d)\n", static_cast<int>(exponent_length));
  cs_printf_trace("Public Exponent: %x\n", exponent);
}

// Null is tested before the first character is read, so a missing name and an empty one both print
// as not present.
void product_name(const char* name) {
  cs_printf_trace("Product Name : %s\n", name && *name ? name : kNotPresent);
}

}  // namespace

// Lengths are used here as the record gives them, so the modulus and signature pointers, when set,
// must cover that many bytes.
extern "C" void dump_key_record_info(const code_sign_key_record* r) noexcept {
  if (!r) return;
  heading();
  cs_printf_trace("Key Type: 0x%x\n", r->key_type);
  cs_printf_trace("Key Signature Algorithm: 0x%x\n", r->sign_algo);
  cs_printf_trace("Key Info Length: %d\n", r->key_info_length);
  rsa_key(r->modulus_length, r->modulus, r->exponent_length, r->public_exponent);
  product_name(r->product_name);
  cs_printf_trace("Key Signature Size: %d\n", r->signature_length);
  cs_printf_trace("Key Signature: \n ");
  if (r->signature)
    vouch::print_words(r->signature, r->signature_length, "%x");
  else
    cs_printf_trace("%s", kNotPresent);
  cs_printf_trace("%s", kRule);
}

extern "C" void dump_key_record_info_v2(const code_sign_key_record_v2* r) noexcept {
  if (!r) return;
  // The lengths come from the caller's record: never past the fields.
  const std::uint32_t modulus_length = std::min<std::uint32_t>(r->modulus_length, sizeof r->modulus);
  const std::uint32_t signature_length =
      std::min<std::uint32_t>(r->signature_length, sizeof r->signature);
  heading();
  cs_printf_trace("Key ID: 0x%lx\n", static_cast<unsigned long>(r->key_id));
  // The parser keeps key usage as the two raw bytes of the record, high byte first, so it is
  // converted here: bytes 00 02 print as 0x2.
  cs_printf_trace("Key Usage: 0x%x\n", vouch::be16(r->key_usage));
  cs_printf_trace("Key Format: 0x%x\n", r->key_format);
  cs_printf_trace("Key Type: 0x%x\n", r->key_type);
  cs_printf_trace("Key Algorithm: 0x%x\n", r->key_algo);
  cs_printf_trace("Key Info Length: %d\n", r->key_info_length);
  // For other algorithms the parser stores no exponent, so the key bytes are printed alone under a
  // neutral label.
  if (r->key_algo == kRsa) {
    rsa_key(modulus_length, r->modulus, r->exponent_length, r->public_exponent);
  } else {
    cs_printf_trace("Public key size: %d \n", static_cast<int>(modulus_length));
    cs_printf_trace("Public Key Value: \n");
    vouch::print_words(r->modulus, modulus_length, "%x");
  }
  product_name(r->product_name);
  // A record without a signature has length 0 and gets no signature lines at all. With a nonzero
  // length, the first byte alone decides between the words and the not-present text.
  if (signature_length != 0) {
    cs_printf_trace("Key Signature Size: %d\n", static_cast<int>(signature_length));
    cs_printf_trace("Key Signature: \n ");
    if (r->signature[0] == 0)
      cs_printf_trace("%s \n", kNotPresent);
    else
      vouch::print_words(r->signature, signature_length, "%02x");
  }
  cs_printf_trace("%s", kRule);
}

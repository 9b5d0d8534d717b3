// The diagnostic dump of a parsed signature envelope.
#include "common/word_dump.h"
#include "vouch.h"

namespace {

// Prints a parsed envelope field by field through cs_printf_trace, changing nothing in it. Fields
// that were not copied appear as "Null", so a cleared or partly filled record can be dumped as
// well. The key ID and the second signature are printed only if tag_mask says their tags were met.
constexpr const char* kRule = "\n\t\t\t\t##################\n";
constexpr std::uint32_t kSecondSignatureBytes = 256;
// Tag t is bit t - 1 of tag_mask, so these must stay in step with the parser's tag numbers.
constexpr std::uint32_t kKeyIdSeen = 1u << 13;            // tag 14
constexpr std::uint32_t kSecondSignatureSeen = 1u << 12;  // tag 13

// Takes a void pointer so that text fields of different character types can be passed without a
// cast at each call.
const char* text_or_null(const void* text) {
  return text ? static_cast<const char*>(text) : "Null";
}

// The bytes as 32-bit big-endian words, each in "%x".
void print_words(const unsigned char* bytes, std::uint32_t length) {
  if (!bytes) {
    cs_printf_trace("Null");
    return;
  }
  vouch::print_words(bytes, length, "%x");
}

}  // namespace

extern "C" void cs_dump_envelope_content(const code_sign_envelope* e) noexcept {
  if (!e) return;
  cs_printf_trace("%s", kRule);
  cs_printf_trace("\t\t\t\tSignature Envelope\n");
  cs_printf_trace("\nVersion %d.%d", e->version[0], e->version[1]);
  cs_printf_trace("\nhdr_length %u", e->hdr_length);
  cs_printf_trace("\nsigner_id_len %d", e->signer_id_len);
  cs_printf_trace("\nsigner_name %s", text_or_null(e->signer_name));
  cs_printf_trace("\nca serial num len %d", e->ca_serial_num_len);
  cs_printf_trace("\nca_serial_num %s", text_or_null(e->ca_serial_num));
  cs_printf_trace("\nca_name %s", text_or_null(e->ca_name));
  cs_printf_trace("\ndigest_algo %d", e->digest_algo);
  cs_printf_trace("\nsign_algo %d", e->sign_algo);
  cs_printf_trace("\nmod_size %d", e->mod_size);
  cs_printf_trace("\nkey_type %d", e->key_type);
  cs_printf_trace("\nkey_version 0x%x", e->key_version);
  cs_printf_trace("\nsignature length %d", e->signature_length);
  cs_printf_trace("\nsignature TLV offset %d", e->signature_tlv_offset);
  cs_printf_trace("\nsignature ");
  print_words(e->signature, e->signature_length);
  // A zero key_id could be a real value or an absent field; the mask tells them apart.
  if (e->tag_mask & kKeyIdSeen) cs_printf_trace("\n key_id 0x%lx\n", e->key_id);
  if (e->tag_mask & kSecondSignatureSeen) {
    cs_printf_trace("\nSecond Signature TLV offset %d", e->second_signature_tlv_offset);
    cs_printf_trace("\nSecond Signature ");
    // A fixed length is enough, because the parser accepts a second signature of exactly 256 bytes
    // only.
    print_words(e->second_signature, kSecondSignatureBytes);
  }
  cs_printf_trace("%s", kRule);
}

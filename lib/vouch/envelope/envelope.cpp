// The signature envelope: parsing, validation and cleanup.
#include <cstring>

#include "common/byte_order.h"
#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "envelope_texts.h"
#include "tlv_area.h"
#include "vouch.h"

namespace {

using vouch::tlv::Bytes;

// Turns a tagged binary envelope into a code_sign_envelope record and checks that its values are
// ones a verification can use. The version and area length are read first; the shared TLV walker
// then goes through the area and calls back into EnvelopeFields, which stores numbers in the
// record and hangs copies of the variable-length values on it. Parsing alone leaves those copies
// to the caller even on failure, while the parse-and-verify entry also validates and releases them
// when anything fails. Both entries begin by clearing the record, so one still holding copies must
// be cleaned up before it is reused.
constexpr std::uint8_t kSupportedMajor = 1, kSupportedMinor = 1;
constexpr std::uint16_t kSignatureBytes = 256, kLongSignatureBytes = 512;
constexpr std::uint32_t kKeyIdBytes = 8;

// Tags that need code of their own; the single-byte tags 7 to 10 and 12 are handled through
// kByteFields instead. The numbers are part of the format, and the dump tests tag_mask bits
// derived from them, so tag 14 is bit 13.
enum Tag : std::uint8_t {
  kSignerName = 4,
  kCaSerialNumber = 5,
  kCaName = 6,
  kSignature = 11,
  kSecondSignature = 13,
  kKeyId = 14,
};

// One-byte fields, each of its own tag.
constexpr vouch::tlv::ByteField<code_sign_envelope> kByteFields[] = {
    {7, &code_sign_envelope::digest_algo}, {8, &code_sign_envelope::sign_algo},
    {9, &code_sign_envelope::mod_size},    {10, &code_sign_envelope::key_type},
    {12, &code_sign_envelope::key_version},
};

// Handed to the shared walker so that its trace lines carry the envelope's wording. parse also
// uses the parsed text directly, for the version and the area length, which it reads before the
// walk.
constexpr vouch::tlv::Texts kTexts = {
    "\nGot type %d",
    "\nSuccessfully parsed type %d, len = %d",
    "\nSigner ID length = %d",
    nullptr,
};

// Shared by both signature tags, so the trace shows the refused size and the tag it came with.
int invalid_signature_length(Bytes value, std::uint8_t tag) {
  cs_debug_print(vouch::kDebugErrors, vouch::text::kInvalidLength, static_cast<int>(value.size()),
                 tag);
  return vouch::kEnvelopeInvalidSignatureLength;
}

// Receives the walker's callbacks and writes into the caller's record, which it holds by reference
// and which must therefore outlive it. Values from the signer identity come through signer_field,
// those at the top level of the area through field; a return other than kOk reports a failure.
class EnvelopeFields final : public vouch::tlv::Fields {
 public:
  explicit EnvelopeFields(code_sign_envelope& envelope) : e_(envelope) {}

  void signer_identity_length(std::uint16_t length) override { e_.signer_id_len = length; }

  int signer_field(std::uint8_t tag, Bytes value) override {
    switch (tag) {
      case kSignerName:
        return copy(value, e_.signer_name, vouch::text::kNoMemorySignerName);
      case kCaSerialNumber:
        // Set before the copy, so the length is recorded even if the allocation then fails.
        e_.ca_serial_num_len = static_cast<std::uint16_t>(value.size());
        return copy(value, e_.ca_serial_num, "\nFailed to allocate memory for CA Serial Num");
      // Any tag other than 4 and 5 is stored as the CA name, so this must be called with the three
      // identity tags only.
      default:
        return copy(value, e_.ca_name, vouch::text::kNoMemoryCaName);
    }
  }

  int field(std::uint8_t tag, Bytes value, std::uint32_t offset) override {
    // A result here means the tag was one of the single-byte ones and is fully dealt with, whether
    // it was stored or refused. An empty result lets the switch look at the tag.
    if (auto rc = vouch::tlv::store_byte_field<code_sign_envelope>(kByteFields, e_, tag, value))
      return *rc;
    switch (tag) {
      case kSignerName:
      case kCaSerialNumber:
      case kCaName:
        return vouch::kOk;  // outside the signer identity: marked and skipped
      case kSignature:
        // The offset is noted before the size check, so it is set even when the signature is
        // refused.
        e_.signature_tlv_offset = offset;
        if (value.size() != kSignatureBytes && value.size() != kLongSignatureBytes)
          return invalid_signature_length(value, tag);
        return copy_signature(value, e_.signature, "\nFailed to allocate memory for signature");
      case kSecondSignature:
        e_.second_signature_tlv_offset = offset;
        if (value.size() != kSignatureBytes)
          return invalid_signature_length(value, tag);
        return copy_signature(value, e_.second_signature,
                              "\nFailed to allocate memory for Second signature");
      case kKeyId:
        // Both key ID lines go to standard output whatever the debug classes.
        if (value.size() != kKeyIdBytes) {
          cs_printf_trace(vouch::text::kInvalidLength, static_cast<int>(value.size()), tag);
          return vouch::kEnvelopeInvalidSignatureLength;
        }
        // The key ID is stored big-endian in the envelope; this yields it as a host integer. The
        // size test above guarantees the eight bytes it reads.
        e_.key_id = vouch::be64(value.data());
        cs_printf_trace("\nEnv KeyId after ntohll: 0x%lx\n", e_.key_id);
        return vouch::kOk;
      default:
        cs_debug_print(vouch::kDebugErrors, vouch::text::kSkippingUnknown, tag);
        return vouch::kOk;
    }
  }

 private:
  // A template because the record's fields have different pointer types. The pointer is taken by
  // reference so that copy_value can set the field itself; the copy then belongs to the record
  // until cs_cleanup_signature_envelope.
  template <class T>
  static int copy(Bytes value, T*& field, const char* no_memory) {
    return vouch::tlv::copy_value(value, vouch::kTagSignatureEnvelope, no_memory, field);
  }

  int copy_signature(Bytes value, unsigned char*& field, const char* no_memory) {
    const int rc = copy(value, field, no_memory);
    // Recorded only after a successful copy, so a failed allocation does not change the length.
    if (rc == vouch::kOk) e_.signature_length = static_cast<std::uint16_t>(value.size());
    return rc;
  }

  code_sign_envelope& e_;
};

// Returns the first error met and releases nothing itself: fields copied before a later one fails
// stay in e for the caller to clean up.
int parse(const unsigned char* start, std::uint32_t length, code_sign_envelope& e) {
  // Must precede every return below: cleanup after a failure then finds null pointers or real
  // copies, not whatever the caller's memory held.
  e = code_sign_envelope{};
  // Compared as signed, so a length of 0x80000000 or more counts as negative and is refused here
  // as well.
  if (static_cast<std::int32_t>(length) < 3) {
    cs_debug_print(vouch::kDebugErrors, "%s", vouch::text::kVersionMissing);
    return vouch::kEnvelopeVersionNotFound;
  }
  const Bytes envelope(start, length);
  if (int rc = vouch::tlv::read_version(envelope, vouch::kEnvelopeInvalidVersionLength, e.version))
    return rc;
  if (e.version[0] != kSupportedMajor || e.version[1] != kSupportedMinor) {
    cs_debug_print(vouch::kDebugErrors, "\nUnsupported version %d.%d, only %d.%d supported",
                   e.version[0], e.version[1], kSupportedMajor, kSupportedMinor);
    return vouch::kEnvelopeVersionUnsupported;
  }
  cs_debug_print(vouch::kDebugEnvelope, kTexts.parsed, 1, 2);

  std::uint32_t area_length = 0;
  if (int rc = vouch::tlv::read_area_length(envelope, area_length)) return rc;
  // The area has to fit in what follows its own offset. It may be shorter; bytes after it are
  // accepted but not walked, because the subspan below ends at area_length.
  if (area_length > length - vouch::tlv::kAreaOffset) {
    cs_debug_print(vouch::kDebugErrors, vouch::text::kInvalidHeaderLength, area_length);
    return vouch::kEnvelopeInvalidHeaderLength;
  }
  e.hdr_length = area_length;
  cs_debug_print(vouch::kDebugEnvelope, kTexts.parsed, 2, 4);
  cs_debug_print(vouch::kDebugEnvelope, "\nVersion, length check passed, hdr len = %u", area_length);

  EnvelopeFields fields(e);
  return vouch::tlv::walk_area(envelope.subspan(vouch::tlv::kAreaOffset, area_length), area_length,
                               fields, kTexts, e.tag_mask);
}

// The checks a verification needs beyond the format.
int validate(const code_sign_envelope& e) {
  constexpr std::uint8_t kSha512 = 0, kSha3_384 = 4, kRsa = 1, kModulus2048 = 0, kModulus4096 = 2;
  if (e.digest_algo != kSha512 && e.digest_algo != kSha3_384) {
    cs_debug_print(vouch::kDebugErrors, "\nInvalid digest algorithm %d, expecting %d or %d",
                   e.digest_algo, kSha512, kSha3_384);
    return vouch::kEnvelopeUnknownAlgorithm;
  }
  // Zero, which the field keeps from the clearing in parse when its tag is absent, is refused
  // here.
  if (e.sign_algo != kRsa) {
    cs_debug_print(vouch::kDebugErrors, "\nInvalid signature algorithm %d, expecting %d",
                   e.sign_algo, kRsa);
    return vouch::kEnvelopeUnknownAlgorithm;
  }
  if (e.mod_size != kModulus2048 && e.mod_size != kModulus4096) {
    cs_debug_print(vouch::kDebugErrors, "\nInvalid modulus size %d, expecting %d", e.mod_size,
                   kModulus2048);
    return vouch::kEnvelopeUnknownAlgorithm;
  }
  // The field handler has already refused other sizes, so what this catches is an envelope without
  // any signature, whose length is still 0.
  if (e.signature_length != kSignatureBytes && e.signature_length != kLongSignatureBytes) {
    cs_debug_print(vouch::kDebugErrors, "\nInvalid signature length %d, expecting %d or %d",
                   e.signature_length, kSignatureBytes, kLongSignatureBytes);
    return vouch::kEnvelopeInvalidSignatureLength;
  }
  if (e.key_type < 1 || e.key_type > 3) {
    cs_debug_print(vouch::kDebugErrors, "\nInvalid key type %d", e.key_type);
    return vouch::kEnvelopeInvalidKeyType;
  }
  // The version is a single ASCII capital, 0x41 to 0x5A, so an absent field, left at 0, fails too.
  if (e.key_version < 'A' || e.key_version > 'Z') {
    cs_debug_print(vouch::kDebugErrors, "\nInvalid env key version %x", e.key_version);
    return vouch::kEnvelopeInvalidKeyVersion;
  }
  return vouch::kOk;
}

void report_failure(int rc) {
  cs_debug_print(vouch::kDebugErrors, "\nError(%d) parsing the envelope(%s)", rc,
                 code_sign_decode_error_string(static_cast<unsigned>(rc)));
}

}  // namespace

// Checks the format only. A null argument returns before the record is touched; after any later
// failure the caller still has to call cs_cleanup_signature_envelope.
extern "C" int cs_parse_signature_envelope(const unsigned char* start, std::uint32_t length,
                                           code_sign_envelope* envelope) noexcept {
  cs_debug_print(vouch::kDebugEnvelope, vouch::text::kEnvelopeStart,
                 static_cast<const void*>(start), static_cast<int>(length),
                 static_cast<void*>(envelope));
  if (!start) {
    cs_debug_print(vouch::kDebugErrors, "%s", vouch::text::kNullStart);
    return vouch::kInvalidParameter;
  }
  if (!envelope) return vouch::kInvalidParameter;
  return parse(start, length, *envelope);
}

// On success the caller owns the record's copies and must clean it up. On failure with a non-null
// start they have already been released here. A null envelope also reaches the cleanup call, which
// ignores it.
extern "C" int cs_parse_and_verify_signature_envelope(const unsigned char* start,
                                                      std::uint32_t length,
                                                      code_sign_envelope* envelope) noexcept {
  int rc = cs_parse_signature_envelope(start, length, envelope);
  if (rc == vouch::kOk) {
    rc = validate(*envelope);
    if (rc == vouch::kOk) {
      cs_debug_print(vouch::kDebugEnvelope, "\nSuccessfully validated the envelope fields");
      return rc;
    }
  }
  // Without a start the record was not touched and holds nothing of ours.
  if (start) cs_cleanup_signature_envelope(envelope);
  report_failure(rc);
  return rc;
}

// Releases the five copies the field handler can make. A new pointer field in the record needs a
// line here, or its copy leaks on every failed verification.
extern "C" void cs_cleanup_signature_envelope(code_sign_envelope* envelope) noexcept {
  if (!envelope) return;
  vouch::tracked_release(envelope->signer_name);
  vouch::tracked_release(envelope->ca_serial_num);
  vouch::tracked_release(envelope->ca_name);
  vouch::tracked_release(envelope->signature);
  vouch::tracked_release(envelope->second_signature);
}

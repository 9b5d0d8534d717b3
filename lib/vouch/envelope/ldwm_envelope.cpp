// The LDWM envelope: the parameters of the boot loader's hash-based
// signature, in the signature envelope's layout.
#include "ldwm_envelope.h"

#include <algorithm>
#include <cstring>

#include "bootinfo/board_subtype.h"
#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "envelope_texts.h"
#include "tlv_area.h"

namespace {

using vouch::tlv::Bytes;

// Turns the bytes of an LDWM envelope into a code_sign_ldwm_envelope. parse_ldwm_envelope clears
// the record, reads the two fixed TLVs, applies the length rule of the version and board, then
// gives the area to tlv::walk_area, which calls back into LdwmFields to store the values. The
// order matters: the two fixed reads prove that the first 12 bytes exist, and the later
// subtractions of kAreaOffset rely on that. The stored names are allocated copies, which the
// caller gives back through cs_cleanup_ldwm_signature_envelope, also after a walk that failed
// halfway.
constexpr std::uint8_t kFixedAreaMajor = 128, kFreeAreaMajor = 129, kMinor = 1;
// Version 128.1 envelopes of boards whose subtype name begins with this
// prefix carry an area of exactly kFixedAreaLength bytes.
constexpr const char kFixedAreaBoard[] = "VELDMARK";
constexpr std::uint32_t kFixedAreaLength = 2390;
// Other boards keep this many bytes after a version 128.1 area.
constexpr std::uint64_t kTrailerBytes = 6;

enum Tag : std::uint8_t { kSignerName = 4, kCaSerialNumber = 5, kCaName = 6 };

// With tags 1 to 6 these rows make up the mask 0xFFF that walk_area requires, so an envelope
// lacking one of them is refused.
constexpr vouch::tlv::ByteField<code_sign_ldwm_envelope> kByteFields[] = {
    {7, &code_sign_ldwm_envelope::key_type},  {8, &code_sign_ldwm_envelope::ldwm_algo},
    {9, &code_sign_ldwm_envelope::ldwm_sig_type}, {10, &code_sign_ldwm_envelope::w_parm},
    {11, &code_sign_ldwm_envelope::mts_parm}, {12, &code_sign_ldwm_envelope::apath_parm},
};

// Listed in the member order of Texts. The last text is not null, so walk_signer_identity also
// prints a line after each signer sub-TLV.
constexpr vouch::tlv::Texts kTexts = {
    "Got type %d",
    "Successfully parsed type %d, len = %d",
    "Signer ID length = %d",
    " ... Successfully parsed type %d, len = %d",
};

class LdwmFields final : public vouch::tlv::Fields {
 public:
  explicit LdwmFields(code_sign_ldwm_envelope& envelope) : e_(envelope) {}

  void signer_identity_length(std::uint16_t length) override { e_.signer_id_len = length; }

  int signer_field(std::uint8_t tag, Bytes value) override {
    switch (tag) {
      case kSignerName:
        return copy(value, e_.signer_name, vouch::text::kNoMemorySignerName);
      case kCaSerialNumber: {
        // An 8-byte field ending in a zero byte: a longer value is cut.
        const std::size_t n = std::min(value.size(), sizeof e_.ca_serial_num);
        // The bytes 01 to 08 end up as 01 to 07 and a zero. An empty value copies nothing and
        // leaves the zeros set when the record was cleared.
        if (n) std::memcpy(e_.ca_serial_num, value.data(), n);
        e_.ca_serial_num[sizeof e_.ca_serial_num - 1] = 0;
        return vouch::kOk;
      }
      default:
        // Only tag 6 gets here, since the walker passes on just 4, 5 and 6. The length leaves out
        // the zero byte that copy_value appends.
        e_.ca_name_len = static_cast<std::uint16_t>(value.size());
        return copy(value, e_.ca_name, vouch::text::kNoMemoryCaName);
    }
  }

  int field(std::uint8_t tag, Bytes value, std::uint32_t) override {
    // The condition asks whether the table has a row for the tag, not whether the code is nonzero:
    // a stored byte gives 0 and returns here as well.
    if (auto rc =
            vouch::tlv::store_byte_field<code_sign_ldwm_envelope>(kByteFields, e_, tag, value))
      return *rc;
    // Sub-TLV tags outside the signer identity are marked and skipped.
    if (tag != kSignerName && tag != kCaSerialNumber && tag != kCaName)
      cs_debug_print(vouch::kDebugEnvelope, vouch::text::kSkippingUnknown, tag);
    return vouch::kOk;
  }

 private:
  template <class T>
  static int copy(Bytes value, T*& field, const char* no_memory) {
    return vouch::tlv::copy_value(value, vouch::kTagLdwmEnvelope, no_memory, field);
  }

  code_sign_ldwm_envelope& e_;
};

// The area length rule of each version; lengths in 64 bits.
bool area_length_allowed(const code_sign_ldwm_envelope& e, std::uint64_t length,
                         std::uint64_t area_length, const char* board_subtype) {
  // Needs length to be at least 12, or the subtraction wraps; read_area_length has checked this.
  const std::uint64_t room = length - vouch::tlv::kAreaOffset;
  if (e.version[0] == kFreeAreaMajor) return area_length <= room;
  // Compares the 8 characters of the prefix without its zero byte, so longer names that begin with
  // it match too. This rule does not look at room.
  if (std::strncmp(board_subtype, kFixedAreaBoard, sizeof kFixedAreaBoard - 1) == 0)
    return area_length == kFixedAreaLength;
  // With length 100, room is 88: version 128.1 allows an area of up to 82 bytes here, version
  // 129.1 up to 88.
  return area_length + kTrailerBytes <= room;
}

}  // namespace

namespace vouch {

int parse_ldwm_envelope(const unsigned char* start, std::uint32_t length,
                        code_sign_ldwm_envelope* envelope, const char* board_subtype) {
  cs_debug_print(kDebugEnvelope, text::kEnvelopeStart, static_cast<const void*>(start),
                 static_cast<int>(length), static_cast<void*>(envelope));
  if (!start) {
    cs_debug_print(kDebugErrors, "%s", text::kNullStart);
    return kInvalidParameter;
  }
  if (!envelope) return kInvalidParameter;
  // strncmp must not be given a null pointer.
  if (!board_subtype) board_subtype = "";
  code_sign_ldwm_envelope& e = *envelope;
  // Pointers already in the record are overwritten, not released, so a record in use must be
  // cleaned up before it is parsed into again.
  e = code_sign_ldwm_envelope{};
  // The signed view also refuses lengths above 0x7FFFFFFF.
  if (static_cast<std::int32_t>(length) < 3) {
    cs_debug_print(kDebugErrors, "%s", text::kVersionMissing);
    return kEnvelopeIncomplete;
  }
  const tlv::Bytes bytes(start, length);
  if (int rc = tlv::read_version(bytes, kEnvelopeInvalidLength, e.version)) return rc;
  if ((e.version[0] != kFixedAreaMajor && e.version[0] != kFreeAreaMajor) || e.version[1] != kMinor) {
    cs_debug_print(kDebugErrors, "\nUnsupported version %d.%d, only %d.%d and %d.%d supported",
                   e.version[0], e.version[1], kFixedAreaMajor, kMinor, kFreeAreaMajor, kMinor);
    return kEnvelopeVersionUnsupported;
  }
  std::uint32_t area_length = 0;
  if (int rc = tlv::read_area_length(bytes, area_length)) return rc;
  if (!area_length_allowed(e, length, area_length, board_subtype)) {
    cs_debug_print(kDebugErrors, text::kInvalidHeaderLength, area_length);
    return kEnvelopeInvalidLength;
  }
  // Keeps the claimed length, even where fewer bytes are present.
  e.hdr_length = area_length;
  // The fixed-size area of version 128.1 may claim more than the envelope
  // holds; the walk never reads past the envelope's LENGTH bytes.
  const std::uint32_t inside = std::min(area_length, length - tlv::kAreaOffset);
  LdwmFields fields(e);
  // walk_area gets both lengths: the span limits what is read, while area_length says where the
  // TLVs should end.
  return tlv::walk_area(bytes.subspan(tlv::kAreaOffset, inside), area_length, fields, kTexts,
                        e.tag_mask);
}

}  // namespace vouch

extern "C" int cs_parse_signature_ldwm_envelope(const unsigned char* start, std::uint32_t length,
                                                code_sign_ldwm_envelope* envelope) noexcept {
  const vouch::BoardSubtype board = vouch::read_board_subtype();
  return vouch::parse_ldwm_envelope(start, length, envelope, board.data());
}

extern "C" void cs_cleanup_ldwm_signature_envelope(code_sign_ldwm_envelope* envelope) noexcept {
  // Releases what the record points to; the record itself stays with the caller.
  if (!envelope) return;
  vouch::tracked_release(envelope->signer_name);
  vouch::tracked_release(envelope->ca_name);
}

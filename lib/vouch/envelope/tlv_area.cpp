// Reading the two fixed TLVs and walking the TLV area of an envelope.
#include "tlv_area.h"

#include "common/byte_order.h"
#include "common/error_texts.h"
#include "common/trace.h"
#include "envelope_texts.h"
#include "vouch.h"

namespace vouch::tlv {
namespace {

// Reads a TLV envelope in three calls that must come in order: read_version, read_area_length,
// then walk_area on the bytes from offset 12. The walk checks each TLV against the bytes left,
// hands its value to the format's Fields object and records its tag in a bit mask shared with
// walk_signer_identity. That mask finds duplicates during the walk and missing tags after it, and
// check_padding then examines the end. Each failure prints one line and returns its code at once,
// leaving values stored so far in place.
constexpr std::uint8_t kVersionTag = 1;
constexpr std::uint8_t kAreaLengthTag = 2;
constexpr std::uint8_t kSignerIdentityTag = 3;
constexpr std::uint8_t kFirstSignerTag = 4;  // then 5 and 6
constexpr int kSignerFields = 3;
constexpr std::uint8_t kPadByte = 0xEB;
constexpr std::uint32_t kTlvHeader = 3;      // tag and 16-bit length
constexpr std::uint32_t kVersionLength = 2;
constexpr std::uint32_t kAreaLengthLength = 4;
constexpr std::uint8_t kLastTrackedTag = 32;

// Bit of tag T in the mask: T - 1, and bit 31 for tag 0 (shared with tag 32).
constexpr std::uint32_t tag_bit(std::uint8_t tag) {
  // Tag 1 gives 0x1 and tag 12 gives 0x800. Tags above 32 must not come here, because the shift
  // would exceed the width of the mask.
  return tag == 0 ? 1u << 31 : 1u << (tag - 1);
}
constexpr std::uint32_t kHeaderTags = tag_bit(kVersionTag) | tag_bit(kAreaLengthTag);
constexpr std::uint32_t kSignerTags = tag_bit(4) | tag_bit(5) | tag_bit(6);
constexpr std::uint32_t kRequiredTags = 0xFFF;  // tags 1 to 12

// Returns the code it was given, so callers can print and return in one statement. A text without
// arguments goes through "%s" and is not read as a format.
int fail(int code, const char* format, auto... args) {
  if constexpr (sizeof...(args) == 0)
    cs_debug_print(kDebugErrors, "%s", format);
  else
    cs_debug_print(kDebugErrors, format, args...);
  return code;
}

// Walks the value of tag 3. Values of 5, 8 and 3 bytes need 3 * 3 + 16 = 25 bytes, and the
// identity must have exactly that length.
int walk_signer_identity(Bytes identity, Fields& fields, const Texts& texts, std::uint32_t& mask) {
  const auto length = static_cast<std::uint32_t>(identity.size());
  fields.signer_identity_length(static_cast<std::uint16_t>(length));
  cs_debug_print(kDebugEnvelope, texts.signer_id_length, static_cast<int>(length));
  std::uint32_t used = 0;
  for (int count = 0; count < kSignerFields && used < length; ++count) {
    const std::uint8_t expected = static_cast<std::uint8_t>(kFirstSignerTag + count);
    const std::uint8_t tag = identity[used];
    // One byte is enough to read the tag, so a wrong tag is reported before a header that is cut
    // short.
    if (tag != expected)
      return fail(kEnvelopeInvalidSignerTag, "\nExpecting type %d, got %d", expected, tag);
    if (length - used < kTlvHeader) return fail(kEnvelopeIncomplete, "\nTLV does not exist");
    mask |= tag_bit(tag);
    const std::uint32_t value_length = be16(&identity[used + 1]);
    // The check above leaves at least 3 bytes, so the subtraction cannot wrap.
    if (value_length > length - used - kTlvHeader)
      return fail(kEnvelopeInvalidSignerLength, text::kInvalidLength, static_cast<int>(value_length),
                  tag);
    if (int rc = fields.signer_field(tag, identity.subspan(used + kTlvHeader, value_length)))
      return rc;
    if (texts.signer_parsed)
      cs_debug_print(kDebugEnvelope, texts.signer_parsed, tag, static_cast<int>(value_length));
    used += kTlvHeader + value_length;
  }
  if ((mask & kSignerTags) != kSignerTags)
    return fail(kEnvelopeIncomplete, "\nMissing signer id fields, mask = 0x%x", mask);
  // Catches bytes left over after sub-TLV 6, where the loop stops by its count.
  if (used != length)
    return fail(kEnvelopeInvalidSignerLength, "\nInvalid signer id length %d, expecting %d",
                static_cast<int>(used), static_cast<int>(length));
  return kOk;
}

// After the TLVs: pad bytes 0xEB up to a multiple of 4.  S counts the bytes
// walked, a first pad byte included.
int check_padding(Bytes area, std::uint32_t area_length, std::uint32_t s) {
  constexpr const char* kPadCount = "\nIncorrect number of pad bytes";
  if (s % 4 == 0) return s == area_length ? kOk : fail(kEnvelopeInvalidPad, kPadCount);
  // If the TLVs end at 37, the pad byte found there makes s 38. Two more are due, at 38 and 39.
  const std::uint32_t pads = 4 - s % 4;
  // The walk never takes s past area.size(), so this cannot wrap. TLVs that fill the area to an
  // uneven end fail here, as no bytes are left for padding.
  if (area.size() - s < pads) return fail(kEnvelopeInvalidPad, kPadCount);
  for (std::uint32_t i = 0; i < pads; ++i)
    if (area[s + i] != kPadByte)
      return fail(kEnvelopeInvalidPad, "\nPad byte mismatch %x", area[s + i]);
  return kOk;
}

}  // namespace

int copy_value(Bytes value, AllocTag tag, const char* no_memory, unsigned char*& field) {
  // On failure the field holds null, not an older pointer. On success the record owns the copy.
  field = tracked_copy(value, tag);
  return field ? kOk : fail(kNoMemory, "%s", no_memory);
}

int copy_value(Bytes value, AllocTag tag, const char* no_memory, char*& field) {
  unsigned char* copy = nullptr;
  const int rc = copy_value(value, tag, no_memory, copy);
  field = reinterpret_cast<char*>(copy);
  return rc;
}

int byte_field_length(Bytes value, std::uint8_t tag) {
  return fail(kEnvelopeInvalidLength, text::kInvalidLength, static_cast<int>(value.size()), tag);
}

int read_version(Bytes envelope, int bad_length_code, std::uint8_t (&version)[2]) {
  if (envelope[0] != kVersionTag)
    return fail(kEnvelopeVersionNotFound, text::kInvalidTag, envelope[0], kVersionTag);
  const std::uint32_t length = be16(&envelope[1]);
  // The size test must come before bytes 3 and 4 are read, as the caller promises only 3 bytes.
  if (length != kVersionLength || envelope.size() < kTlvHeader + kVersionLength)
    return fail(bad_length_code, text::kInvalidLength, static_cast<int>(length), kVersionTag);
  version[0] = envelope[3];
  version[1] = envelope[4];
  return kOk;
}

int read_area_length(Bytes envelope, std::uint32_t& area_length) {
  // Offset 5. The tag is there, its length at 6 and 7, the value at 8 to 11, and the area starts
  // at 12.
  constexpr std::uint32_t kAt = kTlvHeader + kVersionLength;
  // Relies on read_version having succeeded: with fewer than 5 bytes the subtraction would wrap.
  if (envelope.size() - kAt <= 2)
    return fail(kEnvelopeIncomplete, "\nHDR len TLV does not exist");
  if (envelope[kAt] != kAreaLengthTag)
    return fail(kEnvelopeHeaderLengthNotFound, text::kInvalidTag, envelope[kAt], kAreaLengthTag);
  const std::uint32_t length = be16(&envelope[kAt + 1]);
  if (length != kAreaLengthLength || envelope.size() < kAreaOffset)
    return fail(kEnvelopeInvalidLength, text::kInvalidLength, static_cast<int>(length),
                kAreaLengthTag);
  area_length = be32(&envelope[kAt + kTlvHeader]);
  return kOk;
}

int walk_area(Bytes area, std::uint32_t area_length, Fields& fields, const Texts& texts,
              std::uint32_t& mask) {
  constexpr const char* kMissingFields = "\nMissing some envelope fields, bitfield = 0x%x";
  constexpr const char* kTlvMissing = "\nTLV does not exist";
  // Tags 1 and 2 were read before the area, so either of them inside it counts as a duplicate.
  mask = kHeaderTags;
  if (area_length == 0) return fail(kEnvelopeMissingFields, kMissingFields, mask);
  const auto inside = static_cast<std::uint32_t>(area.size());  // at most area_length
  std::uint32_t s = 0;
  while (s < area_length) {
    // Reached when the header claims more bytes than the envelope holds.
    if (s >= inside) return fail(kEnvelopeIncomplete, kTlvMissing);
    const std::uint8_t tag = area[s];
    cs_debug_print(kDebugEnvelope, texts.got_type, tag);
    // Must come before the header check below, because a pad byte may be one of the last two bytes
    // and has no length after it. Only this first one is counted in s.
    if (tag == kPadByte) {
      ++s;
      break;
    }
    if (inside - s < kTlvHeader) return fail(kEnvelopeIncomplete, kTlvMissing);
    // Tags above 32 have no bit, so they may repeat and are left to the format's field method.
    if (tag <= kLastTrackedTag) {
      if (mask & tag_bit(tag))
        return fail(kEnvelopeDuplicateTag, "\nType %d already visited", tag);
      mask |= tag_bit(tag);
    }
    const std::uint32_t remaining = inside - s - kTlvHeader;
    const std::uint32_t length = be16(&area[s + 1]);
    if (length > remaining)
      return fail(kEnvelopeInvalidLength, "\nInvalid length %d for type %d, remaining %d",
                  static_cast<int>(length), tag, static_cast<int>(remaining));
    const Bytes value = area.subspan(s + kTlvHeader, length);
    // The offset counts from the start of the envelope: the first TLV of the area reports 12.
    const int rc = tag == kSignerIdentityTag ? walk_signer_identity(value, fields, texts, mask)
                                             : fields.field(tag, value, kAreaOffset + s);
    if (rc != kOk) return rc;
    cs_debug_print(kDebugEnvelope, texts.parsed, tag, static_cast<int>(length));
    s += kTlvHeader + length;
  }
  // A walk that lacks only tag 9 ends with 0xEFF. This test precedes the padding check, so an area
  // with both troubles reports the missing fields.
  if ((mask & kRequiredTags) != kRequiredTags)
    return fail(kEnvelopeMissingFields, kMissingFields, mask);
  return check_padding(area, area_length, s);
}

}  // namespace vouch::tlv

// Version 2 key records (start tag 0xCE for a signed key, 0xBE for one
// without a signature): the parser and its cleanup.  The record is held
// wholly in the caller's structure; nothing is allocated.
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "common/error_texts.h"
#include "common/trace.h"
#include "key_record_frame.h"
#include "vouch.h"

namespace {

using vouch::keyrec::Text;
using vouch::keyrec::Tlv;

// Reads one version 2 record from a storage buffer into the caller's structure and moves the
// cursor on. parse finds a start tag, has check_frame test the frame, and lets walk_area pass each
// TLV to Fields::visit for storing. The tags seen are collected as bits and compared at the end
// with the set that the start tag requires. Order inside the record matters: the exponent is
// judged by the algorithm, key info length and modulus length stored before it.
constexpr std::uint8_t kSignedStart = 0xCE, kUnsignedStart = 0xBE;
constexpr std::uint32_t kKeyIdAt = 7;

// The area starts at 15 because the start tag, R, start magic and key id take 1 + 2 + 4 + 8 bytes.
// With R = 100 the end magic is at 115 and the record is 119 bytes long. After a wrong start magic
// the cursor moves 8 bytes, a distance that does not depend on R.
constexpr vouch::keyrec::Version kVersion2{
    .parser = nullptr,
    .area_start = 15,
    .pad_byte = 0xED,
    .bad_magic_step = 8,
    .revoked_code = vouch::kKeyRecordRevokedV2,
    .tag_name = code_sign_key_record_decode_name_v2,
    .size_read = {"pub_key_size = %d\n", false, vouch::kDebugVerbose},
    .revoked = {"\nThe key is marked to be revoked\n", false, vouch::kDebugVerbose},
    .bad_magic = {"\nThe key start magic is not valid", false, vouch::kDebugVerbose},
    .end_magic_found = {"\ncs validate magic: End Magic (0x%x) not found at the end of the key "
                        "record (%d)"},
    .no_end_magic = {"\nparse Key V2: Failed to find a valid end magic at offset: %d\n"},
    .walk_failed = {"\nparse cs v2: Error (%d) during key record parsing, hence break\n"},
    .pad_mismatch = {"\nparse cs v2: Pad byte mismatch 0x%x\n"},
    .long_length = {"\nparse cs v2: Invalid len (%d) for type (%s). key_rec_len: %d, "
                    "pub key size: %d  offset: %d\n"},
    .key_info_sum = {"\nparse cs v2: Invalid Key info length (%d), mod size (%d) + pub exp (%d) + "
                     "tlv is %d\n"},
    .exponent_length = {"\nparse cs v2: Invalid length %d for type %d, sizeof pub_exp field: 0x%x\n"},
};
constexpr const vouch::keyrec::Version& kV = kVersion2;

enum Tag : std::uint8_t {
  kEnvVersion = 1,
  kKeyUsage = 2,
  kStartTimestamp = 3,
  kEndTimestamp = 4,
  kKeyFormat = 5,
  kKeyPayload = 6,
  kSignedHash = 7,
  kKeyType = 17,
  kKeyAlgorithm = 18,
  kKeyInfo = 19,
  kModulus = 20,
  kExponent = 21,
  kKeyVersion = 22,
  kProductName = 23,
};
constexpr std::uint8_t kRsa = 1;
constexpr std::uint32_t kSignatureBytes = 256;
// One byte less than the field, so in a record cleared before parsing a zero byte always follows
// the modulus.
constexpr std::uint32_t kMaxModulus = sizeof code_sign_key_record_v2::modulus - 1;
constexpr std::uint32_t kMaxName = sizeof code_sign_key_record_v2::product_name - 1;
// Tag n is bit n - 1, as first_sight sets it: tags 1 to 6 give 0x3F, and tags 17 to 23 give 0x7F
// shifted left by 16.
constexpr std::uint32_t kUnsignedTags = 0x7F003F;  // tags 1 to 6 and 17 to 23
constexpr std::uint32_t kSignedTags = 0x7F007F;    // and tag 7

// Keeps the tags passed to first_sight within its 32 bits. Tags outside these ranges are skipped
// by visit, so they may repeat.
constexpr bool tracked(std::uint8_t tag) {
  return (tag >= kEnvVersion && tag <= kSignedHash) || (tag >= kKeyType && tag <= kProductName);
}

// Fields of a fixed length, stored as the record gives them.
struct FixedField {
  std::uint8_t tag;
  // Both the length the TLV must have and the number of bytes copied, so it must never exceed the
  // field that the function returns.
  std::uint32_t length;
  std::uint8_t* (*field)(code_sign_key_record_v2&);
};
constexpr FixedField kFixedFields[] = {
    {kEnvVersion, 2, [](code_sign_key_record_v2& r) { return r.env_version; }},
    {kKeyUsage, 2, [](code_sign_key_record_v2& r) { return r.key_usage; }},
    {kStartTimestamp, 8, [](code_sign_key_record_v2& r) { return r.start_timestamp; }},
    {kEndTimestamp, 8, [](code_sign_key_record_v2& r) { return r.end_timestamp; }},
    {kKeyFormat, 1, [](code_sign_key_record_v2& r) { return &r.key_format; }},
    {kKeyType, 1, [](code_sign_key_record_v2& r) { return &r.key_type; }},
    {kKeyAlgorithm, 1, [](code_sign_key_record_v2& r) { return &r.key_algo; }},
};

class Fields final : public vouch::keyrec::RecordFields {
 public:
  Fields(code_sign_key_record_v2& record, std::uint32_t r) : RecordFields(kV, r), rec_(record) {}

  // The duplicate test runs first, so a repeated tag fails before it can overwrite a stored field.
  // The fixed-length tags are then looked up in the table, and the switch takes the rest.
  int visit(const Tlv& t, Next& next) override {
    if (tracked(t.tag) && !first_sight(t.tag))
      return kV.fail(vouch::kKeyRecordDuplicateTag,
                     {"\nType %d already visited", false, vouch::kDebugVerbose}, t.tag);
    for (const FixedField& f : kFixedFields)
      if (f.tag == t.tag) return fixed(t, f);
    switch (t.tag) {
      case kKeyPayload:
        // Only the length is kept; the walk goes on with the first TLV inside, and those tags
        // arrive here as separate visits.
        rec_.key_payload_length = static_cast<std::uint16_t>(t.length);
        next = Next::kInto;
        return vouch::kOk;
      case kKeyInfo:
        rec_.key_info_length = static_cast<std::uint16_t>(t.length);
        next = Next::kInto;
        return vouch::kOk;
      case kSignedHash:
        if (t.length != kSignatureBytes || !t.fits) return past_area(t);
        // The two spans are the record without its signature TLV. With the tag at offset 400, the
        // first span is bytes 0 to 399 and the second starts at 400 + 3 + 256 = 659. The length of
        // the second is set by parse, which knows where the record ends.
        rec_.span1_length = t.offset;
        rec_.span2_start = rec_.record_start + t.offset + vouch::keyrec::kTlvHeader + t.length;
        rec_.signature_length = static_cast<std::uint16_t>(t.length);
        std::memcpy(rec_.signature, t.value.data(), t.length);
        return vouch::kOk;
      case kModulus:
        // A value longer than the field is refused, not cut.
        if (!t.fits || t.length > kMaxModulus)
          return kV.fail(vouch::kKeyRecordInvalidLength,
                         {"\nparse cs v2: Invalid length (%d) for type (%s). offset: %d\n"},
                         static_cast<int>(t.length), kV.tag_name(t.tag), static_cast<int>(t.offset));
        rec_.modulus_length = static_cast<std::uint16_t>(t.length);
        std::memcpy(rec_.modulus, t.value.data(), t.length);
        return vouch::kOk;
      case kExponent:
        // The algorithm is still 0 if its TLV has not come yet, so it must precede this one for
        // the RSA check to apply.
        if (rec_.key_algo == kRsa)
          return exponent(t, rec_.key_info_length, rec_.modulus_length, rec_.public_exponent,
                          rec_.exponent_length);
        // The public value of an ECDSA or LDWM key holds further TLVs.
        kV.say({"Skipping exponent check for ECDSA or LDWM keys \n", false, vouch::kDebugVerbose});
        next = Next::kInto;
        return vouch::kOk;
      case kKeyVersion:
        if (t.length != 1 || !t.fits) return past_area(t);
        rec_.key_version = t.value[0];
        return vouch::kOk;
      case kProductName:
        return product_name(t);
      default:
        kV.say({"\nparse cs v2: Skipping unknown tag (0x%x) at offset (%d) len(%d)\n"}, t.tag,
               static_cast<int>(t.offset), static_cast<int>(t.length));
        return vouch::kOk;  // stepped past; the walk checks that it fits
    }
  }

 private:
  // The length is compared before the fit, so a TLV with both faults is reported by tag name as a
  // wrong length. Both tests must pass before the copy.
  int fixed(const Tlv& t, const FixedField& f) {
    if (t.length != f.length)
      return kV.fail(vouch::kKeyRecordInvalidLength,
                     {"\nparse cs v2: Invalid length (%d) for type (%s)\n"},
                     static_cast<int>(t.length), kV.tag_name(t.tag));
    if (!t.fits) return past_area(t);
    std::memcpy(f.field(rec_), t.value.data(), t.length);
    return vouch::kOk;
  }

  // A name that is too long is cut, not refused. The walk still steps over the full length,
  // because only the copied count is reduced.
  int product_name(const Tlv& t) {
    if (!t.fits) return past_area(t);
    std::uint32_t kept = t.length;
    if (kept > kMaxName) {
      kV.say({"\nparse cs v2: Length %d for prod name exceeds max len %d\n"},
             static_cast<int>(t.length), static_cast<int>(kMaxName));
      kept = kMaxName;
    }
    std::memcpy(rec_.product_name, t.value.data(), kept);
    rec_.product_name[kept] = '\0';
    return vouch::kOk;
  }

  code_sign_key_record_v2& rec_;
};

int parse(vouch::keyrec::StorageWalk& walk, code_sign_key_record_v2& rec) {
  if (!walk.seek(kSignedStart, kUnsignedStart)) {
    kV.say({"Invalid header\n", false, vouch::kDebugVerbose});
    return vouch::kNoFurtherKeyRecord;
  }
  rec.start_tag = *walk.here();
  // This points into the storage buffer, as span2_start does later, so the buffer must stay in
  // place for as long as the record is used.
  rec.record_start = walk.here();
  std::uint32_t r = 0;
  // On failure check_frame has already moved the cursor, so a caller that tries again does not
  // meet the same start tag.
  if (int rc = vouch::keyrec::check_frame(walk, kV, r)) return rc;
  // R has 16 bits, so the largest record is 15 + 65535 + 4 = 65554 bytes and the narrower type
  // loses nothing.
  const auto record_bytes = static_cast<std::uint32_t>(kV.record_bytes(r));
  rec.key_id = vouch::be64(rec.record_start + kKeyIdAt);

  Fields fields(rec, r);
  const int rc = vouch::keyrec::walk_area(rec.record_start, r, fields);
  // Whatever the result, the record is consumed whole.
  walk.advance(record_bytes);
  if (rc != vouch::kOk) return rc;
  rec.tag_bitlist = fields.seen();
  // Extra tags do not fail the test, only missing ones: a 0xCE record whose bitlist is 0x7F003F
  // lacks tag 7 and is refused, while a 0xBE record with the same bitlist passes.
  const std::uint32_t required = rec.start_tag == kSignedStart ? kSignedTags : kUnsignedTags;
  if ((rec.tag_bitlist & required) != required)
    return kV.fail(vouch::kKeyRecordMissingTags,
                   {"\nparse cs v2: Key record is missing tags, bitlist=0x%x exp_bitlist=0x%x\n"},
                   rec.tag_bitlist, required);
  // The walk ended at the area's end: the record ends after the end magic.
  if (rec.signature_length)
    rec.span2_length = record_bytes - static_cast<std::uint32_t>(rec.span2_start - rec.record_start);
  return vouch::kOk;
}

}  // namespace

// SIZE counts the whole storage from offset 0, not the bytes left, so the cursor and offset must
// describe the same position. The record is cleared before parsing, so no field survives from an
// earlier call; after an error it may be partly filled.
extern "C" int code_sign_parse_key_record_v2(const unsigned char** cursor,
                                             code_sign_key_record_v2* record,
                                             std::uint32_t* offset, std::uint32_t size) noexcept {
  if (!cursor || !*cursor || !record || !offset) return vouch::kGeneralFailure;
  *record = code_sign_key_record_v2{};
  kV.say({"Parse Code Sign Key Version 2...\n", false, vouch::kDebugVerbose});
  vouch::keyrec::StorageWalk walk(cursor, offset, size);
  return parse(walk, *record);
}

// The record is left unchanged, so repeated calls do no harm. Its pointers refer to the caller's
// storage, which is not released here.
extern "C" void code_sign_cleanup_key_record_v2(code_sign_key_record_v2* record) noexcept {
  if (!record) {
    cs_debug_print(vouch::kDebugKey, "\ncs cleanup: key_rec pointer is null, return\n");
    return;
  }
  cs_debug_print(vouch::kDebugVerbose, "No memory to cleanup for Key record version 2...\n");
}

// Version 1 key records (start tag 0xAE): the parser, its cleanup, the
// report of missing tags and the required tag sets.
#include <cstdint>

#include "common/byte_order.h"
#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "key_record_frame.h"
#include "vouch.h"

namespace {

using vouch::keyrec::Text;
using vouch::keyrec::Tlv;

// Turns one key record of a storage buffer into a code_sign_key_record. code_sign_parse_key_record
// clears the record and calls parse, which finds the start tag, has the frame checked and lets
// walk_area hand the TLVs to Fields::visit; the tags seen are then compared with the required set.
// Modulus, product name and signature are tracked copies that belong to the record until
// code_sign_cleanup_key_record, while the span pointers lead into the caller's buffer.
constexpr std::uint8_t kStartTag = 0xAE;

// Messages that carry the parser's name in their first "%s".
constexpr Text named(const char* format, int debug_class = vouch::kDebugErrors) {
  // Because the name fills the first placeholder, arguments given to say or fail start with the
  // second one.
  return {format, true, debug_class};
}

// The shared frame and walk code takes its version 1 numbers, codes and texts from this table. An
// edited text must keep its placeholders in the same order and of the same types, as the arguments
// are supplied elsewhere.
constexpr vouch::keyrec::Version kVersion1{
    .parser = "code_sign_parse_key_record",
    .area_start = 7,
    .pad_byte = 0xEB,
    .bad_magic_step = 7,
    .revoked_code = vouch::kKeyRecordRevoked,
    .tag_name = code_sign_key_record_decode_name,
    .size_read = {nullptr},
    .revoked = named("\n%s: The key needs to be replaced as it is marked to be revoked"),
    .bad_magic = named("\n%s: The key start magic is not valid"),
    .end_magic_found = named("\n%s: End Magic (0x%x) not found at the end of the key record (%d)"),
    .no_end_magic = named("\n%s: Failed to find a valid end magic at offset: %d"),
    .walk_failed = named("\n%s:Error (%d) during key record parsing, hence break"),
    .pad_mismatch = {"\nPad byte mismatch 0x%x"},
    .long_length = named("\n%s: Invalid len (%d) for type (%s).                                "
                         "key_rec_len: %d, pub key size: %d  offset: %d"),
    .key_info_sum = named("\n%s: Invalid Key info length (%d),                                 "
                          "sum of mod size (%d) + pub exp (%d) + overhead  is %d"),
    .exponent_length = named("\n%s:Invalid length %d for type %d, sizeof pub_exp field: %d"),
};
constexpr const vouch::keyrec::Version& kV = kVersion1;

// Tag n is bit n - 1 of the tag bit list, so kSignedHash (8) is 0x80. A new tag also needs the
// range checks, which run from kKeyType to kSignedHash, and the masks below to be widened.
enum Tag : std::uint8_t {
  kKeyType = 1,
  kSignatureAlgorithm = 2,
  kKeyInfo = 3,
  kModulus = 4,
  kExponent = 5,
  kKeyVersion = 6,
  kProductName = 7,
  kSignedHash = 8,
};
// A value of the key_type field, not a tag; it shares the number 3 with kKeyInfo by chance of
// numbering only.
constexpr std::uint8_t kRolloverKey = 3;
constexpr std::uint32_t kAllTags = 0xFF;       // tags 1 to 8
constexpr std::uint32_t kRolloverTags = 0x7F;  // a rollover key carries no signature

// Also runs on half-filled records, where the pointers not reached yet are still null from the
// clearing at the entry. Lengths and other fields keep their values.
void release(code_sign_key_record& record) {
  vouch::tracked_release(record.modulus);
  vouch::tracked_release(record.product_name);
  vouch::tracked_release(record.signature);
}

// The TLVs of one record, into the caller's record.
class Fields final : public vouch::keyrec::RecordFields {
 public:
  Fields(code_sign_key_record& record, std::uint32_t r) : RecordFields(kV, r), rec_(record) {}

  int visit(const Tlv& t, Next& next) override {
    // Without this, a second modulus, name or signature would overwrite the pointer to the first
    // copy and leak it. Unknown tags are not tracked and may repeat.
    if (t.tag >= kKeyType && t.tag <= kSignedHash && !first_sight(t.tag))
      return kV.fail(vouch::kKeyRecordDuplicateTag, {"\nType %d already visited"}, t.tag);
    switch (t.tag) {
      case kKeyType:
        return byte_field(t, rec_.key_type);
      case kSignatureAlgorithm:
        return byte_field(t, rec_.sign_algo);
      case kKeyInfo:
        rec_.key_info_length = static_cast<std::uint16_t>(t.length);
        // Key info is a container: the walk is told to go into its value, so the modulus and
        // exponent inside arrive as visits of their own.
        next = Next::kInto;
        return vouch::kOk;
      case kModulus:
        // The fit is tested before copying, since the copy would otherwise read past the area.
        if (!t.fits)
          return kV.fail(vouch::kKeyRecordInvalidLength,
                         named("\n%s: Invalid length (%d) for type (%s). offset: %d"),
                         static_cast<int>(t.length), kV.tag_name(t.tag), static_cast<int>(t.offset));
        rec_.modulus_length = static_cast<std::uint16_t>(t.length);
        return copy(t, rec_.modulus);
      case kExponent:
        // Works with the key info and modulus lengths stored by earlier visits; they are still 0
        // if those TLVs have not come yet.
        return exponent(t, rec_.key_info_length, rec_.modulus_length, rec_.public_exponent,
                        rec_.exponent_length);
      case kKeyVersion:
        if (t.length != 1 || !t.fits) return past_area(t);
        rec_.key_version = t.value[0];
        return vouch::kOk;
      case kProductName:
        if (!t.fits) return past_area(t);
        return copy(t, rec_.product_name);
      case kSignedHash:
        if (!t.fits) return past_area(t);
        // The two spans leave out the signature TLV itself. For offset 300 and length 256, span 1
        // is the first 300 bytes and span 2 starts 556 + kTlvHeader bytes into the record. Its
        // length is filled in by parse, which knows the record's size.
        rec_.span1_length = t.offset;
        rec_.span2_start = rec_.record_start + t.offset + vouch::keyrec::kTlvHeader + t.length;
        rec_.signature_length = static_cast<std::uint16_t>(t.length);
        return copy(t, rec_.signature);
      default:
        kV.say({"\nSkipping unknown tag (0x%x) at offset (%d) len(%d)"}, t.tag,
               static_cast<int>(t.offset), static_cast<int>(t.length));
        return vouch::kOk;  // stepped past; the walk checks that it fits
    }
  }

 private:
  int byte_field(const Tlv& t, std::uint8_t& field) {
    // The length is judged before the fit, so a wrong length is reported as such even when the
    // value also runs past the area.
    if (t.length != 1)
      return kV.fail(vouch::kKeyRecordInvalidLength, named("\n%s: Invalid length (%d) for type (%s)"),
                     static_cast<int>(t.length), kV.tag_name(t.tag));
    if (!t.fits) return past_area(t);
    field = t.value[0];
    return vouch::kOk;
  }

  template <class T>
  int copy(const Tlv& t, T*& field) {
    field = reinterpret_cast<T*>(vouch::tracked_copy(t.value, vouch::kTagKeyRecord));
    if (field) return vouch::kOk;
    return kV.fail(vouch::kKeyRecordNoMemory, named("\n%s: Unable to malloc %d bytes."),
                   static_cast<int>(t.length + 1));
  }

  code_sign_key_record& rec_;
};

// Steps to the next start tag: false (result 24) when the buffer has none.
bool find_start(vouch::keyrec::StorageWalk& walk, int size) {
  // Records that follow each other directly need no search. remaining() is tested first so that
  // nothing is read at the buffer's end.
  if (walk.remaining() > 0 && *walk.here() == kStartTag) return true;
  if (size < 0) {
    kV.say(named("\n%s: Invalid key sector size\n"));
  } else if (!walk.seek(kStartTag, kStartTag)) {
    kV.say(named("\n%s: No new key records found\n", vouch::kDebugKey));
  } else {
    return true;
  }
  kV.say(named("\n%s: key tlv parser reached end of the buffer", vouch::kDebugKey));
  return false;
}

int parse(vouch::keyrec::StorageWalk& walk, code_sign_key_record& rec, int size) {
  if (!find_start(walk, size)) return vouch::kNoFurtherKeyRecord;
  // Points into the caller's buffer, which must therefore outlive any use of the record's start
  // and spans.
  rec.record_start = walk.here();
  std::uint32_t r = 0;
  // No field has been copied yet, so a bad frame returns without a release.
  if (int rc = vouch::keyrec::check_frame(walk, kV, r)) return rc;
  const auto record_bytes = static_cast<std::uint32_t>(kV.record_bytes(r));

  Fields fields(rec, r);
  if (int rc = vouch::keyrec::walk_area(rec.record_start, r, fields)) {
    // The walk still moves past a record whose fields are bad, so the next call does not meet the
    // same record again.
    walk.advance(record_bytes);
    release(rec);
    return rc;
  }
  // The walk ended at the area's end: the record ends after the end magic.
  rec.tag_bitlist = fields.seen();
  // Without a key type TLV, key_type is still 0 and the full set is required.
  const std::uint32_t required =
      rec.key_type == kRolloverKey ? cs_get_rev_key_bitfield_val() : cs_get_key_bitfield_val();
  int result = vouch::kOk;
  // Only missing bits matter. Seen tags 0x7F satisfy a rollover key but not another type, which
  // needs 0xFF; a rollover key that does carry a signature passes too.
  if ((rec.tag_bitlist & required) != required) {
    kV.say(named("\n%s: Key Record TLV has some tags missing"));
    code_sign_display_missing_tags(rec.tag_bitlist);
    // Unlike after a failed walk, the copies are kept here, so the caller must clean up the record
    // despite the error code.
    result = vouch::kKeyRecordMissingTags;
  }
  // Span 2 runs to the end of the record, end magic included: in a 600-byte record where it starts
  // at byte 560, it is 40 bytes long.
  if (rec.signature)
    rec.span2_length = record_bytes - static_cast<std::uint32_t>(rec.span2_start - rec.record_start);
  kV.say(named("\n%s: END. offset (%d), bitlist: (0x%x)", vouch::kDebugKey),
         static_cast<int>(walk.offset()), rec.tag_bitlist);
  // Done after the trace line, which thus shows the offset where the record began.
  walk.advance(record_bytes);
  return result;
}

}  // namespace

// The record is cleared without freeing what it held, so one that was filled before must be
// cleaned up before it is used again.
extern "C" int code_sign_parse_key_record(const unsigned char** cursor,
                                          code_sign_key_record* record, std::uint32_t* offset,
                                          int size) noexcept {
  if (!cursor || !*cursor || !record || !offset)
    return kV.fail(vouch::kGeneralFailure,
                   named("\n%s: key buffer or key record pointer passed is null"));
  *record = code_sign_key_record{};
  vouch::keyrec::StorageWalk walk(cursor, offset, size);
  // The trace line reads a tag byte and a two-byte length; with fewer than 3 bytes left it prints
  // zeros instead of reading past the buffer.
  const bool inside = size >= 0 && walk.remaining() >= 3;
  kV.say(named("\n%s: START. list offset:(%d), tlv tag: 0x%x, tlv len: %d", vouch::kDebugKey),
         static_cast<int>(*offset), inside ? **cursor : 0, inside ? vouch::be16(*cursor + 1) : 0);
  return parse(walk, *record, size);
}

extern "C" void code_sign_cleanup_key_record(code_sign_key_record* record) noexcept {
  if (!record) {
    cs_debug_print(vouch::kDebugKey, "\n%s: key_rec pointer is null, return",
                   "code_sign_cleanup_key_record");
    return;
  }
  release(*record);
}

extern "C" void code_sign_display_missing_tags(std::uint32_t tag_bitlist) noexcept {
  // Goes through all eight tags whatever the key type, so a rollover key without a signature shows
  // that tag as missing though it is not required.
  for (std::uint8_t tag = kKeyType; tag <= kSignedHash; ++tag) {
    const char* name = code_sign_key_record_decode_name(tag);
    if (tag_bitlist & (1u << (tag - 1)))
      cs_debug_print(vouch::kDebugKey, "\nTag: %s present", name);
    else
      cs_debug_print(vouch::kDebugErrors, "\nTag: %s missing", name);
  }
}

extern "C" std::uint32_t cs_get_key_bitfield_val(void) noexcept { return kAllTags; }

extern "C" std::uint32_t cs_get_rev_key_bitfield_val(void) noexcept { return kRolloverTags; }

// Storage walking, record frames and TLV areas of key records.
#include "key_record_frame.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/error_texts.h"

namespace vouch::keyrec {

// Steps through a storage buffer and checks records for both versions, with a Version object
// supplying layout, codes and messages. check_frame must succeed before walk_area runs, because
// the walk reads as far as the end magic without looking at the buffer size again. The walk hands
// each TLV to the derived class's visit, which stores it or returns a code. Cursor and offset move
// by the same amount, and a move is cut at the buffer's end, so a huge step means "go to the end".
void StorageWalk::advance(std::uint64_t n) {
  const std::int64_t left = std::max<std::int64_t>(remaining(), 0);
  const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::uint64_t(left)));
  *cursor_ += step;
  *offset_ += step;
}

// A match under the cursor counts at once, so a record must be stepped past before the next search
// or it is found again.
bool StorageWalk::seek(std::uint8_t first, std::uint8_t second) {
  while (remaining() > 0) {
    if (**cursor_ == first || **cursor_ == second) return true;
    ++*cursor_;
    ++*offset_;
  }
  return false;
}

int check_frame(StorageWalk& walk, const Version& v, std::uint32_t& r) {
  const unsigned char* p = walk.here();
  const std::int64_t left = walk.remaining();
  // R is bytes 1 and 2 of the record. With fewer than 3 bytes left it is set to 0, and the length
  // test below then refuses the frame.
  r = left >= 3 ? be16(p + 1) : 0;
  const auto end_at = static_cast<int>(r + v.area_start);
  const std::uint64_t record_bytes = v.record_bytes(r);
  if (v.size_read.format) v.say(v.size_read, end_at);
  if (left >= kFrameBytes) {
    const std::uint32_t magic = be32(p + 3);
    // This test comes before the one for the whole record, so a revoked record that is cut short
    // still reports as revoked; the move then stops at the buffer's end.
    if (magic == 0) {
      walk.advance(record_bytes);
      return v.fail(v.revoked_code, v.revoked);
    }
    if (magic != kStartMagic) {
      walk.advance(v.bad_magic_step);
      return v.fail(kKeyRecordInvalidMagic, v.bad_magic);
    }
  }
  if (left < kFrameBytes || record_bytes > std::uint64_t(left)) {
    walk.advance(UINT64_MAX);
    return v.fail(kKeyRecordInvalidLength, v.no_end_magic, end_at);
  }
  // Reading here is within the buffer only because the whole record was found to fit. On success
  // the cursor stays at the start tag, and moving on is the caller's task.
  const std::uint32_t end_magic = be32(p + v.area_start + r);
  if (end_magic == kEndMagic) return kOk;
  v.say(v.end_magic_found, end_magic, static_cast<int>(record_bytes));
  walk.advance(record_bytes);
  return v.fail(kKeyRecordInvalidLength, v.no_end_magic, end_at);
}

int RecordFields::pad_mismatch(std::uint8_t found) const {
  return version_.fail(kKeyRecordInvalidPad, version_.pad_mismatch, found);
}

int RecordFields::past_area(const Tlv& t) const {
  return version_.fail(kKeyRecordInvalidLength, version_.long_length, static_cast<int>(t.length),
                       version_.tag_name(t.tag), static_cast<int>(r_),
                       static_cast<int>(r_ + version_.area_start), static_cast<int>(t.offset));
}

// TAG must be 1 to 32 for the shift to be valid; tag 17, for example, uses bit 16.
bool RecordFields::first_sight(std::uint8_t tag) {
  const std::uint32_t bit = 1u << (tag - 1);
  const bool first = !(seen_ & bit);
  seen_ |= bit;
  return first;
}

int RecordFields::exponent(const Tlv& t, std::uint16_t key_info_length,
                           std::uint16_t modulus_length, std::uint32_t& exponent,
                           std::uint16_t& exponent_length) const {
  constexpr std::uint32_t kOverhead = 2 * kTlvHeader;  // the headers of modulus and exponent
  constexpr std::uint32_t kField = sizeof exponent;
  if (!t.fits) return past_area(t);
  // A 256-byte modulus and a 4-byte exponent need a key info length of 256 + 4 + 6 = 266. The
  // modulus and key info lengths must already be stored when the exponent is visited.
  const std::uint32_t sum = t.length + modulus_length + kOverhead;
  if (sum != key_info_length)
    return version_.fail(kKeyRecordInvalidLength, version_.key_info_sum, key_info_length,
                         modulus_length, static_cast<int>(t.length), static_cast<int>(sum));
  if (t.length != kField && t.length != kField - 1)
    return version_.fail(kKeyRecordInvalidLength, version_.exponent_length,
                         static_cast<int>(t.length), t.tag, static_cast<int>(kField));
  // Right-aligned in a big-endian word.
  exponent = 0;
  // The bytes 01 00 01 give 65537, as do 00 01 00 01.
  for (std::uint8_t b : t.value) exponent = exponent << 8 | b;
  exponent_length = static_cast<std::uint16_t>(t.length);
  return kOk;
}

int walk_area(const unsigned char* record, std::uint32_t r, RecordFields& fields) {
  const Version& v = fields.version();
  const std::uint64_t area_end = std::uint64_t{v.area_start} + r;
  std::uint64_t pos = v.area_start;
  int rc = kOk;
  // Pad runs and TLV headers that start inside the area end at most 3 bytes
  // past it, inside the end magic: reading them stays inside the record.
  while (pos < area_end && rc == kOk) {
    if (record[pos] == v.pad_byte) {
      // A pad run ends at the next multiple of 4 counted from the record's start: from 21 it
      // covers 21 to 23, from 20 it covers 20 to 23.
      const std::uint64_t run_end = (pos / 4 + 1) * 4;
      for (; pos < run_end && rc == kOk; ++pos)
        if (record[pos] != v.pad_byte) rc = fields.pad_mismatch(record[pos]);
      continue;
    }
    Tlv tlv{record[pos], be16(record + pos + 1), static_cast<std::uint32_t>(pos), false, {}};
    if (pos + kTlvHeader > area_end) {
      rc = fields.past_area(tlv);
      break;
    }
    tlv.fits = pos + kTlvHeader + tlv.length <= area_end;
    if (tlv.fits) tlv.value = Bytes(record + pos + kTlvHeader, tlv.length);
    RecordFields::Next next = RecordFields::Next::kPast;
    rc = fields.visit(tlv, next);
    if (rc != kOk) break;
    // Only the header is skipped, so the TLVs inside a container are visited by this same loop,
    // like those around it.
    if (next == RecordFields::Next::kInto) {
      pos += kTlvHeader;
    } else if (!tlv.fits) {
      rc = fields.past_area(tlv);
    } else {
      pos += kTlvHeader + tlv.length;
    }
  }
  if (rc != kOk) v.say(v.walk_failed, rc);
  return rc;
}

}  // namespace vouch::keyrec

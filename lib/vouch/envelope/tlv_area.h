// The layout that signature envelopes and LDWM envelopes share: a version
// TLV and a header-length TLV at fixed places, then an area of H bytes of
// TLVs (tag, 16-bit big-endian length, value) in any order, closed by 0xEB
// pad bytes up to a multiple of 4.  The tag 3 TLV holds the signer identity,
// exactly the sub-TLVs 4, 5 and 6 in that order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/tracked_alloc.h"

namespace vouch::tlv {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::uint32_t kAreaOffset = 12;  // where the TLV area starts

// The progress lines of a format.
struct Texts {
  const char* got_type;          // before each TLV: tag
  const char* parsed;            // after each TLV: tag, length
  const char* signer_id_length;  // tag 3's length
  const char* signer_parsed;     // after each signer sub-TLV, or nullptr
};

// What a format keeps of the TLVs.
class Fields {
 public:
  virtual ~Fields() = default;
  virtual void signer_identity_length(std::uint16_t length) = 0;
  // Sub-TLV 4, 5 or 6 of the signer identity: 0 or a result code.
  virtual int signer_field(std::uint8_t tag, Bytes value) = 0;
  // Any TLV but tag 3 and padding; OFFSET is that of its tag byte from the
  // envelope's start: 0 or a result code.
  virtual int field(std::uint8_t tag, Bytes value, std::uint32_t offset) = 0;
};

// The version TLV at offset 0 of ENVELOPE (at least 3 bytes): 0, 55 for
// another tag, BAD_LENGTH_CODE for a length that is not 2 or does not fit.
int read_version(Bytes envelope, int bad_length_code, std::uint8_t (&version)[2]);

// The header-length TLV after the version TLV: 0 and H, 41 when at most 2
// bytes follow the version, 56 for another tag, 43 for a length that is not
// 4 or an envelope under 12 bytes.
int read_area_length(Bytes envelope, std::uint32_t& area_length);

// Walks the area.  AREA holds the bytes of the area that lie inside the
// envelope (at most AREA_LENGTH); nothing outside it is read.  MASK receives
// the tag bit mask in every case.  0 or a result code.
int walk_area(Bytes area, std::uint32_t area_length, Fields& fields, const Texts& texts,
              std::uint32_t& mask);

// A tracked copy of VALUE and a zero byte in FIELD: 0, or 2 after the
// NO_MEMORY line.
int copy_value(Bytes value, AllocTag tag, const char* no_memory, unsigned char*& field);
int copy_value(Bytes value, AllocTag tag, const char* no_memory, char*& field);

// A one-byte field of a record and the tag that carries it.
template <class Record>
struct ByteField {
  std::uint8_t tag;
  std::uint8_t Record::*member;
};

// 43 with its line for a one-byte field of another length.
int byte_field_length(Bytes value, std::uint8_t tag);

// Stores the value of TAG in the member the table names: nullopt when the
// table has no row for TAG, else 0 or 43.
template <class Record>
std::optional<int> store_byte_field(std::span<const ByteField<Record>> table, Record& record,
                                    std::uint8_t tag, Bytes value) {
  for (const ByteField<Record>& f : table) {
    if (f.tag != tag) continue;
    if (value.size() != 1) return byte_field_length(value, tag);
    record.*f.member = value[0];
    return 0;
  }
  return std::nullopt;
}

}  // namespace vouch::tlv

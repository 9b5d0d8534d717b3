// What the two key-record versions share: walking a storage buffer with the
// caller's cursor and offset, the record frame (start tag, area length R,
// start magic, TLV area, end magic), the walk over the TLV area and the
// checks both versions make of their TLVs.  Nothing outside the storage
// buffer is read: a frame whose bytes do not all lie in the buffer is
// refused, and every TLV is checked against the area.
#pragma once

#include <cstdint>
#include <span>

#include "common/trace.h"
#include "vouch.h"

namespace vouch::keyrec {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::uint32_t kStartMagic = 0xAB1234CD;
inline constexpr std::uint32_t kEndMagic = 0xBEEFCAFE;
inline constexpr std::uint32_t kMagicBytes = 4;
inline constexpr std::uint32_t kFrameBytes = 7;  // start tag, R, start magic
inline constexpr std::uint32_t kTlvHeader = 3;   // tag and 16-bit length

// One message of a version.  A named message carries the parser's name in
// its first "%s".
struct Text {
  const char* format;
  bool named = false;
  int debug_class = kDebugErrors;
};

// A record version: its layout, its codes and its messages.
struct Version {
  const char* parser;            // the name that named messages carry
  std::uint32_t area_start;      // the TLV area's offset in the record
  std::uint8_t pad_byte;
  std::uint32_t bad_magic_step;  // the move after a wrong start magic
  int revoked_code;
  const char* (*tag_name)(unsigned);
  Text size_read;        // R + area start, once R is read; or no format
  Text revoked;
  Text bad_magic;
  Text end_magic_found;  // bytes found, record length
  Text no_end_magic;     // R + area start
  Text walk_failed;      // code
  Text pad_mismatch;     // byte found
  Text long_length;      // L, tag name, R, R + area start, offset
  Text key_info_sum;     // key info length, modulus length, L, sum
  Text exponent_length;  // L, exponent tag, field size

  // Bytes a record of area length R occupies.
  constexpr std::uint64_t record_bytes(std::uint32_t r) const {
    return std::uint64_t{area_start} + r + kMagicBytes;
  }

  template <class... Args>
  void say(const Text& text, Args... args) const {
    if (text.named)
      cs_debug_print(text.debug_class, text.format, parser, args...);
    else if constexpr (sizeof...(args) == 0)
      cs_debug_print(text.debug_class, "%s", text.format);  // such texts hold no '%'
    else
      cs_debug_print(text.debug_class, text.format, args...);
  }
  template <class... Args>
  int fail(int code, const Text& text, Args... args) const {
    say(text, args...);
    return code;
  }
};

// The caller's cursor and offset into a storage buffer of SIZE bytes.
class StorageWalk {
 public:
  StorageWalk(const unsigned char** cursor, std::uint32_t* offset, std::int64_t size)
      : cursor_(cursor), offset_(offset), size_(size) {}

  const unsigned char* here() const { return *cursor_; }
  std::uint32_t offset() const { return *offset_; }
  // Bytes from the cursor to the buffer's end; 0 or less when none.
  std::int64_t remaining() const { return size_ - std::int64_t{*offset_}; }

  // Moves forward N bytes, or to the buffer's end when fewer remain.
  void advance(std::uint64_t n);
  // Moves to the next byte that is FIRST or SECOND; false (at the end) when
  // the buffer ends first.
  bool seek(std::uint8_t first, std::uint8_t second);

 private:
  const unsigned char** cursor_;
  std::uint32_t* offset_;
  std::int64_t size_;
};

// The frame of the record at the cursor, checked in this order: its first 7
// bytes fit in the buffer, the start magic (zero: revoked), the whole record
// fits, the end magic.  0 with R in *R when the frame is whole; otherwise
// the version's code (revoked, 26, 27) after its messages, with the cursor
// moved past the record, past the start magic's step, or to the buffer's
// end when the record does not fit.
int check_frame(StorageWalk& walk, const Version& version, std::uint32_t& r);

// One TLV of the area.  VALUE holds its bytes when they lie inside the area
// (FITS); a value that runs past the area is never read.
struct Tlv {
  std::uint8_t tag;
  std::uint32_t length;
  std::uint32_t offset;  // of the tag byte, from the record's start
  bool fits;
  Bytes value;
};

// What a version makes of its TLVs; the checks both versions make.
class RecordFields {
 public:
  enum class Next { kPast, kInto };  // after a TLV: past its value, or into it

  RecordFields(const Version& version, std::uint32_t r) : version_(version), r_(r) {}
  virtual ~RecordFields() = default;

  // 0 or a code; NEXT is kInto for a container, whose TLVs follow its header.
  virtual int visit(const Tlv& tlv, Next& next) = 0;

  const Version& version() const { return version_; }
  std::uint32_t seen() const { return seen_; }
  // 31: the pad run holds FOUND.
  int pad_mismatch(std::uint8_t found) const;
  // 27: a TLV header or value runs past the area.
  int past_area(const Tlv& tlv) const;

 protected:
  // Marks TAG seen; false when it was seen before.
  bool first_sight(std::uint8_t tag);
  // An RSA exponent TLV (3 or 4 bytes; L + modulus length + 6 must equal
  // the key info length): 0 or 27.
  int exponent(const Tlv& tlv, std::uint16_t key_info_length, std::uint16_t modulus_length,
               std::uint32_t& exponent, std::uint16_t& exponent_length) const;

  const Version& version_;

 private:
  std::uint32_t r_;
  std::uint32_t seen_ = 0;
};

// Walks the TLV area of the record at RECORD, whose frame check_frame found
// whole.  A value that is stepped past must lie inside the area (else
// past_area), so a walk that ends without a code ends exactly at the area's
// end.  0, or the first code after the version's walk-failure line.
int walk_area(const unsigned char* record, std::uint32_t r, RecordFields& fields);

}  // namespace vouch::keyrec

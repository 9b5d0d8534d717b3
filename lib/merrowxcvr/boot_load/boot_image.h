// The boot image a gang load writes into PHY RAM, and the provisioning table
// laid into it on the way.
//
// Image: the bytes (the body) followed by the big-endian CRC-16 of the body.
// Bytes 8 and 9 (bits 11:0) give the header page; the boot header sits at
// page x 4096 on TARVO and 0x300 further on the other families.  From its
// byte 4 on it holds four 24-bit little-endian fields: instruction-memory
// section offset and length, data-memory section offset and length.  The
// offsets count from the image's first byte on TARVO and from page x 4096
// otherwise.
//
// Table: its bytes followed by their CRC-16 stored low byte first.  The
// 16-bit little-endian value at data section + 0x28C is where the table goes
// in the data section; it must end 0x680 to 0xE80 bytes into the section.
//
// Every place the image's fields name is checked against the body here, in
// 64-bit arithmetic, before anything reads there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace merrow::boot {

using Bytes = std::span<const std::uint8_t>;

// A range of body offsets.
struct Section {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  std::uint64_t end() const { return start + length; }
};

struct Layout {
  Section instructions;
  Section data;
};

// Whether the last two bytes hold the CRC-16 of those before them, high byte
// first (image) or low byte first (table).  At least two bytes.
bool imageCrcMatches(Bytes image);
bool tableCrcMatches(Bytes table);

// The sections of the image body for the gang port's kind; none when the
// header page, the header's fields, the data section or (unless the
// instruction section is skipped) the instruction section reach outside it.
std::optional<Layout> parseLayout(Bytes body, std::uint32_t kind, bool skipInstructions);

// The body offset the table's bytes replace from; none when the offset field
// or the table lies outside the data section, or the table does not end in
// its window.
std::optional<std::uint64_t> placeTable(Bytes body, const Section& data, std::uint64_t tableLength);

// The body's bytes with the table's bytes over them from `insertAt` on; no
// copy of either.
class ByteSource {
 public:
  explicit ByteSource(Bytes body, Bytes table = {}, std::uint64_t insertAt = 0)
      : body_(body), table_(table), insert_at_(insertAt) {}
  // `offset` lies inside the body.
  std::uint8_t operator[](std::uint64_t offset) const {
    const std::uint64_t t = offset - insert_at_;  // wraps below the insertion point
    return t < table_.size() ? table_[t] : body_[offset];
  }

 private:
  Bytes body_;
  Bytes table_;
  std::uint64_t insert_at_;
};

}  // namespace merrow::boot

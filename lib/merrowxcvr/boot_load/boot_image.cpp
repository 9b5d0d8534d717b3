/*
 * Checks the checksums of a boot image and its provisioning table, and turns the offsets stored in
 * the image into bounded ranges. The checksum tests take the bytes with their trailing CRC, while
 * the layout steps take the body. parseLayout must come first: placeTable measures only against
 * the data section, relying on that section already lying inside the body. Nothing here copies or
 * changes a byte.
 */
#include "boot_image.h"

#include "flashengine/crc16.h"
#include "zq_types.h"

namespace merrow::boot {
namespace {

constexpr std::uint64_t kPageSize = 0x1000;
constexpr std::uint64_t kHeaderShift = 0x300;  // all families but TARVO
constexpr std::uint64_t kPageField = 8;        // bytes 8 and 9
constexpr std::uint64_t kHeaderFields = 4;     // the four fields from header byte 4 on
constexpr std::uint64_t kHeaderLength = kHeaderFields + 4 * 3;
constexpr std::uint64_t kTableOffsetField = 0x28C;
constexpr std::uint64_t kTableEndLow = 0x680, kTableEndHigh = 0xE80;

std::uint32_t le24(Bytes b, std::uint64_t at) {
  return b[at] | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16;
}

bool within(const Section& s, std::uint64_t size) { return s.end() <= size; }

// With fewer than two bytes the subtraction would wrap.
std::uint16_t crcOfBody(Bytes b) { return flash::crc16(b.first(b.size() - 2)); }

}  // namespace

bool imageCrcMatches(Bytes image) {
  const std::size_t n = image.size();
  return crcOfBody(image) == (image[n - 2] << 8 | image[n - 1]);
}

bool tableCrcMatches(Bytes table) {
  const std::size_t n = table.size();
  return crcOfBody(table) == (table[n - 1] << 8 | table[n - 2]);
}

std::optional<Layout> parseLayout(Bytes body, std::uint32_t kind, bool skipInstructions) {
  if (kPageField + 2 > body.size()) return std::nullopt;
  // Bytes 0x02 and 0x10 give page 2, as the upper four bits are dropped; the header is then at
  // 0x2000 on TARVO and 0x2300 otherwise.
  const std::uint64_t page = body[kPageField] | (body[kPageField + 1] & 0x0Fu) << 8;
  const std::uint64_t base = page * kPageSize;
  const std::uint64_t header = kind == ZQ_TARVO ? base : base + kHeaderShift;
  if (header + kHeaderLength > body.size()) return std::nullopt;
  const std::uint64_t from = kind == ZQ_TARVO ? 0 : base;
  const std::uint64_t at = header + kHeaderFields;
  Layout l{{from + le24(body, at), le24(body, at + 3)},
           {from + le24(body, at + 6), le24(body, at + 9)}};
  if (!within(l.data, body.size())) return std::nullopt;
  // When skipped, the instruction section is still returned, but unchecked.
  if (!skipInstructions && !within(l.instructions, body.size())) return std::nullopt;
  return l;
}

std::optional<std::uint64_t> placeTable(Bytes body, const Section& data,
                                        std::uint64_t tableLength) {
  if (kTableOffsetField + 2 > data.length) return std::nullopt;
  const std::uint64_t field = data.start + kTableOffsetField;
  const std::uint64_t offset = body[field] | body[field + 1] << 8;
  const std::uint64_t end = offset + tableLength;
  // An offset of 0x600 with a 0x100-byte table ends at 0x700 and fits the window; 0x500 would end
  // at 0x600, too low.
  if (end > data.length || end < kTableEndLow || end > kTableEndHigh) return std::nullopt;
  return data.start + offset;
}

}  // namespace merrow::boot

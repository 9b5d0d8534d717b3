// The result blocks of the cable diagnostics, read through the memory
// mailbox: a 4-byte header (part number, mode, L) and arrays of L
// little-endian 16-bit values.
#include <array>

#include "cable_diags.h"

namespace merrow {
namespace {

constexpr Register kBlockAddressHigh{0x1E, 0xC802};
constexpr Register kBlockAddressLow{0x1E, 0xC804};
constexpr std::uint32_t kHeaderBytes = 4;

}  // namespace

ResultBlock readResultBlock(const ZQ_PortHandle& h) noexcept {
  const std::uint32_t address =
      std::uint32_t{regRead(h, kBlockAddressHigh)} << 16 | regRead(h, kBlockAddressLow);
  std::array<std::uint8_t, kHeaderBytes> header{};
  ZQ_API_MemoryRead(&h, header.data(), kHeaderBytes, address);
  return {address, static_cast<std::uint8_t>(header[0] & 0x0F),
          static_cast<std::uint8_t>(header[1] & 0x0F),
          static_cast<std::uint16_t>(header[2] | header[3] << 8)};
}

ZQ_ReturnCode checkResultBlock(const ResultBlock& b, std::uint16_t limit,
                               std::uint8_t part) noexcept {
  if (b.length > limit) return ZQ_CABLE_DIAG_BAD_LENGTH;
  if (b.part != part) return ZQ_CABLE_DIAG_WRONG_PART;
  return ZQ_SUCCESS;
}

void readResultArray(const ZQ_PortHandle& h, const ResultBlock& b, unsigned index,
                     std::span<std::uint16_t> out) noexcept {
  // The largest array a record holds; callers check L against their room.
  std::array<std::uint8_t, 2 * ZQ_PSD_VALUES> bytes{};
  if (b.length > out.size() || 2u * b.length > bytes.size()) return;
  const std::uint32_t size = 2u * b.length;
  ZQ_API_MemoryRead(&h, bytes.data(), size, b.address + kHeaderBytes + size * index);
  for (std::uint32_t i = 0; i < b.length; ++i)
    out[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

}  // namespace merrow

// The firmware's cable diagnostics: the control register 1E.C470 and the
// result blocks it leaves in PHY processor memory.
#pragma once

#include <cstdint>
#include <span>

#include "frame/access.h"

namespace merrow {

// Bit 4: a test runs (the host sets it, the firmware clears it).  Bits 14:13:
// the test of the next start.  Bit 15: TDR and PSD, set by the host to ask
// for a result part, clear when the part is ready.
inline constexpr Register kDiagControl{0x1E, 0xC470};
inline constexpr std::uint16_t kDiagRunning = 0x0010;
inline constexpr std::uint16_t kDiagPartRequest = 0x8000;
inline constexpr std::uint16_t kDiagSelection = 0x6000;

// Test selections of bits 14:13.
enum class DiagTest : std::uint16_t { Tdr = 0, Rfi = 1, Noise0 = 2, Noise1 = 3 };

constexpr std::uint16_t selectionBits(DiagTest t) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(t) << 13);
}
// Noise mode 0 for 0, mode 1 for any other value.
constexpr DiagTest noiseTest(std::uint32_t mode) {
  return mode ? DiagTest::Noise1 : DiagTest::Noise0;
}

// The header of the result block the firmware last presented: its address
// (1E.C802 bits 31:16, 1E.C804 bits 15:0), part number, mode and L, the
// number of 16-bit values in each of its arrays.
struct ResultBlock {
  std::uint32_t address;
  std::uint8_t part;
  std::uint8_t mode;
  std::uint16_t length;
};

// Reads the block's address and its 4 header bytes.
ResultBlock readResultBlock(const ZQ_PortHandle& h) noexcept;
// 221 when L exceeds `limit`, 222 when the part number is not `part`, else 0.
ZQ_ReturnCode checkResultBlock(const ResultBlock& b, std::uint16_t limit,
                               std::uint8_t part) noexcept;
// Copies array `index` of the block (L values from address + 4 + 2L x index)
// to the start of `out`, which holds at least L values.
void readResultArray(const ZQ_PortHandle& h, const ResultBlock& b, unsigned index,
                     std::span<std::uint16_t> out) noexcept;

}  // namespace merrow

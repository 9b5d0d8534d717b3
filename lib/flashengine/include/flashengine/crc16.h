// CRC-16/XMODEM (polynomial 0x1021, initial value 0, most significant bit
// first, no final inversion) through a 256-entry table, and the NCB check.
// The table is the one of every build: the PHY library exports it under the
// name below.
#pragma once

#include <cstdint>
#include <span>

extern "C" __attribute__((visibility("default"))) const uint16_t ZQ_CRC16Table[256];

namespace flash {

inline constexpr const uint16_t (&kCrc16Table)[256] = ZQ_CRC16Table;

inline uint16_t crc16Step(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ byte) & 0xFF]);
}

uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc = 0);
// Bytes [start, end) of a caller's buffer; 0 for a null buffer or an empty range.
uint16_t crc16Range(const uint8_t *data, uint32_t start, uint32_t end);
// Whole little-endian 32-bit words, each fed most significant byte first; a
// trailing partial word is left out.
uint16_t crc16OfWords(std::span<const uint8_t> bytes);

struct NcbCheck {
  bool fits = false;     // the covered bytes hold the header and lie inside the buffer
  bool intact = false;
  uint16_t stored = 0;
  uint16_t computed = 0;
  uint32_t endOffset = 0;
};
// The NCB block: 16-bit LE CRC at offset 0 over bytes [4, end offset), the
// 16-bit LE end offset at offset 8; the end offset is at least 10, so that
// the CRC covers the header.
NcbCheck checkNcb(std::span<const uint8_t> image);

}  // namespace flash

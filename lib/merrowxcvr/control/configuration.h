// The settings of the configuration record: the registers that the record
// and the return to normal operation share, the pattern registers and the
// form in which a pattern's value is held.
#pragma once

#include <array>
#include <cstdint>

#include "frame/access.h"
#include "frame/bit_order.h"

namespace merrow {

// 7.C410 bits 7:6 hold the record's c410 mode (bit 6 its enable); bits 1:0
// belong to the autonegotiation record.
inline constexpr Register kAnVendorC410{0x07, 0xC410};
inline constexpr std::uint16_t kC410ModeEnable = 0x0040;
inline constexpr std::uint16_t kC410ModeBit7 = 0x0080;
// The common enable of the eight patterns (bit 0), and the enable of the
// three byte-swapped words (bit 0).  TARVO and KESH only.
inline constexpr Register kCommonPatternEnable{0x1D, 0xC305, kTarvoKesh};
inline constexpr Register kPatternWordsEnable{0x1D, 0xC338, kTarvoKesh};

inline constexpr std::size_t kPatterns = 8;

// The ten registers of pattern p: 1D.C306 + 10p for p 0-4, 1D.C420 + 10(p - 5)
// for p 5-7.  Word k is held in base + 7 - 2k (bits 31:16) and base + 6 - 2k
// (bits 15:0); the value in base + 8 (bits 15:0) and base + 9 (bits 31:16).
constexpr std::uint16_t patternBase(std::size_t p) {
  return static_cast<std::uint16_t>(p < 5 ? 0xC306 + 10 * p : 0xC420 + 10 * (p - 5));
}
constexpr Register patternRegister(std::size_t p, unsigned offset) {
  return {0x1D, static_cast<std::uint16_t>(patternBase(p) + offset)};
}
constexpr unsigned wordHighOffset(unsigned k) { return 7 - 2 * k; }
constexpr unsigned wordLowOffset(unsigned k) { return 6 - 2 * k; }
inline constexpr unsigned kValueLow = 8;
inline constexpr unsigned kValueHigh = 9;

static_assert(patternBase(4) + 9 == 0xC337 && patternBase(7) + 9 == 0xC43D);

// A pattern's value as the PHY holds it: each 16-bit half inverted, with the
// bit order of each of its bytes reversed.  {low register, high register}.
struct PatternValueRegisters {
  std::uint16_t low;
  std::uint16_t high;
};

constexpr PatternValueRegisters patternValueToRegisters(std::uint32_t value) {
  const std::uint32_t held = reverseBitsInBytes(~value);
  return {static_cast<std::uint16_t>(held), static_cast<std::uint16_t>(held >> 16)};
}

constexpr std::uint32_t patternValueFromRegisters(PatternValueRegisters r) {
  return ~reverseBitsInBytes(std::uint32_t{r.high} << 16 | r.low);
}

}  // namespace merrow

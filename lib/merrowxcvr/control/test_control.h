// The firmware test control register 4.C444: the firmware-managed loopback
// mode code (bits 15:11), the packet generator bits G2, G1, G0 and a rate
// code, at places that differ on TARVO.  Every change reads the register,
// replaces its own fields and writes it back.
#pragma once

#include <cstdint>

#include "frame/access.h"

namespace merrow {

inline constexpr Register kTestControl{0x04, 0xC444};

struct TestControlLayout {
  std::uint16_t g0, g1, g2;  // packet generator bits
  std::uint16_t rateMask;    // the rate code field, from bit 0
};

inline constexpr std::uint16_t kLoopbackModeShift = 11;
inline constexpr std::uint16_t kLoopbackModeMask = 0xF800;

// TARVO keeps only the low two bits of the rate code.
constexpr TestControlLayout testControlLayout(std::uint32_t kind) {
  if (kind == ZQ_TARVO) return {0x0004, 0x0008, 0x0010, 0x0003};
  return {0x0008, 0x0010, 0x0020, 0x0007};
}

// ZQ_TestRate <-> rate code (1 10G -> 3, 2 5G -> 5, 3 2.5G -> 4, 4 1G -> 2,
// 5 100M -> 1).  A rate outside 1-5 is written as 0; codes 6 and 7 read as
// ZQ_TestRateOther.
std::uint16_t rateCodeOf(ZQ_TestRate rate) noexcept;
ZQ_TestRate testRateOf(std::uint16_t rateCode) noexcept;

// Firmware-managed loopback mode <-> 5-bit mode code.  A mode outside 1-12
// is written as 0; a code of no mode reads as ZQ_FWLoopbackUnknown.
std::uint16_t loopbackModeCodeOf(ZQ_FWManagedLoopbackMode mode) noexcept;
ZQ_FWManagedLoopbackMode loopbackModeOf(std::uint16_t modeCode) noexcept;

// The rate field of a 4.C444 value, and the value with it replaced.
ZQ_TestRate readTestRate(std::uint32_t kind, std::uint16_t c444) noexcept;
std::uint16_t withTestRate(std::uint32_t kind, std::uint16_t c444, ZQ_TestRate rate) noexcept;

}  // namespace merrow

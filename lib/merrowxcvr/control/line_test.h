// The line transmitter's test mode fields: the 10GBASE-T test mode register
// 1.0084 and the vendor register 1D.C501 with the 1G and 100M test modes.
#pragma once

#include "frame/access.h"

namespace merrow {

inline constexpr Register kTenGigTestMode{0x01, 0x0084};
inline constexpr std::uint16_t kTenGigModeMask = 0xE000;  // bits 15:13
inline constexpr std::uint16_t kTenGigModeShift = 13;
inline constexpr std::uint16_t kTestFrequencyMask = 0x1C00;  // bits 12:10, with test mode 4
inline constexpr std::uint16_t kTestFrequencyShift = 10;

inline constexpr Register kLowRateTestMode{0x1D, 0xC501};
inline constexpr std::uint16_t kOneGigModeMask = 0xE000;  // bits 15:13
inline constexpr std::uint16_t kOneGigModeShift = 13;
inline constexpr std::uint16_t kHundredMegModeMask = 0x0003;  // bits 1:0

}  // namespace merrow

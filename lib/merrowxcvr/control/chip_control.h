// The PHY's chip control (1E.0000) and processor control (1E.C001) bits that
// the reset, power and status functions use, and the transmitter disable.
#pragma once

#include "frame/access.h"

namespace merrow {

inline constexpr Register kChipControl{0x1E, 0x0000};
// The same register seen only on TARVO, whose hard reset bit the other
// families lack.
inline constexpr Register kChipControlTarvo{0x1E, 0x0000, kTarvoOnly};
inline constexpr std::uint16_t kSoftResetBit = 0x8000;
inline constexpr std::uint16_t kHardResetBit = 0x4000;  // TARVO only
inline constexpr std::uint16_t kLowPowerBit = 0x0800;

// The firmware loaders hold the processor with bits 0 and 6 set.
inline constexpr Register kProcessorControl{0x1E, 0xC001};
inline constexpr std::uint16_t kProcessorHoldBit = 0x0001;
inline constexpr std::uint16_t kProcessorRunBit = 0x0040;

// 1.0009 bit 0: every PMD transmitter off (high impedance).
inline constexpr Register kTransmitDisable{0x01, 0x0009};
inline constexpr std::uint16_t kTransmitDisableBit = 0x0001;

}  // namespace merrow

// The MAC flash interface: its registers and the engine register numbers
// that reach them through the register shadow.
#pragma once

#include <cstdint>

namespace flash::mac {

inline constexpr uint32_t kCommand = 0x0100;
inline constexpr uint32_t kProgrammedCrc = 0x0104;
inline constexpr uint32_t kAddress = 0x0108;
inline constexpr uint32_t kData = 0x010C;
inline constexpr uint32_t kUpperHalf = 0x4000000;  // bit 26: the upper 16 bits
inline constexpr uint32_t kAddressUpper = kUpperHalf | kAddress;
inline constexpr uint32_t kDataUpper = kUpperHalf | kData;
inline constexpr uint32_t kTransfer = 0x0530;
inline constexpr uint32_t kClock = 0x0534;
inline constexpr uint32_t kControl = 0x0538;
inline constexpr uint32_t kProcessor = 0x0404;
inline constexpr uint32_t kProcessorReset = 0x0000;
inline constexpr uint32_t kProcessorScratch = 0x0300;
inline constexpr uint32_t kResetA = 0x0438;
inline constexpr uint32_t kResetB = 0x053C;

inline constexpr uint32_t kPorts = 128;

}  // namespace flash::mac

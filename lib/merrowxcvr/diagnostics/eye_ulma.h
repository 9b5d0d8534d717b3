// Receive eye of kinds 2 to 4, through PIF device 0x1C: 1C.0094 bits 8:1 the
// horizontal phase (bit 0 eye mode), 1C.0038 bits 14:8 the vertical offset
// (bit 15 eye mode), 1C.0028 the control bits 0, 8 and 9, and 1C.002A the
// measured value.  The steps shared by the single measurement and the capture.
#pragma once

#include <cstdint>
#include <optional>

#include "eye_steps.h"

namespace merrow {

inline constexpr KindSet kUlmaEyeKinds = kUlmaToDova;

// The phase and offset in force when Begin read them; each is set only when
// its read succeeded.
struct UlmaSaved {
  std::optional<std::uint8_t> phase;
  std::optional<std::uint8_t> offset;
};

// Reads both settings before any write, then enters eye mode.  Stops at the
// first failing mailbox command.
ZQ_ReturnCode ulmaBegin(const ZQ_PortHandle& h, UlmaSaved& saved) noexcept;
// Puts the saved settings back and leaves eye mode: runs every step and
// returns the last failure, or 0.
ZQ_ReturnCode ulmaEnd(const ZQ_PortHandle& h, std::uint8_t phase, std::uint8_t offset) noexcept;
// Sets the phase of column x (0-127) and pulses 1C.0028 bit 8.
ZQ_ReturnCode ulmaSetColumn(const ZQ_PortHandle& h, unsigned x) noexcept;
// Sets the offset of row y (0-63): 32 below to 31 above the saved offset.
ZQ_ReturnCode ulmaSetRow(const ZQ_PortHandle& h, std::uint8_t savedOffset, unsigned y) noexcept;
// Waits, reads 1C.002A and discards it, waits, and reads the value; `value`
// is written only when that last read succeeds.
ZQ_ReturnCode ulmaSample(const ZQ_PortHandle& h, std::uint16_t& value) noexcept;

}  // namespace merrow

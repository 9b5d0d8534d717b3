// The SERDES eye registers of PIF device 0x1C and the read-and-write-back
// steps the eye functions are made of.
#pragma once

#include <cstdint>
#include <span>

#include "mailbox/pif_mailbox.h"

namespace merrow {

inline constexpr std::uint32_t kEyeDevice = 0x1C;

// Reads the register at base + reg and writes back (value & keep) | set.
struct EyeStep {
  std::uint16_t reg;
  std::uint16_t keep;
  std::uint16_t set;
};

ZQ_ReturnCode runEyeStep(const ZQ_PortHandle& h, std::uint32_t base, EyeStep s) noexcept;
// Runs the steps in order and stops at the first failing mailbox command.
ZQ_ReturnCode runEyeSteps(const ZQ_PortHandle& h, std::uint32_t base,
                          std::span<const EyeStep> steps) noexcept;

}  // namespace merrow

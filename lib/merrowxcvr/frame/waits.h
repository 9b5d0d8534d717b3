// The durations the library passes to ZQ_API_Wait: relative amounts of time in
// one unit, which the host chooses.
#pragma once

#include <cstdint>

#include "merrowxcvr.h"

namespace merrow {

enum class Wait : std::uint32_t {
  Tick = 1,              // before every busy poll; processor reset pulse; trace hand-shake
  TdrSettle = 3,         // after fetching TDR results
  EyeStep = 10,          // between the steps of the ULMA eye measurement
  Sample = 100,          // debug register dump samples; noise results
  PhaseSettle = 1000,    // transmit phase statistics
  PhaseRecheck = 3000,   // between reads of 1.C142
  PhaseRestart = 10000,  // after an autonegotiation restart or a measurement step
  PhaseRelease = 15000,  // after the processor is released from reset
};

inline void wait(const ZQ_PortHandle& h, Wait d) noexcept {
  ZQ_API_Wait(static_cast<std::uint32_t>(d), &h);
}

}  // namespace merrow

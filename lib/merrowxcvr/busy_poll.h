// The firmware's busy flag, 1E.C831 bit 15: every firmware request ends by
// waiting for it to clear, bounded by the process's processor time (clock()).
#pragma once

#include <ctime>

#include "access.h"

namespace merrow {

inline constexpr Register kFirmwareBusy{0x1E, 0xC831};
inline constexpr std::uint16_t kFirmwareBusyBit = 0x8000;

// Bounds in clock() ticks.  The long one follows the start of a cable
// diagnostic and one step of the 10G line test pattern setter.
inline constexpr std::clock_t kBusyPollBound = 100000;
inline constexpr std::clock_t kLongBusyPollBound = 3000000;

// Waits one tick, then reads the flag back to back until it is clear (0) or
// more than `bound` ticks have passed since the first read began (101, even
// when the read that found the bound passed saw the flag clear).  For a kind
// above 4 the read is skipped, so the poll ends at once with 0.
ZQ_ReturnCode waitWhileBusy(const ZQ_PortHandle& h, std::clock_t bound = kBusyPollBound) noexcept;

}  // namespace merrow

// The firmware's busy flag, 1E.C831 bit 15: every firmware request ends by
// waiting for it to clear, bounded by the process's processor time (clock()).
// The same clock rule bounds the other register waits of the library.
#pragma once

#include <ctime>

#include "access.h"

namespace merrow {

inline constexpr Register kFirmwareBusy{0x1E, 0xC831};
inline constexpr std::uint16_t kFirmwareBusyBit = 0x8000;

// Bounds in clock() ticks.  The long one follows the start of a cable
// diagnostic and one step of the 10G line test pattern setter, and bounds the
// line test setters' wait on the connection code.
inline constexpr std::clock_t kBusyPollBound = 100000;
inline constexpr std::clock_t kLongBusyPollBound = 3000000;

// Reads `r` back to back, with no pause, until `done(value)` holds (0) or more
// than `bound` ticks have passed since just before the first read (101, even
// when the read that found the bound passed also satisfied `done`).  A read
// skipped for the kind yields 0: the caller makes sure `done(0)` holds, or
// does not poll, for such a kind.
template <typename Done>
ZQ_ReturnCode pollRegister(const ZQ_PortHandle& h, const Register& r, std::clock_t bound,
                           Done done) noexcept {
  const std::clock_t start = std::clock();
  for (;;) {
    const std::uint16_t value = regRead(h, r);
    if (std::clock() - start > bound) return ZQ_BUSY_TIMEOUT;
    if (done(value)) return ZQ_SUCCESS;
  }
}

// Waits one tick, then polls the flag until it is clear (0) or the bound has
// passed (101).  For a kind above 4 the read is skipped, so the poll ends at
// once with 0.
ZQ_ReturnCode waitWhileBusy(const ZQ_PortHandle& h, std::clock_t bound = kBusyPollBound) noexcept;

// A time-out that a sequence notes and carries on after, reporting it at the
// end in place of its own result.
class RememberedTimeout {
 public:
  // Notes a poll's result; passes it on.
  ZQ_ReturnCode note(ZQ_ReturnCode r) noexcept {
    if (r == ZQ_BUSY_TIMEOUT) timedOut_ = true;
    return r;
  }
  bool timedOut() const noexcept { return timedOut_; }
  // 101 if a noted poll timed out, else `otherwise`.
  ZQ_ReturnCode resultOr(ZQ_ReturnCode otherwise = ZQ_SUCCESS) const noexcept {
    return timedOut_ ? ZQ_BUSY_TIMEOUT : otherwise;
  }

 private:
  bool timedOut_ = false;
};

}  // namespace merrow

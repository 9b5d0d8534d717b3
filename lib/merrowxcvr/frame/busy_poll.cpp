/*
 * Waits once, then polls kFirmwareBusy, passing on the bound and a test for a clear bit.
 */
#include "busy_poll.h"

#include "waits.h"

namespace merrow {

ZQ_ReturnCode waitWhileBusy(const ZQ_PortHandle& h, std::clock_t bound) noexcept {
  wait(h, Wait::Tick);
  return pollRegister(h, kFirmwareBusy, bound,
                      [](std::uint16_t v) { return (v & kFirmwareBusyBit) == 0; });
}

}  // namespace merrow

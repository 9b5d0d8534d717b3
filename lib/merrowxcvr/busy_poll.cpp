/*
 * Waits out the firmware's busy flag by polling it, and gives up once the processor time used
 * exceeds the bound.
 */
#include "busy_poll.h"

#include "waits.h"

namespace merrow {

ZQ_ReturnCode waitWhileBusy(const ZQ_PortHandle& h, std::clock_t bound) noexcept {
  wait(h, Wait::Tick);
  const std::clock_t start = std::clock();
  for (;;) {
    const bool busy = (regRead(h, kFirmwareBusy) & kFirmwareBusyBit) != 0;
    if (std::clock() - start > bound) return ZQ_BUSY_TIMEOUT;
    if (!busy) return ZQ_SUCCESS;
  }
}

}  // namespace merrow

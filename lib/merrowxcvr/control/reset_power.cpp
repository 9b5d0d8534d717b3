// Chip resets, low power, transmitter off and autonegotiation restart.  The
// resets are only started; the others end with the firmware's busy poll.
#include "chip_control.h"
#include "control1.h"
#include "frame/busy_poll.h"

namespace merrow {
namespace {

constexpr Register kResetDiscard{0x1E, 0xCC00};  // read and dropped before a reset
constexpr Register kResetDiscardTarvo{0x1E, 0xCC00, kTarvoOnly};
constexpr std::uint16_t kAnRestart = 0x0200;

// Reads 1E.CC00, then sets `resetBit` of the chip control register unless it
// is set already.  Does not wait for the reset.
void startReset(const ZQ_PortHandle& h, const Register& discard, const Register& control,
                std::uint16_t resetBit) noexcept {
  regRead(h, discard);
  const std::uint16_t v = regRead(h, control);
  if (!(v & resetBit)) regWrite(h, control, v | resetBit);
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_HardReset(const ZQ_PortHandle* port) noexcept {
  startReset(*port, kResetDiscardTarvo, kChipControlTarvo, kHardResetBit);
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_SoftReset(const ZQ_PortHandle* port) noexcept {
  startReset(*port, kResetDiscard, kChipControl, kSoftResetBit);
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_SetLowPower(const ZQ_PortHandle* port) noexcept {
  const ZQ_PortHandle& h = *port;
  const std::uint16_t resets = h.kind == ZQ_TARVO ? kSoftResetBit | kHardResetBit : kSoftResetBit;
  regUpdate(h, kChipControl, resets | kLowPowerBit, kLowPowerBit);
  return waitWhileBusy(h);
}

extern "C" ZQ_ReturnCode ZQ_API_SetHighImpedance(const ZQ_PortHandle* port) noexcept {
  const ZQ_PortHandle& h = *port;
  regUpdateIfDiffers(h, kTransmitDisable, kTransmitDisableBit, kTransmitDisableBit);
  return waitWhileBusy(h);
}

extern "C" ZQ_ReturnCode ZQ_API_RestartAutonegotiation(const ZQ_PortHandle* port) noexcept {
  const ZQ_PortHandle& h = *port;
  regUpdate(h, kAnControl, kControl1Reset | kAnRestart, kAnRestart);
  return waitWhileBusy(h);
}

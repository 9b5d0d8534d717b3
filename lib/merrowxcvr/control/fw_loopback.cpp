// The firmware-managed loopbacks: a mode code and a rate in 4.C444 that the
// PHY's firmware acts on.
#include "frame/busy_poll.h"
#include "test_control.h"

using namespace merrow;

// Both results are decoded from a single read, so mode and rate belong to the same register value.
// A mode code found in no table entry is reported as ZQ_FWLoopbackUnknown, still with ZQ_SUCCESS.
extern "C" ZQ_ReturnCode ZQ_API_GetFWManagedLoopbackControl(const ZQ_PortHandle* port,
                                                            ZQ_FWManagedLoopbackMode* mode,
                                                            ZQ_TestRate* rate) noexcept {
  const std::uint16_t c444 = regRead(*port, kTestControl);
  *mode = loopbackModeOf((c444 & kLoopbackModeMask) >> kLoopbackModeShift);
  *rate = readTestRate(port->kind, c444);
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_SetFWManagedLoopbackControl(const ZQ_PortHandle* port,
                                                            ZQ_FWManagedLoopbackMode mode,
                                                            ZQ_TestRate rate) noexcept {
  const ZQ_PortHandle& h = *port;
  std::uint16_t c444 = regRead(h, kTestControl);
  // Only bits 15:11 change here, so the packet generator bits survive the write. Mode 8, for
  // example, has code 20 and gives 0xA000.
  c444 = static_cast<std::uint16_t>((c444 & ~kLoopbackModeMask) |
                                    loopbackModeCodeOf(mode) << kLoopbackModeShift);
  regWrite(h, kTestControl, withTestRate(h.kind, c444, rate));
  // The poll's result is the setter's own; ZQ_API_SetActive hands it to its final resultOr.
  return waitWhileBusy(h);
}

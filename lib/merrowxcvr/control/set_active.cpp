// ZQ_API_SetActive: back to normal operation.  It undoes what the reset,
// power, loopback, line test and firmware-managed loopback functions and
// three test settings of the configuration can leave behind, one group at a
// time, each group taken by the firmware through a busy poll.  A time-out is
// noted and the sequence goes on; it is reported at the end.
#include "chip_control.h"
#include "configuration.h"
#include "control1.h"
#include "frame/busy_poll.h"
#include "line_test.h"

namespace merrow {
namespace {

constexpr Register kXsTestPatternEnable{0x04, 0x0019};  // bit 2
constexpr Register kXsSettingD800{0x04, 0xD800};        // bit 10
constexpr Register kXsSettingD801{0x04, 0xD801};        // bits 3:0
constexpr Register kPcsSettingF800{0x03, 0xF800};       // bit 0
constexpr Register kXsSettingF802{0x04, 0xF802, kTarvoKesh};  // bit 14

// 1E.0000 is written back ANDed with this: out of reset and low power.
constexpr std::uint16_t activationMask(std::uint32_t kind) {
  return kind == ZQ_TARVO ? 0x37FF : 0x77FF;
}

// Clears `bits` of the register, writing only when one of them is set.
void clearIfSet(const ZQ_PortHandle& h, const Register& r, std::uint16_t bits) noexcept {
  regUpdateIfDiffers(h, r, bits, 0);
}

// Releases a processor that a firmware loader left held: bit 0 cleared, then
// bit 6 set, each written only when needed.  Untouched when bit 0 is clear.
void releaseProcessor(const ZQ_PortHandle& h) noexcept {
  if (!(regRead(h, kProcessorControl) & kProcessorHoldBit)) return;
  regUpdateIfDiffers(h, kProcessorControl, kProcessorHoldBit, 0);
  regUpdateIfDiffers(h, kProcessorControl, kProcessorRunBit, kProcessorRunBit);
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_SetActive(const ZQ_PortHandle* port) noexcept {
  const ZQ_PortHandle& h = *port;
  RememberedTimeout polls;

  releaseProcessor(h);
  regUpdate(h, kChipControl, static_cast<std::uint16_t>(~activationMask(h.kind)), 0);
  regWrite(h, kTransmitDisable, 0);
  polls.note(waitWhileBusy(h));

  clearIfSet(h, kTenGigTestMode, kTenGigModeMask);
  polls.note(waitWhileBusy(h));

  clearIfSet(h, kXsTestPatternEnable, 0x0004);
  clearIfSet(h, kXsSettingD800, 0x0400);
  clearIfSet(h, kXsSettingD801, 0x000F);
  clearIfSet(h, kLowRateTestMode, kOneGigModeMask);
  polls.note(waitWhileBusy(h));

  clearIfSet(h, kLowRateTestMode, kHundredMegModeMask);
  polls.note(waitWhileBusy(h));

  writeLoopback(h, kPmaControl1, kPmaLoopback, false);
  polls.note(waitWhileBusy(h));

  writeLoopback(h, kPcsControl1, kPcsLoopback, false);
  polls.note(waitWhileBusy(h));

  clearIfSet(h, kPcsSettingF800, 0x0001);
  writeLoopback(h, kPhyXsControl1, kPhyXsLoopback, false);
  polls.note(waitWhileBusy(h));

  if (kTarvoKesh.contains(h.kind)) {
    clearIfSet(h, kXsSettingF802, 0x4000);
    polls.note(waitWhileBusy(h));
  }

  const ZQ_ReturnCode fwLoopback = ZQ_API_SetFWManagedLoopbackControl(&h, ZQ_FWLoopbackOff,
                                                                      ZQ_TestRateNone);
  clearIfSet(h, kAnVendorC410, kC410ModeEnable);
  clearIfSet(h, kCommonPatternEnable, 0x0001);
  clearIfSet(h, kPatternWordsEnable, 0x0001);
  return polls.resultOr(fwLoopback);
}

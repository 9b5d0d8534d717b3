// Starting the cable diagnostics.  Every change of 1E.C470 reads it afresh
// and writes only when the bits differ from what is wanted.
#include "cable_diags.h"
#include "frame/busy_poll.h"

namespace merrow {
namespace {

// TDR and the two PSD tests: refused while a test runs; otherwise ask for
// the first result part, select the test and start it.
ZQ_ReturnCode runMultiPart(const ZQ_PortHandle& h, DiagTest test) noexcept {
  if (regRead(h, kDiagControl) & kDiagRunning) return ZQ_CABLE_DIAG_IN_PROGRESS;
  regUpdateIfDiffers(h, kDiagControl, kDiagPartRequest, kDiagPartRequest);
  regUpdateIfDiffers(h, kDiagControl, kDiagSelection, selectionBits(test));
  regUpdateIfDiffers(h, kDiagControl, kDiagRunning, kDiagRunning);
  return waitWhileBusy(h, kLongBusyPollBound);
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_RunBasicCableDiags(const ZQ_PortHandle* port) noexcept {
  const ZQ_PortHandle& h = *port;
  regUpdateIfDiffers(h, kDiagControl, kDiagPartRequest, 0);
  RememberedTimeout before;
  before.note(waitWhileBusy(h));
  regUpdateIfDiffers(h, kDiagControl, kDiagRunning, kDiagRunning);
  if (waitWhileBusy(h, kLongBusyPollBound) == ZQ_BUSY_TIMEOUT) return ZQ_BUSY_TIMEOUT;
  return before.resultOr();
}

extern "C" ZQ_ReturnCode ZQ_API_RunTDRCableDiags(const ZQ_PortHandle* port) noexcept {
  return runMultiPart(*port, DiagTest::Tdr);
}

extern "C" ZQ_ReturnCode ZQ_API_RunNoisePSDCableDiags(const ZQ_PortHandle* port,
                                                      std::uint32_t mode) noexcept {
  return runMultiPart(*port, noiseTest(mode));
}

extern "C" ZQ_ReturnCode ZQ_API_RunRFIPSDCableDiags(const ZQ_PortHandle* port) noexcept {
  return runMultiPart(*port, DiagTest::Rfi);
}

// The standard loopbacks of the clause 45 control registers: PMA local
// loopback on the line side (1.0000 bit 0) and PHY XS loopback on the system
// side (4.0000 bit 14).  Both are set only on a connection at 10G, 1G or 100M.
#include "control1.h"
#include "frame/busy_poll.h"

namespace merrow {
namespace {

bool loopbackAllowed(ZQ_ConnectionState s) {
  return s == ZQ_Connected10G || s == ZQ_Connected1G || s == ZQ_Connected100M;
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_GetLoopbackControl(const ZQ_PortHandle* port,
                                                   ZQ_LoopbackControl* loopback) noexcept {
  const bool pma = regRead(*port, kPmaControl1) & kPmaLoopback;
  const bool phyXs = regRead(*port, kPhyXsControl1) & kPhyXsLoopback;
  *loopback = pma ? ZQ_LoopbackPma : phyXs ? ZQ_LoopbackPhyXs : ZQ_LoopbackNone;
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_SetLoopbackControl(const ZQ_PortHandle* port,
                                                   ZQ_LoopbackControl loopback) noexcept {
  const ZQ_PortHandle& h = *port;
  RememberedTimeout clearing;
  writeLoopback(h, kPmaControl1, kPmaLoopback, false);
  clearing.note(waitWhileBusy(h));
  writeLoopback(h, kPhyXsControl1, kPhyXsLoopback, false);
  clearing.note(waitWhileBusy(h));

  ZQ_ConnectionStatus status{};
  ZQ_API_GetConnectionStatus(&h, &status);
  const bool allowed = loopbackAllowed(status.state);
  if (loopback == ZQ_LoopbackPhyXs) {
    if (!allowed) return ZQ_LOOPBACK_UNAVAILABLE;
    writeLoopback(h, kPhyXsControl1, kPhyXsLoopback, true);
    if (waitWhileBusy(h) == ZQ_BUSY_TIMEOUT) return ZQ_BUSY_TIMEOUT;
  } else if (loopback == ZQ_LoopbackPma && allowed) {
    writeLoopback(h, kPmaControl1, kPmaLoopback, true);
    if (waitWhileBusy(h) == ZQ_BUSY_TIMEOUT) return ZQ_BUSY_TIMEOUT;
  }
  return clearing.resultOr();
}

// ZQ_API_GetConnectionStatus: reset and hold state, the connection state, and
// the system-side interface of 4.E812.
#include <array>

#include "connection.h"

namespace merrow {
namespace {

constexpr Register kConnectionStatus2{0x07, 0xC811};
constexpr Register kTenGigAnStatus{0x07, 0x0021};  // bit 14: resolved as master
constexpr Register kSysIntfStatus{0x04, 0xE812, kKeshToDova};

// 4.E812 bits 7:3; codes 11 to 31 report no mode.
constexpr std::array<ZQ_SystemInterfaceMode, 11> kSysIntfModeByCode{{
    ZQ_SysIntfMode1, ZQ_SysIntfMode2, ZQ_SysIntfMode0, ZQ_SysIntfMode7, ZQ_SysIntfMode3,
    ZQ_SysIntfMode4, ZQ_SysIntfMode6, ZQ_SysIntfMode5, ZQ_SysIntfMode8, ZQ_SysIntfMode9,
    ZQ_SysIntfMode10,
}};

constexpr std::uint32_t bit(std::uint16_t v, unsigned n) { return (v >> n) & 1u; }

// Reset and hold win over the connection code, although the codes in c were read earlier, before
// the chip is asked about either.
ZQ_ConnectionState deriveState(const ZQ_PortHandle& h, const Connection& c) noexcept {
  switch (readChipHold(h)) {
    case ChipHold::Reset: return ZQ_Reset;
    case ChipHold::ProcessorHeld: return ZQ_ProcessorHeld;
    case ChipHold::Running: break;
  }
  if (!isPhyFamily(h.kind)) return ZQ_Code0;
  return connectionState(c.code, c.rate);
}

void readSystemInterface(const ZQ_PortHandle& h, ZQ_ConnectionStatus& s) noexcept {
  if (h.kind == ZQ_TARVO) {  // TARVO reports no system-side interface
    s.sysIntfMode = ZQ_SysIntfNone;
    // Rate 7 and status 3 are also the highest values these fields can take on kinds 1 to 4, so
    // neither is unique to TARVO.
    s.sysIntfRate = 7;
    s.sysIntfStatus = 3;
    s.sysIntfFlag12 = 0;
    s.sysIntfFlag13 = 0;
    return;
  }
  if (!isPhyFamily(h.kind)) return;  // left as the caller had them
  // 4.E812 is read anew for each field, so the five may stem from different moments. A steady
  // 0x5218 gives code 3 (ZQ_SysIntfMode7), rate 2, status 1, flag 12 set and flag 13 clear.
  const std::uint32_t mode = (regRead(h, kSysIntfStatus) >> 3) & 0x1Fu;
  s.sysIntfMode = mode < kSysIntfModeByCode.size() ? kSysIntfModeByCode[mode] : ZQ_SysIntfNone;
  const std::uint32_t rate = (regRead(h, kSysIntfStatus) >> 8) & 0xFu;
  // Four bits can hold 8 to 15; these collapse to 7.
  s.sysIntfRate = rate > 7 ? 7 : rate;
  s.sysIntfStatus = regRead(h, kSysIntfStatus) >> 14;
  s.sysIntfFlag12 = bit(regRead(h, kSysIntfStatus), 12);
  s.sysIntfFlag13 = bit(regRead(h, kSysIntfStatus), 13);
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_GetConnectionStatus(const ZQ_PortHandle* port,
                                                    ZQ_ConnectionStatus* status) noexcept {
  const ZQ_PortHandle& h = *port;
  ZQ_ConnectionStatus& s = *status;
  const bool family = isPhyFamily(h.kind);
  // 7.C800 and 7.C810 are read once here, and the c810 fields, the duplex flag and the connection
  // state all draw on that copy.
  const Connection c = readConnection(h);
  s.c810Bit15 = family ? bit(c.c810, 15) : 0;
  s.c810Bit14 = family ? bit(c.c810, 14) : 0;
  s.c811Value = family ? regRead(h, kConnectionStatus2) : 0;
  s.state = deriveState(h, c);
  s.fullDuplex = family ? c.c800 & kFullDuplexBit : 0;
  // 0 means the bit does not apply, 1 that it is clear and 2 that it is set: 0x0900 holds code 4
  // with bit 8 set, giving 2.
  s.c810Bit8State =
      family && (c.code == 3 || c.code == kCodeConnected) ? 1 + bit(c.c810, 8) : 0;
  // A skipped read (a kind above 4) gives 0, so slave 1.
  s.slave = (regRead(h, kTenGigAnStatus) & 0x4000) ? 0 : 1;
  readSystemInterface(h, s);
  return ZQ_SUCCESS;
}

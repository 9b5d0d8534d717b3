// Alarm enables: the control record read from and written to the enable
// registers, the group enables of 1E.FF01, and the top mask 1E.FF00.
#include "alarm_table.h"

namespace merrow::alarms {
namespace {

// ---- Getter ------------------------------------------------------------------
//
// One register read per entry, in this order.  Most entries serve one alarm;
// four serve a run of alarms in one register.  An entry is read when one of
// its alarms has an enable bit on the kind; its `second` form reads the extra
// enable bit that alarms 7 and 8 have on kinds 0 and 1.
struct EnableRead {
  std::array<std::uint8_t, 4> alarms;
  std::uint8_t count = 1;
  bool second = false;
};
constexpr EnableRead one(std::uint8_t a) { return {{a}, 1, false}; }
constexpr EnableRead secondBit(std::uint8_t a) { return {{a}, 1, true}; }
constexpr EnableRead run(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {{a, b, c, d}, 4, false};
}

inline constexpr EnableRead kReads[] = {
    one(0),
    one(1),
    one(2),
    one(21),
    one(36),
    one(35),
    one(18),
    one(20),
    one(19),
    one(10),
    one(11),
    one(15),
    one(17),
    one(16),
    one(60),
    one(62),
    one(63),
    one(64),
    one(65),
    one(66),
    one(67),
    one(56),
    one(58),
    one(57),
    one(59),
    one(43),
    one(45),
    one(44),
    one(46),
    one(48),
    one(47),
    one(7),
    one(8),
    secondBit(7),
    secondBit(8),
    one(61),
    one(5),
    one(4),
    one(3),
    one(9),
    one(6),
    run(52, 53, 54, 55),
    one(51),
    run(31, 32, 33, 34),
    run(27, 28, 29, 30),
    one(26),
    run(22, 23, 24, 25),
    one(14),
    one(13),
    one(12),
    one(37),
    one(38),
    one(39),
    one(40),
    one(41),
    one(42),
    one(49),
    one(50),
};

constexpr bool entryApplies(const EnableRead& e, std::uint32_t kind) {
  if (e.second && !kTarvoKesh.contains(kind)) return false;
  for (unsigned i = 0; i < e.count; ++i)
    if (kAlarms[e.alarms[i]].enableKinds.contains(kind)) return true;
  return false;
}

constexpr unsigned readsFor(std::uint32_t kind) {
  unsigned n = 0;
  for (const EnableRead& e : kReads) n += entryApplies(e, kind) ? 1 : 0;
  return n;
}
static_assert(readsFor(ZQ_TARVO) == 55 && readsFor(ZQ_KESH) == 58 && readsFor(ZQ_ULMA) == 46 &&
              readsFor(ZQ_PIRN) == 46 && readsFor(ZQ_DOVA) == 46);

// Every alarm is read once (7 and 8 twice), from one register per entry.
constexpr bool eachAlarmReadOnce() {
  std::array<unsigned, kAlarms.size()> seen{};
  for (const EnableRead& e : kReads)
    for (unsigned i = 0; i < e.count; ++i) {
      seen[e.alarms[i]] += 1;
      if (!kAlarms[e.alarms[i]].enable.sameAs(kAlarms[e.alarms[0]].enable)) return false;
      if (e.second && !kAlarms[e.alarms[i]].enableBitTarvoKesh) return false;
    }
  for (std::size_t n = 0; n < seen.size(); ++n)
    if (seen[n] != (kAlarms[n].enableBitTarvoKesh ? 2u : 1u)) return false;
  return true;
}
static_assert(eachAlarmReadOnce());

// ---- Setter ------------------------------------------------------------------
//
// Every register is written whole, in this order, with the enable bits of the
// alarms it holds for the kind (none for some, which are written 0).  4.F401
// does not exist on TARVO; 3.D404 only there.
inline constexpr AlarmRegister kWrites[] = {
    kAnD000,
    kAnD001,
    kXsD000,
    kXsD001,
    kPcsD000,
    kPcsD001,
    kPcsD002,
    kPmaD000,
    kPmaD001,
    kGlobalD400,
    kGlobalD401,
    kGlobalD402,
    k1DF420,
    k1DF410,
    kAnD400,
    kAnD401,
    {0x07, 0xD402},
    {0x07, 0xF400},
    {0x07, 0xF401},
    kAnF402,
    {0x07, 0xF403},
    kXsD400,
    kXsD401,
    kXsD402,
    {0x04, 0xF400},
    kXsF401,
    {0x03, 0xD400},
    {0x03, 0xD401},
    {0x03, 0xD402},
    {0x03, 0xD403},
    {0x03, 0xD404, 0, kTarvoOnly},
    kPcsF400,
    {0x03, 0xF401},
    {0x03, 0xF402},
    {0x03, 0xF403},
    {0x03, 0xF404},
    kPcsF405,
    kPcsF406,
};

constexpr bool eachEnableWrittenOnce() {
  for (const Alarm& a : kAlarms) {
    unsigned n = 0;
    for (const AlarmRegister& w : kWrites) n += w.sameAs(a.enable) ? 1 : 0;
    if (n != 1) return false;
  }
  for (std::uint32_t kind = ZQ_TARVO; kind <= ZQ_DOVA; ++kind) {
    unsigned n = 1;  // 1E.FF01
    for (const AlarmRegister& w : kWrites) n += w.kinds.contains(kind) ? 1 : 0;
    if (n != 38) return false;
  }
  return true;
}
static_assert(eachEnableWrittenOnce());

}  // namespace
}  // namespace merrow::alarms

using namespace merrow;
using namespace merrow::alarms;

extern "C" ZQ_ReturnCode ZQ_API_GetAlarmControl(const ZQ_PortHandle* port,
                                                ZQ_AlarmControl* control) noexcept {
  const ZQ_PortHandle& h = *port;
  ZQ_AlarmControl& out = *control;
  if (!isPhyFamily(h.kind)) {
    for (const Alarm& a : kAlarms)
      if (a.above4 == Above4::Zero) out.*a.control = 0;
    return ZQ_SUCCESS;
  }
  for (const Alarm& a : kAlarms) out.*a.control = 0;
  for (const EnableRead& e : kReads) {
    if (!entryApplies(e, h.kind)) continue;
    const std::uint16_t value = regRead(h, kAlarms[e.alarms[0]].enable.forKind(h.kind));
    for (unsigned i = 0; i < e.count; ++i) {
      const Alarm& a = kAlarms[e.alarms[i]];
      if (!a.enableKinds.contains(h.kind)) continue;
      const std::uint16_t bit = e.second ? a.enableBitTarvoKesh : a.enableBit;
      if (value & bit) out.*a.control = 1;
    }
  }
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_SetAlarmControl(const ZQ_PortHandle* port,
                                                const ZQ_AlarmControl* control) noexcept {
  const ZQ_PortHandle& h = *port;
  const ZQ_AlarmControl& in = *control;
  std::uint16_t groups = 0;
  for (const Alarm& a : kAlarms)
    if (in.*a.control != 0) groups |= a.groupBitsFor(h.kind);
  for (const AlarmRegister& w : kWrites) {
    std::uint16_t value = 0;
    for (const Alarm& a : kAlarms)
      if (a.enable.sameAs(w) && a.enableKinds.contains(h.kind) && in.*a.control != 0)
        value |= a.enableBits(h.kind);
    regWrite(h, w.forKind(h.kind), value);
  }
  regWrite(h, kGroupEnables, groups);
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_MaskAllAlarms(const ZQ_PortHandle* port) noexcept {
  regWrite(*port, kAlarmMask, 0x0000);
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_UnMaskAllAlarms(const ZQ_PortHandle* port) noexcept {
  regWrite(*port, kAlarmMask, 0xFFFF);
  return ZQ_SUCCESS;
}

// Alarm status: the summary-tree walk and the raw read of every status
// register, both filling the record through one decoder.  A status register
// is read at most once per call: reading clears its latched bits.
#include "alarm_table.h"

namespace merrow::alarms {
namespace {

// Takes the alarms of one status register from the value read, for the kind.
void takeAlarms(std::uint32_t kind, StatusRegister r, std::uint16_t value,
                ZQ_AlarmStatus& out) noexcept {
  for (const Alarm& a : kAlarms) {
    if (a.statusReg != r || !a.reportedFor(kind)) continue;
    const bool bitSet = (value & a.statusBits(kind)) != 0;
    out.*a.status = bitSet != a.clearRaises ? 1 : 0;
  }
}

std::uint16_t readStatus(const ZQ_PortHandle& h, StatusRegister r, ZQ_AlarmStatus& out) noexcept {
  const std::uint16_t v = regRead(h, kStatusRegisters[r].forKind(h.kind));
  takeAlarms(h.kind, r, v, out);
  return v;
}

void takeC850(const ZQ_PortHandle& h, std::uint16_t cc00, ZQ_AlarmStatus& out) noexcept {
  if (cc00 & kC850Follows) out.globalC850 = regRead(h, kGlobalC850);
}

void setGroups(ZQ_AlarmStatus& out) noexcept {
  for (const Group& g : kGroups) {
    std::uint32_t any = 0;
    for (unsigned n = g.first; n <= g.last; ++n) any |= out.*kAlarms[n].status;
    out.*g.flag = any;
  }
}

// ---- The summary tree --------------------------------------------------------
//
// 1E.FC00 (G) says which standard status registers may hold an alarm and, in
// bit 0, that a vendor alarm is pending; 1E.FC01 (V) says which vendor groups
// are.  Under them each MMD's summary register names the status registers.

inline constexpr Register kTop{0x1E, 0xFC00};
inline constexpr Register kVendorTop{0x1E, 0xFC01};
inline constexpr std::uint16_t kVendorPending = 0x0001;

enum class Top : std::uint8_t { G, V };
// Which of the branch's summary registers holds a leaf's bit.
enum class From : std::uint8_t { None, First, Second };

// A status register read when its top bit and its summary bit are set.  The
// summary bit may sit elsewhere on TARVO.
struct Leaf {
  std::uint16_t top;
  From from, tarvoFrom;
  std::uint16_t bit, tarvoBit;
  StatusRegister status;
};
constexpr Leaf leaf(std::uint16_t top, unsigned bit, StatusRegister s) {
  return {static_cast<std::uint16_t>(1u << top),
          From::First,
          From::First,
          static_cast<std::uint16_t>(1u << bit),
          static_cast<std::uint16_t>(1u << bit),
          s};
}
constexpr Leaf direct(std::uint16_t top, StatusRegister s) {
  return {static_cast<std::uint16_t>(1u << top), From::None, From::None, 0, 0, s};
}

// One summary register read (and a second one on some kinds) when any top bit
// of its leaves is set, and the leaves under it.
struct Branch {
  Top top;
  Register summary;  // MMD 0: none
  Register second;   // MMD 0: none
  std::array<Leaf, 4> leaves;
  std::uint8_t count;

  constexpr std::uint16_t topBits() const {
    std::uint16_t bits = 0;
    for (unsigned i = 0; i < count; ++i) bits |= leaves[i].top;
    return bits;
  }
};

inline constexpr Register kNone{0, 0};
inline constexpr Register kAnSummary{0x07, 0xFC00}, kXsSummary{0x04, 0xFC00},
    kPcsSummary{0x03, 0xFC00}, kPmaSummary{0x01, 0xFC00}, k1DSummary{0x1D, 0xFC00},
    kPcsSummary2{0x03, 0xFC02, kKeshToDova};

// In the order of the walk.  The vendor branches read 7/4/3.FC00 a second
// time: a summary register does not latch.
inline constexpr std::array<Branch, 11> kTree{{
    {Top::G, kAnSummary, kNone, {{leaf(8, 15, kAn0001), leaf(7, 14, kAn0021)}}, 2},
    {Top::G, kXsSummary, kNone, {{leaf(10, 15, kXs0001), leaf(9, 14, kXs0008)}}, 2},
    {Top::G,
     kPcsSummary,
     kNone,
     {{leaf(13, 15, kPcs0001), leaf(12, 14, kPcs0008), leaf(11, 13, kPcs0021)}},
     3},
    {Top::G, kPmaSummary, kNone, {{leaf(15, 11, kPma0001), leaf(14, 10, kPma0008)}}, 2},
    {Top::V, kNone, kNone, {{direct(2, kGlobalCC00)}}, 1},
    {Top::V, kNone, kNone, {{direct(1, kGlobalCC01)}}, 1},
    {Top::V, kNone, kNone, {{direct(0, kGlobalCC02)}}, 1},
    {Top::V, k1DSummary, kNone, {{leaf(11, 4, k1DEC20), leaf(11, 2, k1DEC10)}}, 2},
    {Top::V,
     kAnSummary,
     kNone,
     {{leaf(12, 10, kAnCC00), leaf(12, 9, kAnCC01), leaf(12, 1, kAnEC02)}},
     3},
    {Top::V,
     kXsSummary,
     kNone,
     {{leaf(13, 10, kXsCC00), leaf(13, 9, kXsCC01), leaf(13, 8, kXsCC02), leaf(13, 1, kXsEC01)}},
     4},
    // 3.FC02 (not on TARVO) holds the EC05/EC06 bits; TARVO keeps them in 3.FC00.
    {Top::V,
     kPcsSummary,
     kPcsSummary2,
     {{leaf(14, 6, kPcsEC00),
       {1u << 14, From::Second, From::First, 1u << 7, 1u << 1, kPcsEC05},
       {1u << 14, From::Second, From::First, 1u << 6, 1u << 0, kPcsEC06}}},
     3},
}};

// Every status register hangs from the tree exactly once.
constexpr bool eachStatusRegisterOnce() {
  std::array<unsigned, kStatusRegisterCount> seen{};
  for (const Branch& b : kTree)
    for (unsigned i = 0; i < b.count; ++i) ++seen[b.leaves[i].status];
  for (unsigned n : seen)
    if (n != 1) return false;
  return true;
}
static_assert(eachStatusRegisterOnce());

}  // namespace
}  // namespace merrow::alarms

using namespace merrow;
using namespace merrow::alarms;

extern "C" ZQ_ReturnCode ZQ_API_GetAlarmStatus(const ZQ_PortHandle* port,
                                               ZQ_AlarmStatus* status) noexcept {
  const ZQ_PortHandle& h = *port;
  ZQ_AlarmStatus& out = *status;
  out = ZQ_AlarmStatus{};
  const std::uint16_t g = regRead(h, kTop);
  std::uint16_t v = 0;
  bool vendorRead = false;
  for (const Branch& b : kTree) {
    if (b.top == Top::V && !vendorRead) {
      if (g & kVendorPending) v = regRead(h, kVendorTop);
      vendorRead = true;
    }
    const std::uint16_t top = b.top == Top::G ? g : v;
    if (!(top & b.topBits())) continue;
    const std::uint16_t first = b.summary.mmd ? regRead(h, b.summary) : 0;
    const std::uint16_t second = b.second.mmd ? regRead(h, b.second) : 0;
    for (unsigned i = 0; i < b.count; ++i) {
      const Leaf& l = b.leaves[i];
      if (!(top & l.top)) continue;
      const bool tarvo = h.kind == ZQ_TARVO;
      const From from = tarvo ? l.tarvoFrom : l.from;
      const std::uint16_t bit = tarvo ? l.tarvoBit : l.bit;
      if (from == From::First && !(first & bit)) continue;
      if (from == From::Second && !(second & bit)) continue;
      const std::uint16_t value = readStatus(h, l.status, out);
      if (l.status == kGlobalCC00) takeC850(h, value, out);
    }
  }
  setGroups(out);
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_GetRawAlarmStatus(const ZQ_PortHandle* port,
                                                  ZQ_AlarmStatus* status) noexcept {
  const ZQ_PortHandle& h = *port;
  ZQ_AlarmStatus& out = *status;
  out = ZQ_AlarmStatus{};
  std::uint16_t cc00 = 0;
  for (std::uint8_t r = 0; r < kStatusRegisterCount; ++r) {
    const auto reg = static_cast<StatusRegister>(r);
    const std::uint16_t value = readStatus(h, reg, out);
    if (reg == kGlobalCC00) cc00 = value;
    // 1E.C850 follows the three global registers.
    if (reg == kGlobalCC02) takeC850(h, cc00, out);
  }
  setGroups(out);
  return ZQ_SUCCESS;
}

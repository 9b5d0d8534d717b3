// ZQ_API_Get10G_ConnectionStatus: line measurements and counters of a
// connection at 10, 5 or 2.5 Gb/s.
#include <array>
#include <cstdlib>

#include "connection.h"
#include "counter_pair.h"
#include "line_counters.h"
#include "xs_c441.h"

namespace merrow {
namespace {

constexpr Register kPowerBackoff{0x01, 0x0083};  // bits 12:10 ours, 15:13 the partner's
constexpr std::array<Register, 4> kSnrMargin{
    {{0x01, 0x0085}, {0x01, 0x0086}, {0x01, 0x0087}, {0x01, 0x0088}}};
constexpr Register kPairSwap{0x01, 0x0082};  // bits 1:0 assignment, 11:8 polarity of A-D
constexpr Register kSkewB{0x01, 0x0091};     // bits 14:8
constexpr Register kSkewCD{0x01, 0x0092};    // bits 6:0 C, 14:8 D

// The cable pair (A 0 .. D 3) each channel A-D receives, by 1.0082 bits 1:0.
constexpr std::array<std::array<std::uint8_t, 4>, 4> kPairByAssignment{{
    {1, 0, 3, 2},
    {0, 1, 3, 2},
    {1, 0, 2, 3},
    {0, 1, 2, 3},
}};

// A counter set: four counters, the order they are read in, and whether the
// PHY keeps them at all (else all four are 0 and nothing is read).
struct CounterSet {
  bool kept;
  std::array<CounterPair, 4> counters;
  std::array<std::uint8_t, 4> readOrder;
};

// 0x03FF keeps ten bits of the high word, so a counter built here ends at 0x3FFFFFF.
constexpr CounterPair pair(std::uint8_t mmd, std::uint16_t low) {
  return {{mmd, low}, {mmd, static_cast<std::uint16_t>(low + 1)}, 0x03FF};
}

constexpr CounterSet kNotKept{false, {}, {}};

// Counter set A.  The MMD 4 set is read 1, 3, 0, 2; the MMD 3 sets 0, 2, 1, 3.
constexpr CounterSet kSetAXs{
    true, {pair(4, 0xC802), pair(4, 0xE802), pair(4, 0xC804), pair(4, 0xE804)}, {1, 3, 0, 2}};
constexpr CounterSet kSetAPcsTarvoKesh{
    true, {pair(3, 0xE870), pair(3, 0xC870), pair(3, 0xE872), pair(3, 0xC872)}, {0, 2, 1, 3}};
constexpr CounterSet kSetAPcsUlmaToDova{
    true, {pair(3, 0xE860), pair(3, 0xC860), pair(3, 0xE862), pair(3, 0xC862)}, {0, 2, 1, 3}};

// Counter set B by S2 (2 and above: none), read 1, 3, 0, 2.
constexpr std::array<CounterSet, 3> kSetB{{
    {true, {pair(3, 0xC820), pair(3, 0xE812), pair(3, 0xC822), pair(3, 0xE814)}, {1, 3, 0, 2}},
    {true, {pair(3, 0xC860), pair(3, 0xE860), pair(3, 0xC862), pair(3, 0xE862)}, {1, 3, 0, 2}},
    kNotKept,
}};

// Counter set A by S1 and kind.
const CounterSet& setA(std::uint32_t s1, std::uint32_t kind) {
  const bool tarvoKesh = kTarvoKesh.contains(kind);
  if (s1 == 0) return tarvoKesh ? kSetAPcsTarvoKesh : kSetAPcsUlmaToDova;
  // Selectors 1 to 3 name the MMD 4 set, which is used on kinds 0 and 1 only; on the other kinds
  // they give four zeros.
  if (s1 <= 3 && tarvoKesh) return kSetAXs;
  return kNotKept;
}

struct Selectors {
  std::uint32_t s1;
  std::uint32_t s2;
};

Selectors readSelectors(const ZQ_PortHandle& h) noexcept {
  // Kinds 2 to 4 have s2 fixed at 0, so their counter set B is the first entry of kSetB.
  if (kUlmaToDova.contains(h.kind)) return {counterSelectCode(regRead(h, kCounterSelect)), 0};
  if (kTarvoKesh.contains(h.kind)) {
    const std::uint16_t c441 = regRead(h, kXsC441);
    return {xsC441Code(c441), xsC441Field(c441)};
  }
  // 4 and 2 lie past the last kept choice for sets A and B, so both come out as zeros with no
  // read.
  return {4, 2};
}

void readSet(const ZQ_PortHandle& h, const CounterSet& set, WordOrder order,
             std::array<std::uint32_t*, 4> out) noexcept {
  if (!set.kept) {
    for (std::uint32_t* o : out) *o = 0;
    return;
  }
  // readOrder fixes when a counter is read, not where it goes: with 1, 3, 0, 2 the first value
  // read still lands in out[1].
  for (std::uint8_t i : set.readOrder) *out[i] = readCounter(h, set.counters[i], order);
}

// The 7-bit two's complement field at `shift`, times 1.25 rounded half away
// from zero.
std::int16_t skew(std::uint16_t reg, unsigned shift) {
  const std::int32_t field = (reg >> shift) & 0x7F;
  const std::int32_t v = field >= 64 ? field - 128 : field;
  // Bit 1 of the magnitude tells whether v / 4 dropped a half or more. Field 0x7E is -2 and gives
  // -2 + 0 - 1 = -3, for -2.5; field 3 gives 3 + 0 + 1 = 4, for 3.75.
  const std::int32_t half = (std::abs(v) >> 1) & 1;
  return static_cast<std::int16_t>(v + v / 4 + (v < 0 ? -half : half));
}

void readLineMeasurements(const ZQ_PortHandle& h, ZQ_10G_ConnectionStatus& s,
                          WordOrder order) noexcept {
  const LineCounts c = readLineCounts(h, order);
  s.pcsCounterE820 = c.pcsCounterE820;
  s.pcsCounterE810 = c.pcsCounterE810;
  const std::array<std::uint32_t*, 5> wide{&s.bin1, &s.bin2, &s.bin3, &s.bin4, &s.bin5};
  for (std::size_t i = 0; i < wide.size(); ++i) *wide[i] = c.bins[i];
  const std::array<std::uint16_t*, 3> narrow{&s.bin6, &s.bin7, &s.bin8};
  for (std::size_t i = 0; i < narrow.size(); ++i)
    *narrow[i] = static_cast<std::uint16_t>(c.bins[wide.size() + i]);

  const auto& bins = c.bins;
  // These take 64 bits because the five 32-bit bins alone can overflow a 32-bit sum. binTotal
  // keeps the low 32 bits, while the mean uses the full sum.
  std::uint64_t total = 0, weighted = 0;
  for (std::size_t i = 0; i < bins.size(); ++i) {
    total += bins[i];
    weighted += (i + 1) * std::uint64_t{bins[i]};
  }
  s.binTotal = static_cast<std::uint32_t>(total);
  // Dividing at twice the scale, adding 1 and halving rounds to the nearest tenth. One count in
  // bin 1 and two in bin 2 give total 3 and weighted 5, so 100 / 3 = 33 and 34 / 2 = 17. Empty
  // bins give 10 instead of a division by zero.
  s.binMeanTenths = static_cast<std::uint8_t>(total == 0 ? 10 : (20 * weighted / total + 1) / 2);

  // Each step of the 3-bit code takes off 20: local runs from 42 at code 0 to -98 at code 7,
  // partner from 43 to -97.
  s.txPowerLocal = static_cast<std::int16_t>(42 - 20 * ((regRead(h, kPowerBackoff) >> 10) & 7));
  s.txPowerPartner = static_cast<std::int16_t>(43 - 20 * ((regRead(h, kPowerBackoff) >> 13) & 7));

  const std::array<std::int16_t*, 4> snr{&s.snrMarginA, &s.snrMarginB, &s.snrMarginC,
                                         &s.snrMarginD};
  // Flipping the top bit moves zero from 0x8000 to 0: 0x8005 becomes 5 and 0x7FFF becomes -1.
  for (std::size_t i = 0; i < snr.size(); ++i)  // offset binary
    *snr[i] = static_cast<std::int16_t>(regRead(h, kSnrMargin[i]) ^ 0x8000);

  const std::uint16_t swap = regRead(h, kPairSwap);
  const auto& pairs = kPairByAssignment[swap & 3];
  const std::array<std::uint32_t*, 4> channel{&s.pairA, &s.pairB, &s.pairC, &s.pairD};
  // Each result is twice the pair number plus the polarity bit. 0x0801 selects row 1 (0, 1, 3, 2)
  // with only A's bit set, giving 1, 2, 6, 4.
  for (std::size_t i = 0; i < channel.size(); ++i)  // polarity: A bit 11 .. D bit 8
    *channel[i] = 2u * pairs[i] + ((swap >> (11 - i)) & 1u);

  s.skewB = skew(regRead(h, kSkewB), 8);
  const std::uint16_t cd = regRead(h, kSkewCD);
  s.skewC = skew(cd, 0);
  s.skewD = skew(cd, 8);
}

// This must cover each field that readLineMeasurements sets, or the caller would see stale values.
// The mean is 0 here but at least 10 after a measurement, so the two can be told apart.
void clearLineMeasurements(ZQ_10G_ConnectionStatus& s) noexcept {
  s.pcsCounterE820 = s.pcsCounterE810 = 0;
  s.bin1 = s.bin2 = s.bin3 = s.bin4 = s.bin5 = 0;
  s.bin6 = s.bin7 = s.bin8 = 0;
  s.binTotal = 0;
  s.binMeanTenths = 0;
  s.txPowerLocal = s.txPowerPartner = 0;
  s.snrMarginA = s.snrMarginB = s.snrMarginC = s.snrMarginD = 0;
  s.pairA = s.pairB = s.pairC = s.pairD = 0;
  s.skewB = s.skewC = s.skewD = 0;
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_Get10G_ConnectionStatus(const ZQ_PortHandle* port,
                                                        ZQ_10G_ConnectionStatus* status) noexcept {
  const ZQ_PortHandle& h = *port;
  ZQ_10G_ConnectionStatus& s = *status;
  const Connection c = readConnection(h);
  s.valid = is10GValid(h.kind, c.code, c.rate) ? 1 : 0;
  WordOrder order = WordOrder::LowFirst;
  if (s.valid) {
    order = readWordOrder(h);
    readLineMeasurements(h, s, order);
  } else {
    clearLineMeasurements(s);
  }
  const Selectors sel = readSelectors(h);
  readSet(h, setA(sel.s1, h.kind), order, {&s.counterA0, &s.counterA1, &s.counterA2, &s.counterA3});
  // The bound keeps a selector past the table from indexing outside it; such values take the last
  // entry, which reads nothing.
  readSet(h, sel.s2 < kSetB.size() ? kSetB[sel.s2] : kSetB.back(), order,
          {&s.counterB0, &s.counterB1, &s.counterB2, &s.counterB3});
  return ZQ_SUCCESS;
}

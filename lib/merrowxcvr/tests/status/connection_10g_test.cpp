// ZQ_API_Get10G_ConnectionStatus and ZQ_API_Get100M_1G_ConnectionStatus.
#include <array>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "phy_case.h"
#include "simphy/counters.h"

namespace merrowtest {
namespace {

// Runs the two connection status getters on a simulated PHY. Each test sets a connection state,
// pokes registers, calls a getter on a record filled with 0xA5 bytes, then compares the fields and
// often the access log as well. The log accumulates between calls and registers keep their values,
// so a test that counts or orders reads inside a loop clears the log first. TenGigLatched builds
// on the 10G fixture and swaps plain registers for counters that latch, which shows whether the
// two words of a counter belong together.
struct PairRegs {
  Reg low;
  Reg high;
};

class TenGigStatus : public PhyCase {
 protected:
  // Because the record starts as 0xA5 bytes, a zero that a test finds was stored by the getter and
  // is not left over from initialisation.
  ZQ_10G_ConnectionStatus get(std::uint32_t kind) {
    ZQ_10G_ConnectionStatus s;
    std::memset(&s, 0xA5, sizeof s);  // every field must be written
    const ZQ_PortHandle h = port(kind);
    EXPECT_EQ(ZQ_API_Get10G_ConnectionStatus(&h, &s), ZQ_SUCCESS);
    return s;
  }
  // The two words of a counter, `low` and `high`, poked.
  void pokePair(Reg low, std::uint32_t value) {
    // The cast keeps the lower 16 bits and the shift moves down the upper 16: 0x00020003 puts 3 in
    // the low register and 2 in the one after it.
    poke(low, static_cast<std::uint16_t>(value));
    poke({low.mmd, low.reg + 1}, static_cast<std::uint16_t>(value >> 16));
  }
  // Whether each pair's low word was read before its high word.
  bool readLowFirst(Reg low) {
    // firstIndex gives -1 for a register that was not read. The two checks below are needed
    // because a missing low word would otherwise compare as -1 < h and pass as low first.
    const long l = firstIndex(Op::Read, low), h = firstIndex(Op::Read, {low.mmd, low.reg + 1});
    EXPECT_GE(l, 0) << std::hex << low.reg;
    EXPECT_GE(h, 0) << std::hex << low.reg;
    return l < h;
  }
};

// TARVO keeps two bits of the rate code, so 2.5G (4) reads as 0 and 5G (5) as 1, and neither is
// valid there. The Code3At10G row shows that a 10G rate is not enough without the connected code.
TEST_F(TenGigStatus, ValidOnlyWhenConnectedAtATenGigFamilyRate) {
  struct Row {
    ZQ_ConnectionState state;
    std::uint32_t tarvo, others;
  };
  // The Reset row expects 1 because validity follows the connection and rate codes, which still
  // say connected at 10G, and not the reset state.
  const Row rows[] = {{ZQ_Connected10G, 1, 1}, {ZQ_Connected2G5, 0, 1}, {ZQ_Connected5G, 0, 1},
                      {ZQ_Connected1G, 0, 0},  {ZQ_Code3At10G, 0, 0},   {ZQ_Reset, 1, 1}};
  for (const Row& r : rows)
    for (std::uint32_t kind : kKinds) {
      simphy::setConnectionState(phy, ZQ_Connected10G);  // codes for the Reset row
      simphy::setConnectionState(phy, r.state);
      EXPECT_EQ(get(kind).valid, kind == ZQ_TARVO ? r.tarvo : r.others)
          << "kind " << kind << " state " << r.state;
    }
}

// Every two-register counter on a counter the model latches, in both orders.
class TenGigLatched : public TenGigStatus, public ::testing::WithParamInterface<bool> {
 protected:
  // Held by pointer because latch() hands out references: when the vector grows it moves the
  // pointers, while the counters stay where they are.
  std::vector<std::unique_ptr<simphy::LatchedCounter>> counters;
  // Grows by 0x01000100 per counter, which changes both words, so a field filled from the wrong
  // pair does not match. The first counter starts from 0x00310000, the second from 0x01310100.
  std::uint32_t base = 0x00310000;
  simphy::LatchedCounter& latch(Reg low) {
    counters.push_back(std::make_unique<simphy::LatchedCounter>(
        phy, low.mmd, low.reg, low.reg + 1, simphy::LatchedCounter::followingClock(base)));
    base += 0x01000100;
    return *counters.back();
  }
};

TEST_P(TenGigLatched, EveryCounterIsTheValueTheModelLatched) {
  const bool highFirst = GetParam();
  // One value sets bit 13 alone and the other sets all bits but 13, so a getter that looked at a
  // different bit would choose the wrong order.
  poke(kOrder, highFirst ? 0x2000 : 0xDFFF);
  simphy::setConnectionState(phy, ZQ_Connected10G);
  poke(kXsC441, 0x4000);  // KESH: S1 1 (set A in MMD 4), S2 0
  // The member pointer lets one loop compare each record field with the counter behind its low
  // register.
  struct Field {
    Reg low;
    std::uint32_t mask;
    std::uint32_t ZQ_10G_ConnectionStatus::*member;
  };
  using S = ZQ_10G_ConnectionStatus;
  // The mask is the width that survives in the field: 0x003FFFFF keeps 6 bits of the high word,
  // 0x03FFFFFF keeps 10, and 0xFFFFFFFF keeps the whole word.
  const Field fields[] = {
      {{3, 0xE820}, 0xFFFFFFFF, &S::pcsCounterE820}, {{3, 0xE810}, 0x003FFFFF, &S::pcsCounterE810},
      {{3, 0xE840}, 0xFFFFFFFF, &S::bin1},           {{3, 0xE842}, 0xFFFFFFFF, &S::bin2},
      {{3, 0xE844}, 0xFFFFFFFF, &S::bin3},           {{3, 0xE846}, 0xFFFFFFFF, &S::bin4},
      {{3, 0xE848}, 0xFFFFFFFF, &S::bin5},           {{4, 0xC802}, 0x03FFFFFF, &S::counterA0},
      {{4, 0xE802}, 0x03FFFFFF, &S::counterA1},      {{4, 0xC804}, 0x03FFFFFF, &S::counterA2},
      {{4, 0xE804}, 0x03FFFFFF, &S::counterA3},      {{3, 0xC820}, 0x03FFFFFF, &S::counterB0},
      {{3, 0xE812}, 0x03FFFFFF, &S::counterB1},      {{3, 0xC822}, 0x03FFFFFF, &S::counterB2},
      {{3, 0xE814}, 0x03FFFFFF, &S::counterB3},
  };
  std::vector<simphy::LatchedCounter*> latched;
  for (const Field& f : fields) latched.push_back(&latch(f.low));

  const auto s = get(ZQ_KESH);
  // Stops here if the state was not accepted, since the line fields would then be zero and the
  // counters read low first, and the loop would only repeat that one failure.
  ASSERT_EQ(s.valid, 1u);
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    const Field& f = fields[i];
    // One latch per counter means that its pair was read a single time. No torn reads means that
    // both words came from the same latched value, whichever word was read first.
    EXPECT_EQ(latched[i]->latches(), 1u) << std::hex << f.low.reg;
    EXPECT_EQ(latched[i]->tornReads(), 0u) << std::hex << f.low.reg;
    EXPECT_EQ(s.*f.member, latched[i]->latched() & f.mask) << std::hex << f.low.reg;
    EXPECT_EQ(readLowFirst(f.low), !highFirst) << std::hex << f.low.reg;
  }
  EXPECT_EQ(firstIndex(Op::Read, {3, 0xE821}) < firstIndex(Op::Read, {3, 0xE820}), highFirst);
}

INSTANTIATE_TEST_SUITE_P(WordOrder, TenGigLatched, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "HighFirst" : "LowFirst"; });

// Bit 13 of 1E.C441 is set here but the register is not read: without a valid 10G connection the
// counters are read low word first regardless.
TEST_F(TenGigStatus, NotValidZeroesLineFieldsWithoutReadingThemAndReadsCountersLowFirst) {
  simphy::setConnectionState(phy, ZQ_Connected1G);
  poke(kOrder, 0x2000);  // would ask for high first
  poke(kXsC441, 0x8000);  // KESH: S1 0 (MMD 3 set A), S2 0
  // Nonzero values in the line registers prove that the zeros expected below come from the getter
  // and not from an empty register.
  for (std::uint16_t r = 0xE810; r <= 0xE852; ++r) poke({3, r}, 0x1111);
  poke({1, 0x0085}, 0x8064);
  // With 4.C441 at 0x8000, set A lies in MMD 3 from 0xE870, so this pair has to arrive in
  // counterA0 although the connection is not valid.
  pokePair({3, 0xE870}, 0x00020003);
  pokePair({3, 0xC820}, 0x00040005);
  const auto s = get(ZQ_KESH);
  EXPECT_EQ(s.valid, 0u);
  EXPECT_EQ(reads(kOrder), 0u);
  for (const Reg r : {Reg{3, 0xE820}, Reg{3, 0xE840}, Reg{3, 0xE850}, Reg{1, 0x0083},
                      Reg{1, 0x0085}, Reg{1, 0x0082}, Reg{1, 0x0091}, Reg{1, 0x0092}})
    EXPECT_EQ(reads(r), 0u) << std::hex << r.mmd << "." << r.reg;
  EXPECT_EQ(s.pcsCounterE820 | s.pcsCounterE810 | s.bin1 | s.bin2 | s.bin3 | s.bin4 | s.bin5, 0u);
  EXPECT_EQ(s.bin6 | s.bin7 | s.bin8 | s.binMeanTenths, 0);
  EXPECT_EQ(s.binTotal, 0u);
  EXPECT_EQ(s.txPowerLocal | s.txPowerPartner, 0);
  EXPECT_EQ(s.snrMarginA | s.snrMarginB | s.snrMarginC | s.snrMarginD, 0);
  EXPECT_EQ(s.pairA | s.pairB | s.pairC | s.pairD, 0u);
  EXPECT_EQ(s.skewB | s.skewC | s.skewD, 0);
  EXPECT_EQ(s.counterA0, 0x00020003u);
  EXPECT_EQ(s.counterB0, 0x00040005u);
  for (const Reg low : {Reg{3, 0xE870}, Reg{3, 0xC870}, Reg{3, 0xE872}, Reg{3, 0xC872},
                        Reg{3, 0xC820}, Reg{3, 0xE812}, Reg{3, 0xC822}, Reg{3, 0xE814}})
    EXPECT_TRUE(readLowFirst(low)) << std::hex << low.reg;
}

// The mean is the bin number weighted by its count, in tenths: one count each in bins 1 and 2
// gives (1 + 2) / 2 = 1.5, reported as 15. With all bins empty the total is 0 and the mean is
// reported as 10.
TEST_F(TenGigStatus, HistogramTotalAndMean) {
  struct Row {
    std::uint32_t bins[5];
    std::uint16_t narrow[3];
    std::uint32_t total;
    std::uint8_t mean;
  };
  // Five full bins add up to 5 * 2^32 - 5. The total keeps the low 32 bits, 0xFFFFFFFB, while the
  // mean of 3.0 comes out right only if its sums are wider than 32 bits.
  constexpr std::uint32_t kMax = 0xFFFFFFFF;
  const Row rows[] = {
      {{0, 0, 0, 0, 0}, {0, 0, 0}, 0, 10},
      {{0, 7, 0, 0, 0}, {0, 0, 0}, 7, 20},
      {{1, 1, 0, 0, 0}, {0, 0, 0}, 2, 15},
      {{0, 0, 0, 0, kMax}, {0, 0, 0}, kMax, 50},
      {{kMax, kMax, kMax, kMax, kMax}, {0, 0, 0}, 0xFFFFFFFB, 30},  // 64-bit sums
      {{0, 0, 0, 0, 0}, {0, 0, 3}, 3, 80},
      {{1, 0, 0, 0, 0}, {0, 0, 1}, 2, 45},  // 4.5: half rounds up
      {{2, 0, 0, 0, 0}, {0, 1, 0}, 3, 30},  // 3.0
  };
  simphy::setConnectionState(phy, ZQ_Connected10G);
  // One kind for each place of bins 6 to 8. Bins 1 to 5 sit at the same registers for both.
  for (std::uint32_t kind : {ZQ_KESH, ZQ_PIRN})
    for (const Row& r : rows) {
      for (int i = 0; i < 5; ++i)
        pokePair({3, static_cast<std::uint32_t>(0xE840 + 2 * i)}, r.bins[i]);
      // The narrow bins take one register each. For PIRN they follow straight after bin 5, whose
      // words are 0xE848 and 0xE849; for KESH they start at 0xE850.
      const std::uint32_t narrowBase = kind == ZQ_KESH ? 0xE850 : 0xE84A;
      for (std::uint32_t i = 0; i < 3; ++i) poke({3, narrowBase + i}, r.narrow[i]);
      const auto s = get(kind);
      EXPECT_EQ(s.bin5, r.bins[4]);
      EXPECT_EQ(s.bin8, r.narrow[2]);
      EXPECT_EQ(s.binTotal, r.total) << "kind " << kind;
      EXPECT_EQ(s.binMeanTenths, r.mean) << "kind " << kind << " total " << r.total;
    }
}

TEST_F(TenGigStatus, PowerBackoffMarginsPairsAndSkew) {
  simphy::setConnectionState(phy, ZQ_Connected5G);
  struct Row {
    std::uint16_t c083;
    std::int16_t local, partner;
  };
  // Each step of a field lowers the power by 20. 0x0C00 holds 3 in bits 11:10, so local is 42 - 60
  // = -18; 0xE000 holds 7 in bits 15:13, so partner is 43 - 140 = -97.
  for (const Row& r : {Row{0x0000, 42, 43}, Row{0x0C00, -18, 43}, Row{0xE000, 42, -97}}) {
    poke({1, 0x0083}, r.c083);
    const auto s = get(ZQ_DOVA);
    EXPECT_EQ(s.txPowerLocal, r.local);
    EXPECT_EQ(s.txPowerPartner, r.partner);
  }
  // Drops the reads of the three rows above, so that the count of two covers a single call.
  rec().clear();
  get(ZQ_DOVA);
  EXPECT_EQ(reads({1, 0x0083}), 2u);

  struct Snr {
    std::uint16_t reg;
    std::int16_t value;
  };
  // The margin is the register minus 0x8000: 0x8064 gives 100, 0x7FFF gives -1 and 0 gives -32768,
  // the lowest value the field can hold.
  for (const Snr& n : {Snr{0x8000, 0}, Snr{0x8064, 100}, Snr{0x7FFF, -1}, Snr{0x0000, -32768}}) {
    for (std::uint32_t r = 0x85; r <= 0x88; ++r) poke({1, r}, n.reg);
    const auto s = get(ZQ_ULMA);
    EXPECT_EQ(s.snrMarginA, n.value);
    EXPECT_EQ(s.snrMarginD, n.value);
  }

  struct Pairs {
    std::uint16_t c082;
    std::uint32_t a, b, c, d;
  };
  // The rows fit this layout: bit 0 set gives A 0 and B 2, clear swaps them; bit 1 does the same
  // for C 4 and D 6; bits 11 to 8 add 1 to A, B, C and D in turn. So 0x0801 gives A 0 + 1 = 1 and
  // B 2, with C 6 and D 4 swapped.
  for (const Pairs& p : {Pairs{0x0000, 2, 0, 6, 4}, Pairs{0x0F03, 1, 3, 5, 7},
                         Pairs{0x0801, 1, 2, 6, 4}, Pairs{0x0102, 2, 0, 4, 7}}) {
    poke({1, 0x0082}, p.c082);
    const auto s = get(ZQ_KESH);
    EXPECT_EQ((std::array<std::uint32_t, 4>{s.pairA, s.pairB, s.pairC, s.pairD}),
              (std::array<std::uint32_t, 4>{p.a, p.b, p.c, p.d}))
        << std::hex << p.c082;
  }

  struct Skew {
    std::uint16_t field;  // 7 bits
    std::int16_t value;
  };
  // The field is a signed 7-bit number scaled by 1.25 and rounded to the nearest whole: 0x3F is
  // 63, or 78.75, giving 79; 0x7D is -3, or -3.75, giving -4; 2 is 2.5, giving 3.
  for (const Skew& k : {Skew{0x3F, 79}, Skew{0x40, -80}, Skew{2, 3}, Skew{0x7D, -4}, Skew{5, 6},
                        Skew{0, 0}, Skew{0x7F, -1}, Skew{1, 1}}) {
    // Bits outside the fields are set on purpose, here bit 15 and bits 6:0, so that a missing mask
    // changes the result. Skew B comes from the upper byte of this register, C and D from the two
    // bytes of the next.
    poke({1, 0x0091}, static_cast<std::uint16_t>(k.field << 8 | 0x807F));
    poke({1, 0x0092}, static_cast<std::uint16_t>(k.field << 8 | k.field | 0x8080));
    const auto s = get(ZQ_PIRN);
    EXPECT_EQ(s.skewB, k.value) << k.field;
    EXPECT_EQ(s.skewC, k.value) << k.field;
    EXPECT_EQ(s.skewD, k.value) << k.field;
  }
}

// Counter sets A and B by the selectors each kind reads, with their read
// orders: the low registers in the order they are read, and which field each
// lands in.
struct SetRow {
  std::uint32_t kind;
  Reg selector;
  std::uint16_t selectorValue;
  std::vector<std::uint32_t> aLows;  // in read order: A1, A3, A0, A2 or A0, A2, A1, A3
  std::vector<int> aFields;          // the counterA index of each
  std::vector<std::uint32_t> bLows;  // B1, B3, B0, B2
};

TEST_F(TenGigStatus, CounterSetsBySelectorAndKind) {
  // Each entry is the MMD shifted left by 16 plus the low register, so 0x4E802 stands for 4.E802.
  // The order within a list is the order of the reads.
  const std::vector<std::uint32_t> mmd4 = {0x4E802, 0x4E804, 0x4C802, 0x4C804};
  const std::vector<std::uint32_t> pcs70 = {0x3E870, 0x3E872, 0x3C870, 0x3C872};
  const std::vector<std::uint32_t> pcs60 = {0x3E860, 0x3E862, 0x3C860, 0x3C862};
  const std::vector<std::uint32_t> b0 = {0x3E812, 0x3E814, 0x3C820, 0x3C822};
  const std::vector<std::uint32_t> b1 = {0x3E860, 0x3E862, 0x3C860, 0x3C862};
  // Maps read position to field: with order4 the first pair read, 4.E802, fills counterA1 and the
  // third, 4.C802, fills counterA0.
  const std::vector<int> order4 = {1, 3, 0, 2}, order3 = {0, 2, 1, 3};
  const SetRow rows[] = {
      // KESH and TARVO: 4.C441 bits 15:14 (bit 5) pick A, bits 8:6 pick B.
      {ZQ_KESH, kXsC441, 0x0000, mmd4, order4, b0},    // S1 3
      {ZQ_KESH, kXsC441, 0x4000, mmd4, order4, b0},    // S1 1
      {ZQ_KESH, kXsC441, 0x4020, mmd4, order4, b0},    // S1 2
      {ZQ_KESH, kXsC441, 0x8000, pcs70, order3, b0},   // S1 0
      {ZQ_KESH, kXsC441, 0xC000, {}, {}, b0},          // S1 4: none
      {ZQ_KESH, kXsC441, 0x8040, pcs70, order3, b1},   // S2 1
      {ZQ_KESH, kXsC441, 0x8080, pcs70, order3, {}},   // S2 2: none
      {ZQ_TARVO, kXsC441, 0x81C0, pcs70, order3, {}},  // S2 7 -> 2
      {ZQ_TARVO, kXsC441, 0x0040, mmd4, order4, b1},
      // ULMA to DOVA: 1E.031F bits 2:0 pick A; B is always set 0.
      {ZQ_ULMA, {0x1E, 0x031F}, 0x0000, pcs60, order3, b0},
      {ZQ_PIRN, {0x1E, 0x031F}, 0xFFF8, pcs60, order3, b0},
      {ZQ_DOVA, {0x1E, 0x031F}, 0x0004, {}, {}, b0},
  };
  simphy::setConnectionState(phy, ZQ_Connected1G);  // not valid: only the sets are read
  for (const SetRow& r : rows) {
    // Both selectors are cleared before one is set, so that no row depends on what the previous
    // row left behind.
    poke(kXsC441, 0);
    poke({0x1E, 0x031F}, 0);
    poke(r.selector, r.selectorValue);
    for (std::uint32_t low : {0xC802u, 0xC804u, 0xE802u, 0xE804u}) pokePair({4, low}, 0x40000 | low);
    for (std::uint32_t low : {0xE870u, 0xE872u, 0xC870u, 0xC872u, 0xE860u, 0xE862u, 0xC860u,
                              0xC862u, 0xE812u, 0xE814u, 0xC820u, 0xC822u})
      pokePair({3, low}, 0x30000 | low);
    rec().clear();
    const auto s = get(r.kind);
    const std::string what = "kind " + std::to_string(r.kind) + " selector " +
                             std::to_string(r.selectorValue);
    // The low registers read, in order, after 7.C800, 7.C810 and the selector.
    std::vector<std::uint32_t> lows;
    // Leaves the low words of the counters: MMD 7 and the selectors are dropped by name, and the
    // high words by their odd addresses.
    for (const Reg& reg : readRegs())
      if (reg.mmd != 0x07 && !(reg == r.selector) && !(reg == kXsC441) &&
          !(reg == Reg{0x1E, 0x031F}) && (reg.reg & 1) == 0)
        lows.push_back(reg.mmd << 16 | reg.reg);
    std::vector<std::uint32_t> expected = r.aLows;
    expected.insert(expected.end(), r.bLows.begin(), r.bLows.end());
    EXPECT_EQ(lows, expected) << what << "\n" << trace();
    EXPECT_EQ(reads(r.selector), 1u) << what;

    // Each pair holds mmd << 16 | its low register: the encoded entry.
    std::uint32_t a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
    // Fields of a set that the selector does not pick stay 0 in the expected arrays, so an empty
    // list also checks that the getter stores zeros.
    for (std::size_t k = 0; k < r.aLows.size(); ++k) a[r.aFields[k]] = r.aLows[k];
    const int bFields[4] = {1, 3, 0, 2};
    for (std::size_t k = 0; k < r.bLows.size(); ++k) b[bFields[k]] = r.bLows[k];
    EXPECT_EQ((std::array<std::uint32_t, 4>{s.counterA0, s.counterA1, s.counterA2, s.counterA3}),
              (std::array<std::uint32_t, 4>{a[0], a[1], a[2], a[3]}))
        << what;
    EXPECT_EQ((std::array<std::uint32_t, 4>{s.counterB0, s.counterB1, s.counterB2, s.counterB3}),
              (std::array<std::uint32_t, 4>{b[0], b[1], b[2], b[3]}))
        << what;
  }
}

// The high words are all ones, so the result shows the width kept: 0x003F for 3.E810, all 16 bits
// for 3.E820, and 0x03FF for both counter sets.
TEST_F(TenGigStatus, HighWordsAreCutToTheirBits) {
  simphy::setConnectionState(phy, ZQ_Connected10G);
  poke(kXsC441, 0x8000);
  pokePair({3, 0xE810}, 0xFFFF1234);
  pokePair({3, 0xE820}, 0xFFFF5678);
  pokePair({3, 0xE870}, 0xFFFF9ABC);
  pokePair({3, 0xC820}, 0xFFFFDEF0);
  const auto s = get(ZQ_TARVO);
  EXPECT_EQ(s.pcsCounterE810, 0x003F1234u);
  EXPECT_EQ(s.pcsCounterE820, 0xFFFF5678u);
  EXPECT_EQ(s.counterA0, 0x03FF9ABCu);
  EXPECT_EQ(s.counterB0, 0x03FFDEF0u);
}

// The state is a valid 10G one, so the zeros are due to the kind alone. They replace the 0xA5
// filling, unlike in the 100M / 1G getter, which leaves its counts untouched.
TEST_F(TenGigStatus, KindAboveFourReadsNothingAndReportsZeros) {
  simphy::setConnectionState(phy, ZQ_Connected10G);
  const auto s = get(5);
  EXPECT_EQ(rec().calls().size(), 0u) << trace();
  EXPECT_EQ(s.valid | s.counterA0 | s.counterA3 | s.counterB0 | s.counterB3 | s.binTotal, 0u);
  EXPECT_EQ(s.skewD | s.snrMarginA | s.txPowerLocal, 0);
}

// ---- 100M / 1G ---------------------------------------------------------

class LowRateStatus : public PhyCase {
 protected:
  ZQ_100M_1G_ConnectionStatus get(std::uint32_t kind) {
    ZQ_100M_1G_ConnectionStatus s;
    std::memset(&s, 0xA5, sizeof s);
    const ZQ_PortHandle h = port(kind);
    EXPECT_EQ(ZQ_API_Get100M_1G_ConnectionStatus(&h, &s), ZQ_SUCCESS);
    return s;
  }
};

// Registers of each kind group: kinds 2-4 first, kinds 0-1 second.
struct LowRateColumn {
  // The second column covers two kinds and repeats KESH to fill the array, which just runs that
  // kind twice.
  std::uint32_t kinds[3];
  std::uint32_t count0, count1, count2, count3, count4;  // low registers
  // These are single registers: the short and half counts keep the low byte, while word4 keeps all
  // 16 bits. The half counts are read in half duplex only.
  std::uint32_t short0, half0, short1, half1, word4;
};
const LowRateColumn kColumns[] = {
    {{ZQ_ULMA, ZQ_PIRN, ZQ_DOVA}, 0xD292, 0xD313, 0xD294, 0xD315, 0xD31B,
     0xD317, 0xD318, 0xD297, 0xD319, 0xD31A},
    {{ZQ_TARVO, ZQ_KESH, ZQ_KESH}, 0xD282, 0xD303, 0xD284, 0xD305, 0xD30B,
     0xD307, 0xD308, 0xD287, 0xD309, 0xD30A},
};

TEST_F(LowRateStatus, CountersOfEachColumnInTheirOrder) {
  for (const LowRateColumn& c : kColumns)
    for (std::uint32_t kind : c.kinds)
      for (bool fullDuplex : {false, true})
        for (bool highFirst : {false, true}) {
          simphy::setConnectionState(phy, ZQ_Code0);  // not valid: read all the same
          simphy::setFullDuplex(phy, fullDuplex);
          poke(kOrder, highFirst ? 0x2000 : 0);
          // Listed in read order, in which count2 comes before count1; the expected log below is
          // built from this list.
          const std::uint32_t lows[] = {c.count0, c.count2, c.count1, c.count3, c.count4};
          for (std::uint32_t low : lows) {
            poke({0x1D, low}, static_cast<std::uint16_t>(low));
            // The top six bits are set so that the cut shows. For the low register 0xD292 the high
            // word is 0xFC92, which 10 bits reduce to 0x92, making the count 0x0092D292.
            poke({0x1D, low + 1}, 0xFC00 | (low & 0xFF));
          }
          for (std::uint32_t r : {c.short0, c.half0, c.short1, c.half1, c.word4})
            poke({0x1D, r}, static_cast<std::uint16_t>(0xAB00 | (r & 0xFF)));
          rec().clear();
          const auto s = get(kind);
          const std::string what = "kind " + std::to_string(kind) +
                                   (fullDuplex ? " full" : " half") + (highFirst ? " hi" : " lo");
          EXPECT_EQ(s.valid, 0u) << what;
          EXPECT_EQ(s.count0, (c.count0 & 0xFF) << 16 | c.count0) << what;
          EXPECT_EQ(s.count1, (c.count1 & 0xFF) << 16 | c.count1) << what;
          EXPECT_EQ(s.count3, (c.count3 & 0xFF) << 16 | c.count3) << what;
          EXPECT_EQ(s.count4, (c.count4 & 0x3F) << 16 | c.count4) << what;  // 6 bits high
          EXPECT_EQ(s.shortCount0, c.short0 & 0xFF) << what;
          EXPECT_EQ(s.shortCount1, c.short1 & 0xFF) << what;
          EXPECT_EQ(s.word4, 0xAB00 | (c.word4 & 0xFF)) << what;
          EXPECT_EQ(s.halfDuplexCount0, fullDuplex ? 0 : c.half0 & 0xFF) << what;
          EXPECT_EQ(s.halfDuplexCount1, fullDuplex ? 0 : c.half1 & 0xFF) << what;

          // The rate and connection codes come first, then the word order, which is read even
          // though the state is not valid. 7.C800 is read again after word4, and the half-duplex
          // counts follow only if it shows half duplex.
          std::vector<Reg> expected = {kRate, kCode, kOrder};
          for (std::uint32_t low : lows) {
            const Reg lo{0x1D, low}, hi{0x1D, low + 1};
            expected.push_back(highFirst ? hi : lo);
            expected.push_back(highFirst ? lo : hi);
          }
          for (std::uint32_t r : {c.short0, c.short1, c.word4}) expected.push_back({0x1D, r});
          expected.push_back(kRate);
          if (!fullDuplex)
            for (std::uint32_t r : {c.half0, c.half1}) expected.push_back({0x1D, r});
          EXPECT_EQ(readRegs(), expected) << what << "\n" << trace();
        }
}

// Code 9 counts as connected here just as code 4 does, while code 2 at 1G does not, so the rate
// alone does not make the record valid.
TEST_F(LowRateStatus, ValidAtConnectedLowRates) {
  struct Row {
    ZQ_ConnectionState state;
    std::uint32_t valid;
  };
  for (const Row& r : {Row{ZQ_Connected1G, 1}, Row{ZQ_Connected100M, 1}, Row{ZQ_Code9At1G, 1},
                       Row{ZQ_Code9At100M, 1}, Row{ZQ_Connected10G, 0}, Row{ZQ_Code2At1G, 0}})
    for (std::uint32_t kind : kKinds) {
      simphy::setConnectionState(phy, r.state);
      EXPECT_EQ(get(kind).valid, r.valid) << "kind " << kind << " state " << r.state;
    }
}

// The counts still hold the 0xA5 filling: for such a kind the getter sets valid to 0 and returns
// without touching them, so a caller has to check valid first.
TEST_F(LowRateStatus, KindAboveFourWritesOnlyValid) {
  simphy::setConnectionState(phy, ZQ_Connected1G);
  const auto s = get(6);
  EXPECT_EQ(rec().calls().size(), 0u);
  EXPECT_EQ(s.valid, 0u);
  EXPECT_EQ(s.count0, 0xA5A5A5A5u);
  EXPECT_EQ(s.halfDuplexCount1, 0xA5A5);
  EXPECT_EQ(s.count4, 0xA5A5A5A5u);
}

}  // namespace
}  // namespace merrowtest

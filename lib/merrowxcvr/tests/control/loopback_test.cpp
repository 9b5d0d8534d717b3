// Loopbacks, firmware-managed loopbacks and the packet generator.
#include <map>

#include "phy_case.h"

namespace merrowtest {
namespace {

// Fixture for the loopback setter and getter. The wrappers build a fresh handle for the kind asked
// for, so one test can run through several kinds on the same simulated PHY.
class Loopback : public PhyCase {
 protected:
  void SetUp() override { busy.atEachPoll(simphy::Busy::reads(3)); }
  ZQ_ReturnCode set(std::uint32_t kind, ZQ_LoopbackControl l) {
    const ZQ_PortHandle h = port(kind);
    return ZQ_API_SetLoopbackControl(&h, l);
  }
  ZQ_LoopbackControl get(std::uint32_t kind) {
    // 77 matches none of the expected values, so a getter that succeeds without writing its output
    // still fails the comparison.
    ZQ_LoopbackControl l = static_cast<ZQ_LoopbackControl>(77);
    const ZQ_PortHandle h = port(kind);
    EXPECT_EQ(ZQ_API_GetLoopbackControl(&h, &l), ZQ_SUCCESS);
    return l;
  }
};

TEST_F(Loopback, GetterReportsPmaOverPhyXs) {
  struct Row {
    std::uint16_t pma, xs;
    ZQ_LoopbackControl expected;
  };
  // With both loopback bits on, PMA wins. The third row sets all bits except PMA bit 0 and PHY XS
  // bit 14, which shows that no other bit counts as a loopback.
  for (const Row& r : {Row{0x0001, 0x4000, ZQ_LoopbackPma}, Row{0x0000, 0x4000, ZQ_LoopbackPhyXs},
                       Row{0xFFFE, 0xBFFF, ZQ_LoopbackNone}, Row{0x0001, 0, ZQ_LoopbackPma}}) {
    poke(kPma, r.pma);
    poke(kPhyXs, r.xs);
    EXPECT_EQ(get(ZQ_ULMA), r.expected);
  }
  // The PMA bit from the last row is still on here, so None for kind 5 cannot come from the
  // register.
  EXPECT_EQ(get(5), ZQ_LoopbackNone);
}

// The setter from both loopbacks and both reset bits set, per request and
// connection state.
struct SetRow {
  ZQ_LoopbackControl request;
  ZQ_ConnectionState state;
  ZQ_ReturnCode result;
  // Both registers start with bits 15, 13 and 6 on, plus their loopback bit. 0x2040 means that the
  // reset and loopback bits went and bits 13 and 6 were kept; 0x2041 and 0x6040 have the requested
  // loopback on again.
  std::uint16_t pma, xs;  // after
};

TEST_F(Loopback, SetterTable) {
  // A state that does not allow the request is answered in two ways: PHY XS gives
  // ZQ_LOOPBACK_UNAVAILABLE, while PMA gives 0 and sets nothing. In both cases the old loopbacks
  // are already cleared. Request values outside the enum act like None.
  const SetRow rows[] = {
      {ZQ_LoopbackNone, ZQ_Connected10G, 0, 0x2040, 0x2040},
      {ZQ_LoopbackPhyXs, ZQ_Connected5G, ZQ_LOOPBACK_UNAVAILABLE, 0x2040, 0x2040},
      {ZQ_LoopbackPma, ZQ_Connected5G, 0, 0x2040, 0x2040},
      {ZQ_LoopbackPhyXs, ZQ_Connected10G, 0, 0x2040, 0x6040},
      {ZQ_LoopbackPhyXs, ZQ_Connected1G, 0, 0x2040, 0x6040},
      {ZQ_LoopbackPhyXs, ZQ_Connected100M, 0, 0x2040, 0x6040},
      {ZQ_LoopbackPma, ZQ_Connected100M, 0, 0x2041, 0x2040},
      {ZQ_LoopbackPma, ZQ_Code9At1G, 0, 0x2040, 0x2040},
      {ZQ_LoopbackPhyXs, ZQ_Reset, ZQ_LOOPBACK_UNAVAILABLE, 0x2040, 0x2040},
      {static_cast<ZQ_LoopbackControl>(7), ZQ_Connected10G, 0, 0x2040, 0x2040},
      {static_cast<ZQ_LoopbackControl>(-1), ZQ_Connected10G, 0, 0x2040, 0x2040},
  };
  // (TARVO cannot show 5G: its states are covered by the state table.)
  for (std::uint32_t kind : {ZQ_KESH, ZQ_ULMA, ZQ_DOVA})
    for (const SetRow& r : rows) {
      simphy::setConnectionState(phy, r.state);
      // Poked again for each row, because the setter clears these bits and the next row needs them
      // on.
      poke(kPma, 0xA041);
      poke(kPhyXs, 0xE040);
      rec().clear();
      EXPECT_EQ(set(kind, r.request), r.result) << "kind " << kind << " request " << r.request;
      EXPECT_EQ(peek(kPma), r.pma) << "kind " << kind << " request " << r.request;
      EXPECT_EQ(peek(kPhyXs), r.xs) << "kind " << kind << " request " << r.request;
      // Each of the two clearing steps has its own poll, and a third follows only when a loopback
      // is then set.
      const bool setOne = r.pma & 1 || r.xs & 0x4000;
      EXPECT_EQ(polls(), setOne ? 3u : 2u) << "kind " << kind << " request " << r.request;
    }
}

TEST_F(Loopback, ClearingThenStatusThenSettingInThisOrder) {
  simphy::setConnectionState(phy, ZQ_Connected10G);
  poke(kPma, 0x0001);
  poke(kPhyXs, 0x4000);
  EXPECT_EQ(set(ZQ_KESH, ZQ_LoopbackPhyXs), ZQ_SUCCESS);
  const std::vector<Access> w = writes();
  // Both loopbacks go off before the new one goes on, even when the requested one was already on:
  // PHY XS is written to 0 and then back to 0x4000.
  const std::vector<Access> expected = {{Op::Write, kPma, 0x0000},
                                        {Op::Write, kPhyXs, 0x0000},
                                        {Op::Write, kPhyXs, 0x4000}};
  EXPECT_EQ(w, expected) << trace();
  // The connection is read between the clearing and the setting.
  const long status = firstIndex(Op::Read, kCode);
  // PHY XS is written twice, and firstIndex finds the clearing write, so the connection code must
  // be read after that one.
  EXPECT_GT(status, firstIndex(Op::Write, kPhyXs));
  EXPECT_LT(status, static_cast<long>(rec().calls().size()) - 1);
  EXPECT_EQ(get(ZQ_KESH), ZQ_LoopbackPhyXs);
}

TEST_F(Loopback, TimeOutWhileClearingIsReportedAtTheEndWhileSettingAtOnce) {
  simphy::setConnectionState(phy, ZQ_Connected10G);
  // First clearing poll times out; the rest clear.
  busy.perPoll({simphy::Busy::forNs(200000000)});  // past the 100 ms bound
  // The late first poll does not stop the work: the second clearing and the PMA setting still run,
  // which makes three polls, and the time-out comes back as the final result.
  EXPECT_EQ(set(ZQ_PIRN, ZQ_LoopbackPma), ZQ_BUSY_TIMEOUT);
  EXPECT_EQ(peek(kPma), 0x0001);  // still set after the time-out
  EXPECT_EQ(polls(), 3u);

  // A time-out after setting returns at once: nothing after it.
  rec().clear();
  // The first two entries serve the clearing polls, so it is the poll after setting that hangs.
  busy.perPoll({simphy::Busy::never(), simphy::Busy::never(), simphy::Busy::forever()});
  EXPECT_EQ(set(ZQ_PIRN, ZQ_LoopbackPhyXs), ZQ_BUSY_TIMEOUT);
  EXPECT_EQ(peek(kPhyXs), 0x4000);
  // The record must end on a read of the busy register. This relies on the peek just above leaving
  // no entry in the record.
  EXPECT_EQ(rec().calls().back().op, Op::Read);
  EXPECT_EQ(rec().calls().back().reg, kBusy.reg);
}

TEST_F(Loopback, KindAboveFourOnlyWaits) {
  simphy::setConnectionState(phy, ZQ_Connected10G);
  EXPECT_EQ(set(5, ZQ_LoopbackPhyXs), ZQ_LOOPBACK_UNAVAILABLE);  // its state is Code0
  EXPECT_EQ(set(5, ZQ_LoopbackPma), ZQ_SUCCESS);
  EXPECT_EQ(set(5, ZQ_LoopbackNone), ZQ_SUCCESS);
  EXPECT_EQ(rec().registerCalls(), 0u) << trace();
  // Two clearing waits for each of the three calls, 2 + 2 + 2 = 6. In state Code0 neither loopback
  // is set, so no call adds a third wait.
  EXPECT_EQ(rec().waits(), std::vector<std::uint32_t>(6, 1));
}

// ---- firmware-managed loopback ----------------------------------------

class FwLoopback : public PhyCase {
 protected:
  void SetUp() override { busy.atEachPoll(simphy::Busy::reads(2)); }
  // Mode and rate are plain ints so that tests can also pass values that the enums do not name.
  ZQ_ReturnCode set(std::uint32_t kind, int mode, int rate) {
    const ZQ_PortHandle h = port(kind);
    return ZQ_API_SetFWManagedLoopbackControl(&h, static_cast<ZQ_FWManagedLoopbackMode>(mode),
                                              static_cast<ZQ_TestRate>(rate));
  }
  std::pair<int, int> get(std::uint32_t kind) {
    // 99 is no expected mode or rate, so an output left unwritten shows up in the comparison.
    ZQ_FWManagedLoopbackMode m = static_cast<ZQ_FWManagedLoopbackMode>(99);
    ZQ_TestRate r = static_cast<ZQ_TestRate>(99);
    const ZQ_PortHandle h = port(kind);
    EXPECT_EQ(ZQ_API_GetFWManagedLoopbackControl(&h, &m, &r), ZQ_SUCCESS);
    return {m, r};
  }
};

// The two code tables, transcribed again as maps.
const std::map<int, std::uint16_t> kModeCode = {{0, 0},   {1, 1},   {2, 2},   {3, 3},  {4, 4},
                                                {5, 5},   {6, 9},   {7, 10},  {8, 20}, {9, 11},
                                                {10, 12}, {11, 16}, {12, 17}};
// Keys are the API's rate values, and the mapped numbers are the codes held in the low bits of the
// test control register. The two orders differ, so a rate must not be written as its own code:
// rate 2 is code 5, and rate 5 is code 1.
const std::map<int, std::uint16_t> kRateCode = {{0, 0}, {1, 3}, {2, 5}, {3, 4}, {4, 2}, {5, 1}};

TEST_F(FwLoopback, EveryModeAndRateRoundTripsOnKesh) {
  for (const auto& [mode, modeCode] : kModeCode)
    for (const auto& [rate, rateCode] : kRateCode) {
      poke(kTestCtl, 0x0238);  // generator bits and a bit between kept
      rec().clear();
      ASSERT_EQ(set(ZQ_KESH, mode, rate), ZQ_SUCCESS);
      // Exactly one write, with the mode code in bits 15:11, the rate code in bits 2:0 and the
      // bits between kept. Mode 8 at rate 2 gives 20 << 11 | 0x0238 | 5 = 0xA23D.
      EXPECT_EQ(writes(), (std::vector<Access>{{Op::Write, kTestCtl,
                                                static_cast<std::uint32_t>(
                                                    modeCode << 11 | 0x0238 | rateCode)}}))
          << "mode " << mode << " rate " << rate;
      EXPECT_EQ(polls(), 1u);
      EXPECT_EQ(get(ZQ_KESH), std::make_pair(mode, rate)) << "mode " << mode << " rate " << rate;
    }
}

// On TARVO bit 2 of this register is a generator bit, which leaves bits 1:0 for the rate. Rate 1
// (code 3) fits and gives 0xA01F; codes 4 and 5 lose their top bit and read back as another rate.
TEST_F(FwLoopback, TarvoKeepsTwoRateBits) {
  for (const auto& [rate, rateCode] : kRateCode) {
    poke(kTestCtl, 0x001C);  // TARVO generator bits 4:2
    ASSERT_EQ(set(ZQ_TARVO, 8, rate), ZQ_SUCCESS);
    EXPECT_EQ(peek(kTestCtl), 20 << 11 | 0x001C | (rateCode & 3)) << rate;
    // What the low two bits of each code read back as: 2.5G (code 4) as
    // none, 5G (code 5) as 100M (code 1).
    const std::map<int, int> back = {{0, 0}, {1, 1}, {2, 5}, {3, 0}, {4, 4}, {5, 5}};
    EXPECT_EQ(get(ZQ_TARVO), std::make_pair(8, back.at(rate))) << rate;
  }
}

TEST_F(FwLoopback, CodesOfNoValue) {
  struct Row {
    std::uint32_t kind;
    std::uint16_t c444;
    int mode, rate;
  };
  // A mode code missing from the table reads as 13, and rate codes 6 and 7 read as 6. TARVO sees
  // just the low two bits of 7, code 3, hence rate 1. The last row is a code that does exist, 17,
  // with the generator bits on, which must not leak into the rate.
  for (const Row& r : {Row{ZQ_KESH, 19 << 11 | 7, 13, 6}, Row{ZQ_ULMA, 6 << 11 | 6, 13, 6},
                       Row{ZQ_DOVA, 31 << 11 | 5, 13, 2}, Row{ZQ_TARVO, 13 << 11 | 7, 13, 1},
                       Row{ZQ_PIRN, 18 << 11 | 0, 13, 0}, Row{ZQ_KESH, 17 << 11 | 0x38, 12, 0}}) {
    poke(kTestCtl, r.c444);
    EXPECT_EQ(get(r.kind), std::make_pair(r.mode, r.rate)) << std::hex << r.c444;
  }
}

TEST_F(FwLoopback, ValuesOutsideTheTablesAreWrittenAsZero) {
  // 13 and 6 are what the getter reports for unknown codes, so writing such a result back stores
  // zeros. The two extreme ints test both ends of the range check.
  for (auto [mode, rate] : {std::pair{13, 6}, std::pair{-1, -1}, std::pair{99, 7},
                            std::pair{0x7FFFFFFF, static_cast<int>(0x80000000)}}) {
    poke(kTestCtl, 0xFFFF);
    ASSERT_EQ(set(ZQ_KESH, mode, rate), ZQ_SUCCESS);
    // From 0xFFFF the mode field 15:11 and the rate field 2:0 go to 0, while bits 10:3 stay:
    // 0x07F8.
    EXPECT_EQ(peek(kTestCtl), 0x07F8) << mode << " " << rate;
  }
}

TEST_F(FwLoopback, TimeOutAndKindAboveFour) {
  busy.forever();
  EXPECT_EQ(set(ZQ_ULMA, 1, 1), ZQ_BUSY_TIMEOUT);
  EXPECT_EQ(peek(kTestCtl), 1 << 11 | 3);  // written before the poll
  rec().clear();
  EXPECT_EQ(set(5, 1, 1), ZQ_SUCCESS);
  EXPECT_EQ(rec().registerCalls(), 0u);
  EXPECT_EQ(rec().waits(), std::vector<std::uint32_t>{1});
  // The register still holds mode code 1 and rate code 3 from the ULMA call, yet a kind above four
  // reads as zeros.
  EXPECT_EQ(get(6), std::make_pair(0, 0));
}

// ---- packet generator ----------------------------------------------------

class PktGen : public PhyCase {
 protected:
  void SetUp() override { busy.atEachPoll(simphy::Busy::reads(2)); }
  ZQ_ReturnCode set(std::uint32_t kind, int mode, int rate) {
    const ZQ_PortHandle h = port(kind);
    return ZQ_API_SetPktGenControl(&h, static_cast<ZQ_PktGenMode>(mode),
                                   static_cast<ZQ_TestRate>(rate));
  }
  std::pair<int, int> get(std::uint32_t kind) {
    ZQ_PktGenMode m = static_cast<ZQ_PktGenMode>(99);
    ZQ_TestRate r = static_cast<ZQ_TestRate>(99);
    const ZQ_PortHandle h = port(kind);
    EXPECT_EQ(ZQ_API_GetPktGenControl(&h, &m, &r), ZQ_SUCCESS);
    return {m, r};
  }
};

// Bits of G0, G1, G2 in 4.C444 by layout.
struct Layout {
  std::uint16_t g0, g1, g2;
};
// The generator bits sit directly above the rate field. That field is two bits wide on TARVO and
// three elsewhere, so the whole group moves by one.
Layout layoutOf(std::uint32_t kind) {
  return kind == ZQ_TARVO ? Layout{1 << 2, 1 << 3, 1 << 4} : Layout{1 << 3, 1 << 4, 1 << 5};
}

TEST_F(PktGen, SetterBitsBySelector) {
  struct Row {
    std::uint32_t kind;
    std::uint16_t c441;  // 4.C441, read on TARVO and KESH only
    int mode;
    char bit;  // '0', '1', '2' or '-' for none
  };
  // Mode 0 sets G0. Mode 1 sets G1 when the selector in 4.C441 is 1, and G2 for the other
  // selectors. The remaining modes set no bit. ULMA, PIRN and DOVA do not read the selector and
  // act as if it were not 1.
  const Row rows[] = {
      {ZQ_KESH, 1 << 6, 1, '1'}, {ZQ_KESH, 3 << 6, 1, '2'}, {ZQ_KESH, 0, 1, '2'},
      {ZQ_KESH, 7 << 6, 1, '2'}, {ZQ_KESH, 2 << 6, 1, '2'}, {ZQ_KESH, 1 << 6, 0, '0'},
      {ZQ_KESH, 1 << 6, 2, '-'}, {ZQ_KESH, 1 << 6, 3, '-'}, {ZQ_TARVO, 1 << 6, 1, '1'},
      {ZQ_TARVO, 0, 1, '2'},     {ZQ_TARVO, 0, 0, '0'},     {ZQ_ULMA, 1 << 6, 1, '2'},
      {ZQ_PIRN, 1 << 6, 1, '2'}, {ZQ_DOVA, 1 << 6, 0, '0'}, {ZQ_DOVA, 0, -5, '-'},
  };
  for (const Row& r : rows) {
    poke(kXsC441, r.c441);
    poke(kTestCtl, 0xA83C);  // all three generator bits (both layouts) set, mode code 21
    rec().clear();
    ASSERT_EQ(set(r.kind, r.mode, 0), ZQ_SUCCESS);
    const Layout l = layoutOf(r.kind);
    const std::uint16_t rateMask = r.kind == ZQ_TARVO ? 0x3 : 0x7;
    // Only the kind's own three generator bits and its rate field are cleared. KESH in mode 1 with
    // selector 1 ends at 0xA800 | 0x10 = 0xA810; TARVO keeps bit 5, which is outside its layout,
    // and ends at 0xA820 | 0x08 = 0xA828.
    std::uint16_t expected = 0xA83C & ~(l.g0 | l.g1 | l.g2) & ~rateMask;
    expected |= r.bit == '0' ? l.g0 : r.bit == '1' ? l.g1 : r.bit == '2' ? l.g2 : 0;
    EXPECT_EQ(peek(kTestCtl), expected) << "kind " << r.kind << " mode " << r.mode;
    const bool readsSelector = r.kind == ZQ_TARVO || r.kind == ZQ_KESH;
    EXPECT_EQ(reads(kXsC441), readsSelector ? 1u : 0u);
    if (readsSelector) {
      // The selector decides which bit mode 1 uses, so it has to be known before the test control
      // register is updated.
      EXPECT_LT(firstIndex(Op::Read, kXsC441), firstIndex(Op::Read, kTestCtl));
    }
  }
}

TEST_F(PktGen, GetterOverEveryBitPatternAndSelectorClass) {
  // Mode by G0 G1 G2, for selector 1 and for any other selector.
  struct Row {
    bool g0, g1, g2;
    int whenOne, otherwise;
  };
  // G0 alone is mode 0, two or more bits are mode 3, and no bit is mode 2. The selector matters
  // just for a lone G1 or G2, where it swaps modes 1 and 2.
  const Row rows[] = {
      {1, 0, 0, 0, 0}, {1, 0, 1, 3, 3}, {1, 1, 0, 3, 3}, {1, 1, 1, 3, 3},
      {0, 1, 1, 3, 3}, {0, 1, 0, 1, 2}, {0, 0, 1, 2, 1}, {0, 0, 0, 2, 2},
  };
  for (std::uint32_t kind : {ZQ_TARVO, ZQ_KESH, ZQ_ULMA})
    for (std::uint16_t c441 : {std::uint16_t{1 << 6}, std::uint16_t{0}, std::uint16_t{5 << 6}})
      for (const Row& r : rows) {
        const Layout l = layoutOf(kind);
        poke(kXsC441, c441);
        // 0x5000 puts a loopback mode code above the generator bits, which must not affect the
        // result. The final 1 is the rate code for 100M, valid in both field widths.
        poke(kTestCtl, static_cast<std::uint16_t>((r.g0 ? l.g0 : 0) | (r.g1 ? l.g1 : 0) |
                                                  (r.g2 ? l.g2 : 0) | 0x5000 | 1));
        const bool selectorOne = c441 == 1 << 6 && kind != ZQ_ULMA;  // ULMA's selector is 0
        const auto [mode, rate] = get(kind);
        EXPECT_EQ(mode, selectorOne ? r.whenOne : r.otherwise)
            << "kind " << kind << " G " << r.g0 << r.g1 << r.g2 << " c441 " << c441;
        EXPECT_EQ(rate, ZQ_TestRate100M);
      }
}

TEST_F(PktGen, RoundTripsAndLeavesTheLoopbackModeAlone) {
  poke(kXsC441, 1 << 6);
  const ZQ_PortHandle h = port(ZQ_KESH);
  ASSERT_EQ(ZQ_API_SetFWManagedLoopbackControl(&h, ZQ_FWLoopbackMode8, ZQ_TestRate5G), 0);
  // Mode 3 is left out because it cannot round-trip: the setter writes no bit for it, and no bit
  // reads back as mode 2.
  for (int mode : {0, 1, 2})
    for (int rate : {0, 1, 2, 3, 4, 5}) {
      ASSERT_EQ(set(ZQ_KESH, mode, rate), ZQ_SUCCESS);
      EXPECT_EQ(get(ZQ_KESH), std::make_pair(mode, rate));
      ZQ_FWManagedLoopbackMode fwMode;
      ZQ_TestRate fwRate;
      ZQ_API_GetFWManagedLoopbackControl(&h, &fwMode, &fwRate);
      EXPECT_EQ(fwMode, ZQ_FWLoopbackMode8);  // untouched
      EXPECT_EQ(fwRate, rate);                 // the one rate field, rewritten
    }
  // And the loopback setter leaves the generator bits.
  ASSERT_EQ(set(ZQ_KESH, 1, 1), ZQ_SUCCESS);
  ASSERT_EQ(ZQ_API_SetFWManagedLoopbackControl(&h, ZQ_FWLoopbackMode3, ZQ_TestRate1G), 0);
  // Generator mode 1 survives the loopback setter, but the rate is now 4 (1G), since both features
  // share the one rate field.
  EXPECT_EQ(get(ZQ_KESH), std::make_pair(1, 4));
  EXPECT_EQ(peek(kTestCtl), 3 << 11 | 1 << 4 | 2);
}

TEST_F(PktGen, KindAboveFour) {
  poke(kTestCtl, 0x0008);
  // Bit 3 would read as mode 0 on a known kind other than TARVO. Kind 5 gives what an all-zero
  // register gives: mode 2, rate 0.
  EXPECT_EQ(get(5), std::make_pair(2, 0));
  EXPECT_EQ(set(5, 0, 1), ZQ_SUCCESS);
  EXPECT_EQ(rec().registerCalls(), 0u);
  // The single wait comes from the setter's one poll; the getter adds none.
  EXPECT_EQ(rec().waits(), std::vector<std::uint32_t>{1});
  busy.forever();
  EXPECT_EQ(set(ZQ_KESH, 0, 1), ZQ_BUSY_TIMEOUT);
}

}  // namespace
}  // namespace merrowtest

// The line test pattern getters and setters.
#include <ctime>
#include <string>
#include <utility>

#include "phy_case.h"

namespace merrowtest {
namespace {

class LineTest : public PhyCase {
 protected:
  void SetUp() override {
    busy.atEachPoll(simphy::Busy::reads(3));
    simphy::setConnectionState(phy, ZQ_Connected10G);
  }
  ZQ_ReturnCode set10G(std::uint32_t kind, std::int32_t pattern) {
    const ZQ_PortHandle h = port(kind);
    return ZQ_API_Set10G_LineTestPattern(&h, pattern);
  }
  std::int32_t get10G(std::uint32_t kind) {
    std::int32_t p = -1;
    const ZQ_PortHandle h = port(kind);
    EXPECT_EQ(ZQ_API_Get10G_LineTestPattern(&h, &p), ZQ_SUCCESS);
    return p;
  }
  // Writes with "P" for each poll.
  std::vector<std::string> steps() {
    std::vector<std::string> out;
    for (const auto& c : rec().calls()) {
      if (c.op == Op::Wait) out.push_back("P");
      if (c.op == Op::Write) out.push_back(text({c.op, {c.mmd, c.reg}, c.value}));
    }
    return out;
  }
};

TEST_F(LineTest, TenGigGetterOverModesAndFrequencies) {
  // Test mode 0-7 by frequency 0-7: the pattern each pair reads as, written out.
  for (std::uint16_t mode = 0; mode < 8; ++mode)
    for (std::uint16_t freq = 0; freq < 8; ++freq) {
      poke(k10GTest, static_cast<std::uint16_t>(mode << 13 | freq << 10 | 0x0155));
      std::int32_t expected = mode;
      if (mode >= 5) expected = mode + 4;
      if (mode == 4) {
        const std::int32_t byFreq[8] = {0, 4, 5, 0, 6, 7, 8, 0};
        expected = byFreq[freq];
      }
      EXPECT_EQ(get10G(ZQ_KESH), expected) << "mode " << mode << " freq " << freq;
    }
}

TEST_F(LineTest, OtherGetters) {
  const ZQ_PortHandle kesh = port(ZQ_KESH), tarvo = port(ZQ_TARVO), none = port(5);
  std::int32_t p = -1, sel = -1;
  for (std::uint16_t m = 0; m < 8; ++m) {
    poke(kLowRateTest, static_cast<std::uint16_t>(m << 13 | 0x1FFC | (m & 3)));
    ZQ_API_Get1G_LineTestPattern(&kesh, &p);
    EXPECT_EQ(p, m <= 4 ? m : 0);  // 5-7 (e.g. 6) read as 0
    ZQ_API_Get100M_LineTestPattern(&kesh, &p);
    EXPECT_EQ(p, m & 3);
  }
  poke(k10GTest, 4 << 13 | 5 << 10);
  poke(kMultiRate, 0xC000);
  ZQ_API_GetZQRate_LineTestPattern(&kesh, &p, &sel);
  EXPECT_EQ(p, 7);
  EXPECT_EQ(sel, 3);
  rec().clear();
  ZQ_API_GetZQRate_LineTestPattern(&tarvo, &p, &sel);
  EXPECT_EQ(p, 7);
  EXPECT_EQ(sel, 0);
  EXPECT_EQ(reads(kMultiRate), 0u);
  ZQ_API_GetZQRate_LineTestPattern(&none, &p, &sel);
  EXPECT_EQ(p | sel, 0);
}

// Each 10G pattern from every test mode set: the three modes cleared, the
// connection wait, then the pattern set, in order.
TEST_F(LineTest, TenGigSetterSteps) {
  struct Row {
    std::int32_t pattern;
    std::vector<std::string> setting;  // after the three clearing polls
    std::uint16_t after;               // 1.0084 then
  };
  // Start: 10G mode 2 with frequency 5 and other bits, 1G mode 4, 100M mode 1.
  constexpr std::uint16_t k10G = 2 << 13 | 5 << 10 | 0x0021;
  const Row rows[] = {
      {0, {"P"}, 0x1421},  // pattern 0: read, nothing to write, the poll all the same
      {1, {"W 01.0084 3421", "P"}, 0x3421},
      {3, {"W 01.0084 7421", "P"}, 0x7421},
      {4, {"W 01.0084 9421", "P", "W 01.0084 8421", "P"}, 0x8421},
      {7, {"W 01.0084 9421", "P", "P"}, 0x9421},  // frequency 5 already held
      {8, {"W 01.0084 9421", "P", "W 01.0084 9821", "P"}, 0x9821},
      {11, {"W 01.0084 F421", "P"}, 0xF421},
      {12, {}, 0x1421},
      {-1, {}, 0x1421},
  };
  for (const Row& r : rows) {
    poke(k10GTest, k10G);
    poke(kLowRateTest, 4 << 13 | 0x0101);
    rec().clear();
    EXPECT_EQ(set10G(ZQ_ULMA, r.pattern), ZQ_SUCCESS) << r.pattern;
    std::vector<std::string> expected = {"W 01.0084 1421", "P", "W 1D.C501 0101", "P",
                                         "W 1D.C501 0100", "P"};
    expected.insert(expected.end(), r.setting.begin(), r.setting.end());
    EXPECT_EQ(steps(), expected) << r.pattern << "\n" << trace();
    EXPECT_EQ(peek(k10GTest), r.after) << r.pattern;
    EXPECT_EQ(peek(kLowRateTest), 0x0100) << r.pattern;
    // Setting the pattern reads 1.0084 for each field it sets (pattern 0 included).
    const std::size_t fieldReads = r.pattern < 0 || r.pattern > 11 ? 0
                                   : (r.pattern >= 4 && r.pattern <= 8) ? 2 : 1;
    EXPECT_EQ(reads(k10GTest), 1 + fieldReads) << r.pattern;
    // The connection code is read between the clearing and the setting.
    EXPECT_EQ(reads(kCode), 1u);
  }
  poke(k10GTest, 0x9421);
  EXPECT_EQ(get10G(ZQ_ULMA), 7);
}

TEST_F(LineTest, MultiRateSelector) {
  struct Row {
    std::uint32_t kind;
    std::int32_t selector;
    std::uint16_t before, after;
    std::size_t writes;
  };
  for (const Row& r : {Row{ZQ_KESH, 1, 0x3FFF, 0x7FFF, 1}, Row{ZQ_PIRN, 2, 0x0000, 0x8000, 1},
                       Row{ZQ_DOVA, 3, 0xC001, 0x0001, 1}, Row{ZQ_ULMA, -7, 0x0000, 0x0000, 0},
                       Row{ZQ_KESH, 2, 0x8000, 0x8000, 0}, Row{ZQ_TARVO, 1, 0x0000, 0x0000, 0}}) {
    poke(kMultiRate, r.before);
    rec().clear();
    const ZQ_PortHandle h = port(r.kind);
    EXPECT_EQ(ZQ_API_SetZQRate_LineTestPattern(&h, 9, r.selector), ZQ_SUCCESS);
    EXPECT_EQ(peek(kMultiRate), r.after);
    EXPECT_EQ(writesTo(kMultiRate), r.writes);
    EXPECT_EQ(reads(kMultiRate), r.kind == ZQ_TARVO ? 0u : 1u);
    if (r.kind != ZQ_TARVO) {
      EXPECT_LT(firstIndex(Op::Read, kMultiRate), firstIndex(Op::Read, k10GTest));
    }
    EXPECT_EQ(get10G(r.kind), 9);
  }
}

TEST_F(LineTest, LowRateSetters) {
  struct Row {
    bool oneGig;
    std::int32_t pattern;
    std::uint16_t after;
    std::size_t polls;
  };
  const Row rows[] = {
      {true, 0, 0x1C00, 4},  {true, 3, 0x7C00, 4},  {true, 4, 0x9C00, 4},
      {true, 5, 0x1C00, 3},  {true, -1, 0x1C00, 3}, {false, 0, 0x1C00, 4},
      {false, 2, 0x1C02, 4}, {false, 3, 0x1C03, 4}, {false, 4, 0x1C00, 3},
  };
  for (const Row& r : rows) {
    poke(kLowRateTest, 0xFC01);  // 1G mode 7 and 100M mode 1 on
    poke(k10GTest, 0x6000);
    rec().clear();
    const ZQ_PortHandle h = port(ZQ_DOVA);
    const ZQ_ReturnCode result = r.oneGig ? ZQ_API_Set1G_LineTestPattern(&h, r.pattern)
                                          : ZQ_API_Set100M_LineTestPattern(&h, r.pattern);
    EXPECT_EQ(result, ZQ_SUCCESS);
    EXPECT_EQ(peek(kLowRateTest), r.after) << r.oneGig << " " << r.pattern;
    EXPECT_EQ(peek(k10GTest), 0x0000);
    EXPECT_EQ(polls(), r.polls) << r.oneGig << " " << r.pattern;
  }
  std::int32_t p;
  const ZQ_PortHandle h = port(ZQ_DOVA);
  poke(kLowRateTest, 6 << 13);
  ZQ_API_Get1G_LineTestPattern(&h, &p);
  EXPECT_EQ(p, 0);
}

TEST_F(LineTest, PatternSevenClearsTheOthersAndSetsModeAndFrequency) {
  poke(kLowRateTest, 2 << 13 | 3);
  EXPECT_EQ(set10G(ZQ_TARVO, 7), ZQ_SUCCESS);
  EXPECT_EQ(peek(k10GTest) >> 13, 4);
  EXPECT_EQ((peek(k10GTest) >> 10) & 7, 5);
  EXPECT_EQ(peek(kLowRateTest), 0);
  EXPECT_EQ(get10G(ZQ_TARVO), 7);
}

// The wait on the connection code: the codes each setter waits out.
TEST_F(LineTest, ConnectionCodeWait) {
  struct Row {
    int setter;  // 0 10G, 1 1G, 2 100M
    std::vector<std::uint16_t> codes;
    std::size_t reads;
  };
  const Row rows[] = {
      {0, {6, 6, 4}, 3}, {1, {6, 6, 4}, 3}, {2, {6, 6, 4}, 3},
      {0, {0, 31, 6, 2}, 4}, {1, {0, 31, 6, 2}, 1}, {2, {31, 6, 2}, 1},
      {1, {6, 0}, 2},
  };
  for (const Row& r : rows) {
    std::vector<std::uint16_t> values;
    for (std::uint16_t code : r.codes) values.push_back(static_cast<std::uint16_t>(code << 9 | 0x4100));
    phy.queueReads(kCode.mmd, kCode.reg, values);
    rec().clear();
    const ZQ_PortHandle h = port(ZQ_KESH);
    const ZQ_ReturnCode result = r.setter == 0   ? ZQ_API_Set10G_LineTestPattern(&h, 1)
                                 : r.setter == 1 ? ZQ_API_Set1G_LineTestPattern(&h, 1)
                                                 : ZQ_API_Set100M_LineTestPattern(&h, 1);
    EXPECT_EQ(result, ZQ_SUCCESS);
    EXPECT_EQ(reads(kCode), r.reads) << "setter " << r.setter;
    while (phy.queuedReads(kCode.mmd, kCode.reg)) ZQ_API_MDIO_Read(kAddr, kCode.mmd, kCode.reg);
  }
}

TEST_F(LineTest, StuckConnectionCodeEndsAfterTheLongBound) {
  // A PHY with no link: the code stays 0.  The 10G setter gives up after
  // 3000000 clock ticks of virtual time, sets the pattern all the same and
  // reports 101 (an unbounded wait would hold the test until its time-out).
  simphy::setConnectionState(phy, ZQ_Code0);
  EXPECT_EQ(set10G(ZQ_PIRN, 5), ZQ_BUSY_TIMEOUT);
  EXPECT_EQ(get10G(ZQ_PIRN), 5);
  std::uint64_t first = 0, last = 0;
  for (const auto& c : rec().calls())
    if (c.op == Op::Read && c.mmd == kCode.mmd && c.reg == kCode.reg) {
      if (!first) first = c.timeNs;
      last = c.timeNs;
    }
  const std::uint64_t boundNs = 3000000ull * (1000000000ull / CLOCKS_PER_SEC);
  // The first read finishes one access after the start; the last is the
  // first past the bound.
  EXPECT_GT(last - first + 51200, boundNs);
  EXPECT_LE(last - first, boundNs + 51200);
  // The 1G setter does not wait on code 0.
  rec().clear();
  const ZQ_PortHandle h = port(ZQ_PIRN);
  EXPECT_EQ(ZQ_API_Set1G_LineTestPattern(&h, 2), ZQ_SUCCESS);
  EXPECT_EQ(reads(kCode), 1u);
}

TEST_F(LineTest, PatternThreeHasTheLongPoll) {
  // Busy for 500 ms in the pattern setting's poll only: past 100000 ticks, within 3000000.
  for (const auto& [pattern, result] :
       {std::pair{3, ZQ_SUCCESS}, std::pair{2, ZQ_BUSY_TIMEOUT}, std::pair{9, ZQ_BUSY_TIMEOUT}}) {
    busy.perPoll({simphy::Busy::reads(3), simphy::Busy::reads(3), simphy::Busy::reads(3),
                  simphy::Busy::forNs(500000000)});
    poke(k10GTest, 0);
    EXPECT_EQ(set10G(ZQ_KESH, pattern), result) << pattern;
    EXPECT_EQ(get10G(ZQ_KESH), pattern);
  }
}

TEST_F(LineTest, TimeOutsNotedOrAtOnce) {
  using simphy::Busy;
  const Busy ok = Busy::reads(2), stuck = Busy::forever();
  struct Row {
    std::int32_t pattern;
    std::vector<Busy> plan;
    ZQ_ReturnCode result;
    std::size_t polls;
  };
  const Row rows[] = {
      {1, {stuck, ok, ok, ok}, ZQ_BUSY_TIMEOUT, 4},      // a clearing poll: noted, goes on
      {1, {ok, ok, stuck, ok}, ZQ_BUSY_TIMEOUT, 4},
      {4, {ok, ok, ok, stuck, ok}, ZQ_BUSY_TIMEOUT, 5},  // first poll of 4-8: noted
      {4, {ok, ok, ok, ok, stuck}, ZQ_BUSY_TIMEOUT, 5},  // last poll: at once
      {1, {ok, ok, ok, ok}, ZQ_SUCCESS, 4},
  };
  for (const Row& r : rows) {
    busy.perPoll(r.plan);
    poke(k10GTest, 0);
    rec().clear();
    EXPECT_EQ(set10G(ZQ_DOVA, r.pattern), r.result);
    EXPECT_EQ(polls(), r.polls);
    EXPECT_NE(get10G(ZQ_DOVA), 0) << "the pattern is set all the same";
  }
}

TEST_F(LineTest, KindAboveFourMakesOnlyWaits) {
  simphy::setConnectionState(phy, ZQ_Code0);  // would hold a family's 10G setter
  busy.forever();
  const ZQ_PortHandle h = port(5);
  struct Row {
    ZQ_ReturnCode result;
    std::size_t waits;
  };
  const Row rows[] = {{ZQ_API_Set10G_LineTestPattern(&h, 1), 4},
                      {ZQ_API_Set10G_LineTestPattern(&h, 6), 5},
                      {ZQ_API_Set10G_LineTestPattern(&h, 40), 3},
                      {ZQ_API_SetZQRate_LineTestPattern(&h, 3, 1), 4},
                      {ZQ_API_Set1G_LineTestPattern(&h, 1), 4},
                      {ZQ_API_Set100M_LineTestPattern(&h, 1), 4}};
  std::size_t waits = 0;
  for (const Row& r : rows) {
    EXPECT_EQ(r.result, ZQ_SUCCESS);
    waits += r.waits;
  }
  EXPECT_EQ(rec().registerCalls(), 0u);
  EXPECT_EQ(rec().waits(), std::vector<std::uint32_t>(waits, 1));
}

}  // namespace
}  // namespace merrowtest

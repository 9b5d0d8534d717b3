// Kind selection, the read-modify-write helper and the busy poll, over the
// simulated PHY.
#include <vector>

#include "frame/access.h"
#include "frame/busy_poll.h"
#include "simphy/testing.h"

namespace merrow {
namespace {

constexpr std::uint32_t kAddr = 0x11;
constexpr std::uint32_t kMmd = 0x1E, kReg = 0xC831;

class Frame : public simphy::BusTest {
 protected:
  simphy::Phy& phy = bus.add(kAddr);
  const simphy::Recorder& rec() { return bus.recorder(); }
  // Virtual time of the single wait, which is also when the poll takes its
  // start time (waits and clock() reads take no time of their own).
  std::uint64_t waitTimeNs() {
    for (const auto& c : rec().calls())
      if (c.op == simphy::Op::Wait) return c.timeNs;
    ADD_FAILURE() << "no wait";
    return 0;
  }
};

TEST_F(Frame, BusyClearAtOnce) {
  const ZQ_PortHandle h{ZQ_PIRN, kAddr};
  phy.poke(kMmd, kReg, 0x7FFF);  // every bit but 15
  EXPECT_EQ(waitWhileBusy(h), ZQ_SUCCESS);
  ASSERT_EQ(rec().calls().size(), 2u) << trace();
  const auto& wait = rec().calls()[0];
  EXPECT_EQ(wait.op, simphy::Op::Wait);
  EXPECT_EQ(wait.value, 1u);
  EXPECT_EQ(wait.kind, ZQ_PIRN);
  EXPECT_EQ(wait.phyAddress, kAddr);
  EXPECT_EQ(describe(rec().calls()[1]), "R 11 1E.C831 -> 7FFF");
}

TEST_F(Frame, BusyClearsAfterSomeReads) {
  const ZQ_PortHandle h{ZQ_TARVO, kAddr};
  phy.queueReads(kMmd, kReg, {0x8000, 0x8000, 0xFFFF});
  EXPECT_EQ(waitWhileBusy(h), ZQ_SUCCESS);
  EXPECT_EQ(rec().count(simphy::Op::Read, kMmd, kReg), 4u);
  EXPECT_EQ(rec().waits(), std::vector<std::uint32_t>{1});
}

// Both bounds; the time-out comes at the first read completed more than the
// bound after the start, whatever the access time.
struct BoundCase {
  std::clock_t bound;
  std::uint64_t accessNs;
};

class BusyStuck : public Frame, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BusyStuck, TimesOutAtTheFirstReadPastTheBound) {
  const auto [bound, accessNs] = GetParam();
  bus.timing().accessNs = accessNs;
  phy.poke(kMmd, kReg, 0x8000);
  const ZQ_PortHandle h{ZQ_KESH, kAddr};
  EXPECT_EQ(waitWhileBusy(h, bound), ZQ_BUSY_TIMEOUT);

  const std::uint64_t start = waitTimeNs();
  const std::uint64_t boundNs = static_cast<std::uint64_t>(bound) * (1000000000 / CLOCKS_PER_SEC);
  std::vector<std::uint64_t> readTimes;
  for (const auto& c : rec().calls())
    if (c.op == simphy::Op::Read) readTimes.push_back(c.timeNs - start);
  ASSERT_GE(readTimes.size(), 2u);
  // Ticks are whole: more than the bound in ticks is at least bound + 1 tick.
  EXPECT_GE(readTimes.back(), boundNs + 1000);
  EXPECT_LT(readTimes[readTimes.size() - 2], boundNs + 1000);
  EXPECT_EQ(rec().registerCalls(), readTimes.size());
  EXPECT_EQ(rec().waits(), std::vector<std::uint32_t>{1});
}

INSTANTIATE_TEST_SUITE_P(Bounds, BusyStuck,
                         ::testing::Values(BoundCase{kBusyPollBound, 51200},
                                           BoundCase{kBusyPollBound, 10000},
                                           BoundCase{kLongBusyPollBound, 51200}));

TEST_F(Frame, ExactBoundIsNotATimeOut) {
  // With 10 us a read, the 10000th read lands exactly on the bound (not
  // past it) and the 10001st is past it.
  bus.timing().accessNs = 10000;
  phy.queueReads(kMmd, kReg, std::vector<std::uint16_t>(9999, 0x8000));
  const ZQ_PortHandle h{ZQ_ULMA, kAddr};
  EXPECT_EQ(waitWhileBusy(h), ZQ_SUCCESS);
  EXPECT_EQ(rec().count(simphy::Op::Read), 10000u);

  bus.recorder().clear();
  phy.poke(kMmd, kReg, 0x8000);
  EXPECT_EQ(waitWhileBusy(h), ZQ_BUSY_TIMEOUT);
  EXPECT_EQ(rec().count(simphy::Op::Read), 10001u);
}

TEST_F(Frame, BitClearingOnTheReadPastTheBoundStillTimesOut) {
  const ZQ_PortHandle h{ZQ_DOVA, kAddr};
  std::uint64_t start = 0;
  bus.onWait([&](std::uint32_t, const ZQ_PortHandle*) { start = bus.clock().nowNs(); });
  phy.onRead(kMmd, kReg, [&](std::uint16_t) -> std::uint16_t {
    const std::uint64_t elapsedTicks = (bus.clock().nowNs() - start) / 1000;
    return elapsedTicks > static_cast<std::uint64_t>(kBusyPollBound) ? 0x0000 : 0x8000;
  });
  EXPECT_EQ(waitWhileBusy(h), ZQ_BUSY_TIMEOUT);
  const auto values = rec().values(simphy::Op::Read, kMmd, kReg);
  ASSERT_GE(values.size(), 2u);
  EXPECT_EQ(values.back(), 0x0000u);  // the last read saw the bit clear
  EXPECT_EQ(values[values.size() - 2], 0x8000u);
}

TEST_F(Frame, HostWhoseWaitGivesNoTime) {
  // The firmware update tool's wait returns at once; the bound still holds.
  bus.timing().waitUnitNs = 0;
  phy.poke(kMmd, kReg, 0x8000);
  const ZQ_PortHandle h{ZQ_PIRN, kAddr};
  EXPECT_EQ(waitWhileBusy(h), ZQ_BUSY_TIMEOUT);
  EXPECT_EQ(rec().count(simphy::Op::Read), 1954u);  // first read past 100 ms at 51.2 us each
}

TEST_F(Frame, KindAboveFourStillWaitsAndEndsAtOnce) {
  phy.poke(kMmd, kReg, 0x8000);  // would never clear
  for (std::uint32_t kind : {5u, 6u, 7u, 0xFFFFFFFFu}) {
    bus.recorder().clear();
    const ZQ_PortHandle h{kind, kAddr};
    EXPECT_EQ(waitWhileBusy(h), ZQ_SUCCESS) << kind;
    EXPECT_EQ(rec().registerCalls(), 0u) << kind;
    ASSERT_EQ(rec().waits(), std::vector<std::uint32_t>{1}) << kind;
    EXPECT_EQ(rec().calls()[0].kind, kind);
  }
}

// Per-access kind selection: the same register number, reached or not by the
// kind the access is made for.
struct SelectionCase {
  const char* set;
  KindSet kinds;
  std::vector<bool> reached;  // for kinds 0..6
};

TEST_F(Frame, EachAccessIsMadeOnlyForTheRegistersKinds) {
  const SelectionCase cases[] = {
      {"all", kAllFamilies, {1, 1, 1, 1, 1, 0, 0}},
      {"TARVO", kTarvoOnly, {1, 0, 0, 0, 0, 0, 0}},
      {"1-4", kKeshToDova, {0, 1, 1, 1, 1, 0, 0}},
      {"2-4", kUlmaToDova, {0, 0, 1, 1, 1, 0, 0}},
  };
  phy.poke(0x07, 0x0020, 0x1234);
  for (const auto& c : cases) {
    const Register r{0x07, 0x0020, c.kinds};
    for (std::uint32_t kind = 0; kind < 7; ++kind) {
      bus.recorder().clear();
      const ZQ_PortHandle h{kind, kAddr};  // same address, different kinds
      const bool reached = c.reached[kind];
      EXPECT_EQ(regRead(h, r), reached ? 0x1234 : 0) << c.set << " kind " << kind;
      regWrite(h, r, 0x1234);
      EXPECT_EQ(rec().registerCalls(), reached ? 2u : 0u) << c.set << " kind " << kind;
    }
  }
}

TEST_F(Frame, SelectionKindAndAddressCanComeFromDifferentHandles) {
  bus.add(0x12).poke(0x1E, 0xC441, 0x0004);
  const ZQ_PortHandle gang{ZQ_TARVO, 0x1F};
  const ZQ_PortHandle other{7, 0x12};
  const Register tarvoReg{0x1E, 0xC441, kTarvoOnly};
  EXPECT_EQ(regRead(Target{gang.kind, other.phyAddress}, tarvoReg), 0x0004);
  EXPECT_EQ(regRead(other, tarvoReg), 0);
  EXPECT_EQ(rec().registerCalls(), 1u);
}

TEST_F(Frame, WritesReachTheHookAsSixteenBits) {
  const ZQ_PortHandle h{ZQ_KESH, kAddr};
  const Register r{0x1E, 0xC424};
  regWrite(h, r, static_cast<std::uint32_t>(-5 * 256));  // a sign-extended byte in 15:8
  EXPECT_EQ(rec().values(simphy::Op::Write, 0x1E, 0xC424), std::vector<std::uint32_t>{0xFB00});
}

TEST_F(Frame, UpdateReadsOnceAndWritesTheWholeRegisterBack) {
  const ZQ_PortHandle h{ZQ_PIRN, kAddr};
  const Register r{0x1E, 0xC001};
  phy.poke(0x1E, 0xC001, 0xA5C3);
  EXPECT_EQ(regUpdate(h, r, 0x00F0, 0x0050), 0xA553);
  EXPECT_EQ(describe(rec().calls()[0]), "R 11 1E.C001 -> A5C3");
  EXPECT_EQ(describe(rec().calls()[1]), "W 11 1E.C001 <- A553");
  EXPECT_EQ(rec().calls().size(), 2u);

  bus.recorder().clear();  // value bits outside the mask are ignored
  EXPECT_EQ(regUpdate(h, r, 0x000F, 0xFFF0), 0xA550);
  EXPECT_EQ(phy.peek(0x1E, 0xC001), 0xA550);
}

TEST_F(Frame, UpdateIfDiffersSkipsTheWriteWhenTheBitsHold) {
  const ZQ_PortHandle h{ZQ_ULMA, kAddr};
  const Register r{0x1E, 0xC452};
  phy.poke(0x1E, 0xC452, 0x0003);
  EXPECT_FALSE(regUpdateIfDiffers(h, r, 0x0001, 0x0001));
  EXPECT_EQ(rec().count(simphy::Op::Write), 0u);
  EXPECT_EQ(rec().count(simphy::Op::Read), 1u);
  EXPECT_TRUE(regUpdateIfDiffers(h, r, 0x0001, 0x0000));
  EXPECT_EQ(rec().values(simphy::Op::Write, 0x1E, 0xC452), std::vector<std::uint32_t>{0x0002});
}

TEST_F(Frame, UpdateOnASkippedKindTouchesNothing) {
  const ZQ_PortHandle h{ZQ_TARVO, kAddr};
  const Register r{0x01, 0xC412, kKeshToDova};
  phy.poke(0x01, 0xC412, 0xFFFF);
  EXPECT_EQ(regUpdate(h, r, 0x0F00, 0x0500), 0x0500);  // from a read of 0
  EXPECT_TRUE(regUpdateIfDiffers(h, r, 0x0F00, 0x0500));
  EXPECT_EQ(rec().calls().size(), 0u);
  EXPECT_EQ(phy.peek(0x01, 0xC412), 0xFFFF);
}

}  // namespace
}  // namespace merrow

// Resets, low power, high impedance, autonegotiation restart and the return
// to normal operation.
#include <string>
#include <utility>

#include "phy_case.h"

namespace merrowtest {
namespace {

using Fn = ZQ_ReturnCode (*)(const ZQ_PortHandle*) noexcept;

class ResetPower : public PhyCase {
 protected:
  // The handle is built anew for each call, so nothing in it carries over between rows. The kind
  // is a plain number because a later test passes 5.
  ZQ_ReturnCode call(Fn fn, std::uint32_t kind) {
    const ZQ_PortHandle h = port(kind);
    return fn(&h);
  }
};

// One call from preset registers: the register accesses it makes, in order,
// its polls and its result.
struct Row {
  const char* what;
  Fn fn;
  std::uint32_t kind;
  // Poked before the call and set back to zero after it. In this table the library writes just to
  // registers listed here, so that also puts back what the call changed.
  std::vector<std::pair<Reg, std::uint16_t>> preset;
  std::vector<Access> accesses;  // without the polls' reads of 1E.C831
  std::size_t polls;
};

TEST_F(ResetPower, Table) {
  const Reg cc00{0x1E, 0xCC00}, an{0x07, 0x0000};
  // The written values follow from the preset ones. On kind 0 low power turns 0xC000 into 0x0800:
  // bits 15 and 14 go and bit 11 is set. On kind 2 bit 14 stays, giving 0x4800. The
  // autonegotiation restart drops bit 15 and sets bit 9, so 0x8000 becomes 0x0200, while 0x3200 is
  // written back as it is. The resets and high impedance skip the write when their bit is already
  // set.
  const Row rows[] = {
      {"hard reset, kind 0", ZQ_API_HardReset, ZQ_TARVO, {{kChip, 0x0801}},
       {{Op::Read, cc00, 0}, {Op::Read, kChip, 0x0801}, {Op::Write, kChip, 0x4801}}, 0},
      {"hard reset, bit 14 already set", ZQ_API_HardReset, ZQ_TARVO, {{kChip, 0x4000}},
       {{Op::Read, cc00, 0}, {Op::Read, kChip, 0x4000}}, 0},
      {"hard reset, kind 1", ZQ_API_HardReset, ZQ_KESH, {}, {}, 0},
      {"hard reset, kind 4", ZQ_API_HardReset, ZQ_DOVA, {}, {}, 0},
      {"soft reset", ZQ_API_SoftReset, ZQ_ULMA, {{kChip, 0x0040}},
       {{Op::Read, cc00, 0}, {Op::Read, kChip, 0x0040}, {Op::Write, kChip, 0x8040}}, 0},
      {"soft reset, bit 15 already set", ZQ_API_SoftReset, ZQ_KESH, {{kChip, 0x8000}},
       {{Op::Read, cc00, 0}, {Op::Read, kChip, 0x8000}}, 0},
      {"low power, kind 0", ZQ_API_SetLowPower, ZQ_TARVO, {{kChip, 0xC000}},
       {{Op::Read, kChip, 0xC000}, {Op::Write, kChip, 0x0800}}, 1},
      {"low power, kind 2", ZQ_API_SetLowPower, ZQ_ULMA, {{kChip, 0xC000}},
       {{Op::Read, kChip, 0xC000}, {Op::Write, kChip, 0x4800}}, 1},
      {"low power written even unchanged", ZQ_API_SetLowPower, ZQ_PIRN, {{kChip, 0x0800}},
       {{Op::Read, kChip, 0x0800}, {Op::Write, kChip, 0x0800}}, 1},
      {"high impedance", ZQ_API_SetHighImpedance, ZQ_DOVA, {{kTxDisable, 0x0010}},
       {{Op::Read, kTxDisable, 0x0010}, {Op::Write, kTxDisable, 0x0011}}, 1},
      {"high impedance already", ZQ_API_SetHighImpedance, ZQ_TARVO, {{kTxDisable, 0x0001}},
       {{Op::Read, kTxDisable, 0x0001}}, 1},
      {"autonegotiation restart", ZQ_API_RestartAutonegotiation, ZQ_KESH, {{an, 0x8000}},
       {{Op::Read, an, 0x8000}, {Op::Write, an, 0x0200}}, 1},
      {"autonegotiation restart kept bits", ZQ_API_RestartAutonegotiation, ZQ_PIRN, {{an, 0x3200}},
       {{Op::Read, an, 0x3200}, {Op::Write, an, 0x3200}}, 1},
  };
  for (const Row& r : rows) {
    for (const auto& [reg, v] : r.preset) poke(reg, v);
    busy.atEachPoll(simphy::Busy::reads(2));
    rec().clear();
    EXPECT_EQ(call(r.fn, r.kind), ZQ_SUCCESS) << r.what;
    std::vector<Access> seen;
    // The number of busy reads depends on the busy script and not on the function's own steps, so
    // they are left out here and the polls are counted apart.
    for (const Access& a : accesses())
      if (!(a.r == kBusy)) seen.push_back(a);
    EXPECT_EQ(seen, r.accesses) << r.what << "\n" << trace();
    EXPECT_EQ(polls(), r.polls) << r.what;
    EXPECT_EQ(rec().waits().size(), r.polls) << r.what;  // the resets do not wait
    for (const auto& [reg, v] : r.preset) poke(reg, 0);
  }
}

// With the PHY busy forever, the three functions that poll pass the time-out on as their result.
// The two resets make no poll, so the same busy PHY cannot fail them.
TEST_F(ResetPower, PollingFunctionsReportATimeOut) {
  busy.atEachPoll(simphy::Busy::forever());
  for (Fn fn : {ZQ_API_SetLowPower, ZQ_API_SetHighImpedance, ZQ_API_RestartAutonegotiation})
    EXPECT_EQ(call(fn, ZQ_KESH), ZQ_BUSY_TIMEOUT);
  for (Fn fn : {ZQ_API_HardReset, ZQ_API_SoftReset}) EXPECT_EQ(call(fn, ZQ_TARVO), ZQ_SUCCESS);
}

// On kind 5 no register is touched, yet the waits of the polls still happen. The PHY is scripted
// busy forever to show that the result does not come from the busy register, which is not read
// here.
TEST_F(ResetPower, KindAboveFourOnlyWaits) {
  busy.forever();
  struct KindRow {
    Fn fn;
    std::size_t waits;
  };
  for (const KindRow& k : {KindRow{ZQ_API_HardReset, 0}, KindRow{ZQ_API_SoftReset, 0},
                           KindRow{ZQ_API_SetLowPower, 1}, KindRow{ZQ_API_SetHighImpedance, 1},
                           KindRow{ZQ_API_RestartAutonegotiation, 1}, KindRow{ZQ_API_SetActive, 8}}) {
    rec().clear();
    EXPECT_EQ(call(k.fn, 5), ZQ_SUCCESS);
    EXPECT_EQ(rec().registerCalls(), 0u);
    EXPECT_EQ(rec().waits(), std::vector<std::uint32_t>(k.waits, 1));
  }
}

// ---- ZQ_API_SetActive ----------------------------------------------------

class SetActive : public ResetPower {
 protected:
  void SetUp() override { busy.atEachPoll(simphy::Busy::reads(3)); }
};

// From 0xC840 kind 0 clears bits 15, 14 and 11 and leaves 0x0040. The other kinds clear bits 15
// and 11, so bit 14 survives and 0x4040 is written. Bit 6 stands for the bits that must pass
// through unchanged.
TEST_F(SetActive, ClearsResetAndLowPowerByTheKindsMask) {
  struct KindRow {
    std::uint32_t kind;
    std::uint16_t written;
  };
  for (const KindRow& k : {KindRow{ZQ_TARVO, 0x0040}, KindRow{ZQ_KESH, 0x4040},
                           KindRow{ZQ_ULMA, 0x4040}, KindRow{ZQ_PIRN, 0x4040},
                           KindRow{ZQ_DOVA, 0x4040}}) {
    poke(kChip, 0xC840);
    rec().clear();
    EXPECT_EQ(call(ZQ_API_SetActive, k.kind), ZQ_SUCCESS);
    EXPECT_EQ(rec().values(Op::Write, kChip.mmd, kChip.reg),
              std::vector<std::uint32_t>{k.written});
    EXPECT_EQ(rec().values(Op::Write, kTxDisable.mmd, kTxDisable.reg),
              std::vector<std::uint32_t>{0});
    EXPECT_EQ(reads(kTxDisable), 0u);  // written without reading
    // The added one is the poll of the firmware loopback setter, which runs for all five kinds:
    // nine polls for kinds 0 and 1, eight for the others.
    EXPECT_EQ(polls(), (k.kind <= ZQ_KESH ? 8u : 7u) + 1) << k.kind;
  }
}

// A first read with bit 0 clear ends the step. If it is set, the register is read again before the
// clearing write, and a third time to decide about bit 6. With 0x8081, 0x8081, 0x8080 the writes
// are 0x8080, which drops bit 0, and 0x80C0, which adds bit 6; bits 15 and 7 stay.
TEST_F(SetActive, ReleasesAHeldProcessorOnlyWhenBit0IsSet) {
  struct ProcRow {
    std::vector<std::uint16_t> reads;  // 1E.C001 as the PHY shows it, read by read
    std::vector<std::uint32_t> writes;
  };
  const ProcRow rows[] = {
      {{0x0000}, {}},                                  // bit 6 clear too: untouched
      {{0x0040}, {}},
      {{0x0041, 0x0041, 0x0040}, {0x0040}},            // clear bit 0; bit 6 already set
      {{0x0001, 0x0001, 0x0000}, {0x0000, 0x0040}},    // clear bit 0, then set bit 6
      {{0x0001, 0x0000, 0x0000}, {0x0040}},            // bit 0 cleared meanwhile
      {{0x8081, 0x8081, 0x8080}, {0x8080, 0x80C0}},
  };
  for (const ProcRow& r : rows) {
    phy.queueReads(kProc.mmd, kProc.reg, r.reads);
    poke(kProc, 0x0000);
    rec().clear();
    EXPECT_EQ(call(ZQ_API_SetActive, ZQ_PIRN), ZQ_SUCCESS);
    // Also makes sure that the queue is used up, so no scripted read is left over for the next
    // row.
    EXPECT_EQ(reads(kProc), r.reads.size());
    EXPECT_EQ(rec().values(Op::Write, kProc.mmd, kProc.reg), r.writes);
  }
}

// The first time-out is kept and returned at the end while the remaining eight polls succeed. The
// bits poked in 07.C410 and 1D.C338 belong to the last steps, so finding them clear shows that the
// sequence ran through.
TEST_F(SetActive, FirstPollTimingOutStillRunsEveryStep) {
  busy.perPoll({simphy::Busy::forever()}, simphy::Busy::reads(3));
  poke(kLowRateTest, 0x0003);
  poke({0x07, 0xC410}, 0x0040);
  poke({0x1D, 0xC338}, 0x0001);
  EXPECT_EQ(call(ZQ_API_SetActive, ZQ_KESH), ZQ_BUSY_TIMEOUT);
  EXPECT_EQ(polls(), 9u);
  EXPECT_EQ(peek(kLowRateTest), 0x0000);
  EXPECT_EQ(peek({0x07, 0xC410}), 0x0000);
  EXPECT_EQ(peek({0x1D, 0xC338}), 0x0000);
}

TEST_F(SetActive, ReportsTheLoopbackSettersTimeOut) {
  // The ninth poll of kinds 0 and 1 is the one of the firmware loopback.
  busy.perPoll(std::vector<simphy::Busy>(8, simphy::Busy::reads(2)), simphy::Busy::forever());
  EXPECT_EQ(call(ZQ_API_SetActive, ZQ_TARVO), ZQ_BUSY_TIMEOUT);
  EXPECT_EQ(polls(), 9u);
  rec().clear();
  busy.perPoll(std::vector<simphy::Busy>(8, simphy::Busy::reads(2)), simphy::Busy::never());
  EXPECT_EQ(call(ZQ_API_SetActive, ZQ_TARVO), ZQ_SUCCESS);
}

TEST_F(SetActive, StepsInOrderWithTheirPolls) {
  // Every bit it clears is set, so every step writes.
  const std::pair<Reg, std::uint16_t> preset[] = {
      {kProc, 0x0001},        {kChip, 0x8800},         {kTxDisable, 0x0001},
      {k10GTest, 0xE000},     {{0x04, 0x0019}, 0x0004}, {{0x04, 0xD800}, 0x0400},
      {{0x04, 0xD801}, 0x000F}, {kLowRateTest, 0xE003}, {kPma, 0x8001},
      {kPcs, 0xC000},         {{0x03, 0xF800}, 0x0001}, {kPhyXs, 0xC000},
      {{0x04, 0xF802}, 0x4000}, {kTestCtl, 0xF803},     {{0x07, 0xC410}, 0x0040},
      {{0x1D, 0xC305}, 0x0001}, {{0x1D, 0xC338}, 0x0001}};
  for (const auto& [r, v] : preset) poke(r, v);
  EXPECT_EQ(call(ZQ_API_SetActive, ZQ_KESH), ZQ_SUCCESS);
  // Writes, with "P" for each poll between them.
  std::vector<std::string> steps;
  for (const auto& c : rec().calls()) {
    if (c.op == Op::Wait) steps.push_back("P");
    if (c.op == Op::Write) steps.push_back(text({c.op, {c.mmd, c.reg}, c.value}));
  }
  // A register changed in two steps appears twice: 1D.C501 goes from 0xE003 to 0x0003, then after
  // a poll to 0x0000. 1E.C001 goes from 0x0001 to 0x0000 and then gets bit 6. The P entries add up
  // to the nine polls of kind 1.
  const std::vector<std::string> expected = {
      "W 1E.C001 0000", "W 1E.C001 0040", "W 1E.0000 0000", "W 01.0009 0000", "P",
      "W 01.0084 0000", "P",
      "W 04.0019 0000", "W 04.D800 0000", "W 04.D801 0000", "W 1D.C501 0003", "P",
      "W 1D.C501 0000", "P",
      "W 01.0000 0000", "P",
      "W 03.0000 0000", "P",
      "W 03.F800 0000", "W 04.0000 0000", "P",
      "W 04.F802 0000", "P",
      "W 04.C444 0000", "P",
      "W 07.C410 0000", "W 1D.C305 0000", "W 1D.C338 0000"};
  EXPECT_EQ(steps, expected) << trace();
}

TEST_F(SetActive, KindsTwoToFourSkipTheXsAndPatternSteps) {
  for (const Reg r : {Reg{0x04, 0xF802}, Reg{0x1D, 0xC305}, Reg{0x1D, 0xC338}}) poke(r, 0xFFFF);
  for (std::uint32_t kind : {ZQ_ULMA, ZQ_PIRN, ZQ_DOVA}) {
    rec().clear();
    EXPECT_EQ(call(ZQ_API_SetActive, kind), ZQ_SUCCESS);
    EXPECT_EQ(polls(), 8u);
    for (const Reg r : {Reg{0x04, 0xF802}, Reg{0x1D, 0xC305}, Reg{0x1D, 0xC338}}) {
      EXPECT_EQ(reads(r) + writesTo(r), 0u) << kind;
      EXPECT_EQ(peek(r), 0xFFFF);
    }
  }
}

// What the other functions leave behind, set through the library, and
// SetActive undoing it.
TEST_F(SetActive, UndoesTheOthers) {
  for (std::uint32_t kind : {ZQ_TARVO, ZQ_KESH}) {
    simphy::setConnectionState(phy, ZQ_Connected10G);
    poke(kXsC441, 1 << 6);
    const ZQ_PortHandle h = port(kind);
    ASSERT_EQ(ZQ_API_SetLoopbackControl(&h, ZQ_LoopbackPma), 0);
    ASSERT_EQ(ZQ_API_SetPktGenControl(&h, ZQ_PktGenMode1, ZQ_TestRate10G), 0);
    ASSERT_EQ(ZQ_API_SetFWManagedLoopbackControl(&h, ZQ_FWLoopbackMode6, ZQ_TestRate10G), 0);
    // Each line test setter clears the others: only the last stays.
    ASSERT_EQ(ZQ_API_Set10G_LineTestPattern(&h, 7), 0);
    ASSERT_EQ(ZQ_API_Set1G_LineTestPattern(&h, 3), 0);
    ASSERT_EQ(ZQ_API_Set100M_LineTestPattern(&h, 2), 0);
    ASSERT_EQ(ZQ_API_SetHighImpedance(&h), 0);
    ASSERT_EQ(ZQ_API_SetLowPower(&h), 0);
    // The configuration's test bits (set by its own setter elsewhere).
    phy.setBits(0x07, 0xC410, 0x0040);
    phy.setBits(0x1D, 0xC305, 0x0001);
    phy.setBits(0x1D, 0xC338, 0x0001);
    // Where the generator bits sit depends on the kind: bits 2 to 4 on kind 0, bits 3 to 5 on kind
    // 1. The value is saved because SetActive must leave it as it is.
    const std::uint16_t generator = peek(kTestCtl) & (kind == ZQ_TARVO ? 0x001C : 0x0038);
    // These assertions make sure that the setters did leave something to undo; without them the
    // checks after SetActive could pass on bits that were never set.
    ASSERT_NE(generator, 0);
    ASSERT_NE(peek(kTestCtl) & 0xF800, 0);
    ASSERT_EQ(peek(kLowRateTest), 0x0002);
    ASSERT_EQ(peek(kPma) & 1, 1);

    rec().clear();
    EXPECT_EQ(ZQ_API_SetActive(&h), ZQ_SUCCESS) << kind;
    EXPECT_EQ(polls(), 9u);
    ZQ_LoopbackControl loop;
    ZQ_FWManagedLoopbackMode fwMode;
    ZQ_TestRate fwRate;
    // Starting at -1 makes an output that a getter left unwritten fail the check below: with any
    // of them still -1 the OR is not 0.
    std::int32_t p10G = -1, p1G = -1, p100M = -1;
    ZQ_API_GetLoopbackControl(&h, &loop);
    ZQ_API_GetFWManagedLoopbackControl(&h, &fwMode, &fwRate);
    ZQ_API_Get10G_LineTestPattern(&h, &p10G);
    ZQ_API_Get1G_LineTestPattern(&h, &p1G);
    ZQ_API_Get100M_LineTestPattern(&h, &p100M);
    EXPECT_EQ(loop, ZQ_LoopbackNone);
    EXPECT_EQ(fwMode, ZQ_FWLoopbackOff);
    EXPECT_EQ(fwRate, ZQ_TestRateNone);
    EXPECT_EQ(p10G | p1G | p100M, 0);
    EXPECT_EQ(peek(kChip) & 0xC800, 0);
    EXPECT_EQ(peek(kTxDisable), 0);
    EXPECT_EQ(peek({0x07, 0xC410}) & 0x0040, 0);
    EXPECT_EQ(peek({0x1D, 0xC305}) & 1, 0);
    EXPECT_EQ(peek({0x1D, 0xC338}) & 1, 0);
    EXPECT_EQ(peek(kTestCtl) & (kind == ZQ_TARVO ? 0x001C : 0x0038), generator);  // kept
    // Cleared only if set: these were clear and are not written.
    for (const Reg r : {k10GTest, Reg{0x04, 0x0019}, Reg{0x04, 0xD800}, Reg{0x04, 0xD801},
                        Reg{0x03, 0xF800}, Reg{0x04, 0xF802}})
      EXPECT_EQ(writesTo(r), 0u) << std::hex << r.mmd << "." << r.reg;
    EXPECT_EQ(writesTo(kLowRateTest), 1u);  // the 100M mode only
    EXPECT_EQ(writesTo(kProc), 0u);         // the processor was not held
  }
}

}  // namespace
}  // namespace merrowtest

// Transmit phase statistics on a simulated PHY whose firmware takes the phase
// from its list at each processor restart, renegotiates on wait time and
// gathers its line counters on the virtual clock.  Busy polls see the busy
// flag for three reads each.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "phy_case.h"
#include "simphy/line_counters.h"
#include "simphy/link.h"
#include "simphy/processor.h"
#include "simphy/tx_phase_firmware.h"

namespace merrowtest {
namespace {

using simphy::Busy;
using simphy::Renegotiation;

constexpr std::uint32_t kListBase = 0x3FFE0000, kListEndAt = 0x3FFE028C;
constexpr std::uint32_t kListArea = 0x1000;
constexpr std::uint16_t kIdlePhase = 0x0BAD;
constexpr Reg kMsControl{0x07, 0x0020};
constexpr Reg kAn{0x07, 0x0000};
constexpr Reg kPhase{0x01, 0xC142};
constexpr Reg kMetric{0x1E, 0xC884};
constexpr std::array<std::uint16_t, 8> kStepValues{0xD104, 0xF594, 0x1A24, 0x3EB4,
                                                   0x4344, 0x67D4, 0x8864, 0xACF4};

// Renegotiations that come back after 2000 units, but the one at `index`.
std::vector<Renegotiation> onlyAt(std::size_t index, Renegotiation r) {
  std::vector<Renegotiation> plan(index, Renegotiation{2000});
  plan.push_back(r);
  return plan;
}

ZQ_TxPhaseStatistics sentinel() {
  ZQ_TxPhaseStatistics r;
  std::memset(&r, 0x5A, sizeof r);
  return r;
}

// Every field but result and phaseDegrees.
bool keptCallersFields(const ZQ_TxPhaseStatistics& a) {
  const ZQ_TxPhaseStatistics s = sentinel();
  return a.slave == s.slave && a.measured == s.measured && a.linkMetric == s.linkMetric &&
         a.pcsCounterE820 == s.pcsCounterE820 && a.pcsCounterE810 == s.pcsCounterE810 &&
         a.counterE808 == s.counterE808 && a.bin1 == s.bin1 && a.bin2 == s.bin2 &&
         a.bin3 == s.bin3 && a.bin4 == s.bin4 && a.bin5 == s.bin5 && a.bin6 == s.bin6 &&
         a.bin7 == s.bin7 && a.bin8 == s.bin8 && a.bin9 == s.bin9 && a.bin10 == s.bin10 &&
         a.snrMarginA == s.snrMarginA && a.snrMarginB == s.snrMarginB &&
         a.snrMarginC == s.snrMarginC && a.snrMarginD == s.snrMarginD &&
         a.minMarginA == s.minMarginA && a.minMarginB == s.minMarginB &&
         a.minMarginC == s.minMarginC && a.minMarginD == s.minMarginD;
}

bool untouched(const ZQ_TxPhaseStatistics& a) {
  const ZQ_TxPhaseStatistics s = sentinel();
  return keptCallersFields(a) && a.result == s.result && a.phaseDegrees == s.phaseDegrees;
}

// The first `size` bytes of record `type` (1-3) with the mask and step value.
std::vector<std::uint8_t> expectedRecord(int type, std::uint32_t size, std::uint16_t mask,
                                         std::uint16_t stepValue) {
  const std::uint8_t kinds[] = {0x23, 0x31, 0x32};
  std::vector<std::uint8_t> r{0x03,
                              kinds[type - 1],
                              std::uint8_t(mask),
                              std::uint8_t(mask >> 8),
                              0x84,
                              0x00,
                              0x11,
                              0xC4,
                              std::uint8_t(stepValue),
                              std::uint8_t(stepValue >> 8),
                              0xFF,
                              0xFF,
                              0xA8,
                              0x01,
                              0x24,
                              0x00,
                              0x01,
                              0x00,
                              0x01,
                              0x00,
                              0x30,
                              0x00,
                              0x30,
                              0x00,
                              0x30,
                              0x00,
                              0x65,
                              0x00,
                              0x00,
                              0x00,
                              0x7F,
                              0x00};
  r.resize(size);
  return r;
}

class TxPhase : public PhyCase {
 protected:
  // A PHY connected at 10G with metric 90, its firmware's list ending at
  // `e0`, and renegotiations that come back after 2000 wait units.
  void attach(std::uint32_t kind = ZQ_KESH, std::uint32_t e0 = 0x0400) {
    kind_ = kind;
    e0_ = e0;
    firmware.reset();  // the old blocks detach before the new ones attach
    counters.reset();
    link.reset();
    phy.setFamily(kind);
    busy.atEachPoll(Busy::reads(3));
    processor = &phy.processor();
    link = std::make_unique<simphy::Link>(phy);
    link->script({}, {2000, 3, 90});
    counters = std::make_unique<simphy::LineCounters>(phy, kind);
    firmware = std::make_unique<simphy::TxPhaseFirmware>(phy, kIdlePhase);
    simphy::setConnectionState(phy, ZQ_Connected10G);
    poke(kMetric, 0x7E5A);  // bits 7:0: 90
    poke({0x1E, 0xC471}, 0x0045);
    poke(kOrder, 0x2000);  // counters high word first
    for (std::uint16_t i = 0; i < 4; ++i) {
      poke({0x01, std::uint32_t(0x0085 + i)}, static_cast<std::uint16_t>(0x8000 + 100 + i));
      poke({0x01, std::uint32_t(0x0089 + i)}, static_cast<std::uint16_t>(0x8000 - 5 - i));
    }
    std::mt19937 rng(3);
    std::vector<std::uint8_t> list(kListArea);
    for (auto& b : list) b = static_cast<std::uint8_t>(rng() | 1);  // no zero bytes
    list[0x28C] = static_cast<std::uint8_t>(e0);
    list[0x28D] = static_cast<std::uint8_t>(e0 >> 8);
    list[e0] = list[e0 + 1] = 0;
    phy.memory().write(kListBase, list);
    listBefore = list;
    results.fill(sentinel());
    poke(kMsControl, 0);
    poke(kProc, 0);
    restartsBefore_ = processor->restarts();
    rec().clear();
  }
  // The three records after the run, from E0 on; the terminator over the
  // first two bytes.
  void expectRecords(std::uint32_t size, std::uint16_t stepValue) {
    const std::vector<std::uint8_t> now = list();
    std::vector<std::uint8_t> want;
    for (int t = 1; t <= 3; ++t) {
      const std::vector<std::uint8_t> r = expectedRecord(t, size, 0x0020, stepValue);
      want.insert(want.end(), r.begin(), r.end());
    }
    want[0] = want[1] = 0;
    EXPECT_EQ(std::vector<std::uint8_t>(now.begin() + e0_, now.begin() + e0_ + 3 * size), want);
  }
  // Processor restarts since attach().
  std::size_t restarts() const { return processor->restarts() - restartsBefore_; }
  ZQ_ReturnCode run(std::int32_t mode, std::int32_t reps, std::uint32_t kind) {
    const ZQ_PortHandle h{kind, kAddr};
    return ZQ_API_GetTxPhaseStatistics(&h, mode, reps, results.data());
  }
  ZQ_ReturnCode run(std::int32_t mode, std::int32_t reps) { return run(mode, reps, kind_); }
  ZQ_TxPhaseStatistics& at(std::size_t step, std::size_t rep) { return results[step * 10 + rep]; }
  std::vector<std::uint8_t> list() { return phy.memory().read(kListBase, kListArea); }
  std::size_t waitsOf(std::uint32_t d) {
    const auto w = rec().waits();
    return static_cast<std::size_t>(std::count(w.begin(), w.end(), d));
  }
  // The list is as before the call, up to `upTo` (the bytes beyond the end
  // may hold the records).
  void expectListRestored(std::uint32_t upTo) {
    const std::vector<std::uint8_t> now = list();
    EXPECT_TRUE(std::equal(now.begin(), now.begin() + upTo, listBefore.begin()));
    EXPECT_EQ(now[0x28C] | now[0x28D] << 8, e0_);
    EXPECT_EQ(now[e0_], 0);
    EXPECT_EQ(now[e0_ + 1], 0);
  }

  std::uint32_t kind_ = ZQ_KESH;
  std::uint32_t e0_ = 0;
  std::size_t restartsBefore_ = 0;
  simphy::Processor* processor = nullptr;
  std::unique_ptr<simphy::Link> link;
  std::unique_ptr<simphy::LineCounters> counters;
  std::unique_ptr<simphy::TxPhaseFirmware> firmware;
  std::vector<std::uint8_t> listBefore;
  std::array<ZQ_TxPhaseStatistics, 80> results;
};

TEST_F(TxPhase, FullRunOnKesh) {
  attach();
  ASSERT_EQ(run(0, 2), ZQ_SUCCESS) << trace();

  std::size_t measured = 0;
  for (std::size_t s = 0; s < 8; ++s) {
    for (std::size_t r = 0; r < 10; ++r) {
      SCOPED_TRACE(::testing::Message() << "step " << s << " repetition " << r);
      const ZQ_TxPhaseStatistics& x = at(s, r);
      if (r >= 2) {
        EXPECT_TRUE(untouched(x));
        continue;
      }
      EXPECT_EQ(x.result, ZQ_SUCCESS);
      EXPECT_EQ(x.measured, 1u);
      EXPECT_EQ(x.phaseDegrees, 45 * s);
      EXPECT_EQ(x.linkMetric, 90);
      EXPECT_EQ(x.slave, r == 0 ? 1u : 0u);  // SLAVE on even repetitions
      // What the counters gathered between the two reads of this record.
      const std::size_t i = 2 * measured + 1;
      EXPECT_EQ(x.pcsCounterE820, counters->pcsE820->taken().at(i));
      EXPECT_EQ(x.pcsCounterE810, counters->pcsE810->taken().at(i));
      EXPECT_EQ(x.counterE808, counters->e808->taken().at(i));
      const std::array<std::uint32_t, 8> bins{x.bin1, x.bin2, x.bin3, x.bin4,
                                              x.bin5, x.bin6, x.bin7, x.bin8};
      for (std::size_t b = 0; b < bins.size(); ++b)
        EXPECT_EQ(bins[b], counters->bins[b]->taken().at(i));
      EXPECT_GT(x.pcsCounterE820, 9000u * 10000);  // the 10000 wait at 9000 a unit
      EXPECT_EQ(x.bin9, 0u);
      EXPECT_EQ(x.bin10, 0u);
      EXPECT_EQ((std::array{x.snrMarginA, x.snrMarginB, x.snrMarginC, x.snrMarginD}),
                (std::array<std::int16_t, 4>{100, 101, 102, 103}));
      EXPECT_EQ((std::array{x.minMarginA, x.minMarginB, x.minMarginC, x.minMarginD}),
                (std::array<std::int16_t, 4>{-5, -6, -7, -8}));
      ++measured;
    }
  }
  EXPECT_EQ(counters->pcsE820->tornReads() + counters->bins[0]->tornReads(), 0u);

  // MASTER-SLAVE: manual, bit 14 alternating, then automatic again.
  std::vector<std::uint32_t> ms = rec().values(Op::Write, 0x07, 0x0020);
  ASSERT_EQ(ms.size(), 17u);
  for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(ms[k], k % 2 ? 0xC000u : 0x8000u) << k;
  EXPECT_EQ(ms[16], 0x4000u);

  // The records: 12 bytes each from E0 on, the mask of 1E.C471 bits 5:0 = 5,
  // the last step's value.  The end offset and its terminator are back in
  // place, so the first record's first two bytes are the terminator now.
  expectRecords(12, 0xACF4);
  expectListRestored(e0_);

  // The firmware saw the records at every step, and none at the end.
  ASSERT_EQ(firmware->restarts().size(), 9u);
  for (std::size_t s = 0; s < 8; ++s) {
    EXPECT_EQ(firmware->restarts()[s].listEnd, e0_ + 36);
    EXPECT_EQ(firmware->restarts()[s].recordSize, 12u);
    EXPECT_EQ(firmware->restarts()[s].step, s);
    EXPECT_EQ(firmware->restarts()[s].mask, 0x0020);
  }
  EXPECT_FALSE(firmware->restarts()[8].step.has_value());
  EXPECT_EQ(peek(kPhase), kIdlePhase);
  EXPECT_EQ(firmware->c142Reads(), 8u);
  EXPECT_EQ(restarts(), 9u);
  EXPECT_EQ(link->renegotiations(), 17u);
  // The same in the log: autonegotiation restarts, and processor resets
  // each followed by a release with bit 6 set.
  const std::vector<std::uint32_t> an = rec().values(Op::Write, 0x07, 0x0000);
  EXPECT_EQ(std::count_if(an.begin(), an.end(), [](std::uint32_t v) { return v & 0x0200; }), 17);
  const std::vector<std::uint32_t> c001 = rec().values(Op::Write, 0x1E, 0xC001);
  std::size_t pulses = 0;
  for (std::size_t k = 1; k < c001.size(); ++k)
    pulses += (c001[k - 1] & 0x8000) && !(c001[k] & 0x8001) && (c001[k] & 0x0040);
  EXPECT_EQ(pulses, 9u);
  EXPECT_EQ(peek(kMsControl) & 0x8000, 0);
  EXPECT_EQ(peek(kProc) & 0x0040, 0);
  EXPECT_EQ(waitsOf(15000), 9u);
  EXPECT_GE(busy.busyReads(), 3u * 17);
}

TEST_F(TxPhase, ModesChooseRecordSizeAndRole) {
  struct Row {
    std::int32_t mode;
    std::uint32_t size;
    bool alternating;
  };
  for (const Row row : {Row{1, 32, false}, Row{7, 32, true}, Row{-1, 32, true}}) {
    SCOPED_TRACE(row.mode);
    attach(ZQ_ULMA);
    rec().clear();
    ASSERT_EQ(run(row.mode, 3), ZQ_SUCCESS) << trace();
    const std::vector<std::uint32_t> ms = rec().values(Op::Write, 0x07, 0x0020);
    ASSERT_EQ(ms.size(), 25u);
    for (std::size_t k = 0; k < 24; ++k)
      EXPECT_EQ(ms[k] & 0x4000, row.alternating && k % 3 == 1 ? 0x4000u : 0u) << k;
    expectRecords(row.size, 0xACF4);
    EXPECT_EQ(firmware->restarts()[0].recordSize, row.size);
    // ULMA keeps bins 9 and 10.
    EXPECT_EQ(at(7, 2).bin9, counters->bins[8]->taken().back());
    EXPECT_EQ(at(7, 2).bin10, counters->bins[9]->taken().back());
    EXPECT_GT(at(7, 2).bin10, 0u);
  }
}

// Calls refused before they change anything: the records stay the caller's,
// the list and every register as they were.
TEST_F(TxPhase, RefusalsChangeNothing) {
  struct Row {
    const char* what;
    std::uint32_t kind;
    std::int32_t mode, reps;
    std::uint32_t e0;
    std::function<void(TxPhase&)> setup;
    ZQ_ReturnCode result;
    bool reads;  // whether it may read at all
  };
  const auto none = [](TxPhase&) {};
  const Row rows[] = {
      {"11 repetitions", ZQ_KESH, 0, 11, 0x400, none, ZQ_FAILED, false},
      {"TARVO", ZQ_TARVO, 0, 1, 0x400, none, ZQ_FAILED, false},
      {"kind 5", ZQ_MAC_FLASH_5, 0, 1, 0x400, none, ZQ_FAILED, false},
      {"no room, mode 0", ZQ_KESH, 0, 1, 0xE5B, none, ZQ_TXPHASE_NO_ROOM, true},
      {"no room, mode 1", ZQ_KESH, 1, 1, 0xE1F, none, ZQ_TXPHASE_NO_ROOM, true},
      {"no room, mode 2", ZQ_PIRN, 2, 1, 0xE1F, none, ZQ_TXPHASE_NO_ROOM, true},
      {"connected at 1G", ZQ_KESH, 0, 1, 0x400,
       [this](TxPhase&) { simphy::setConnectionState(phy, ZQ_Connected1G); }, ZQ_TXPHASE_BAD_STATE,
       true},
      {"connection code 3 at 10G", ZQ_DOVA, 0, 1, 0x400,
       [this](TxPhase&) { simphy::setConnectionState(phy, ZQ_Code3At10G); }, ZQ_TXPHASE_BAD_STATE,
       true},
      {"link metric 79", ZQ_KESH, 0, 1, 0x400, [this](TxPhase&) { poke(kMetric, 0x7E4F); },
       ZQ_TXPHASE_BAD_STATE, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    attach(r.kind < 5 ? r.kind : std::uint32_t{ZQ_KESH}, r.e0);
    r.setup(*this);
    rec().clear();
    EXPECT_EQ(run(r.mode, r.reps, r.kind), r.result);
    // At most the memory read of the list's end: its address and read command.
    for (const Access& a : writes()) {
      const bool listRead = (a.r == Reg{0x1E, 0x0202} && a.value == 0x3FFE) ||
                            (a.r == Reg{0x1E, 0x0203} && a.value == 0x028C) ||
                            (a.r == Reg{0x1E, 0x0200} && a.value == 0x8000);
      EXPECT_TRUE(listRead) << text(a);
    }
    EXPECT_EQ(rec().count(Op::Wait), 0u);
    if (!r.reads) {
      EXPECT_EQ(rec().registerCalls(), 0u);
    }
    EXPECT_EQ(list(), listBefore);
    EXPECT_TRUE(std::all_of(results.begin(), results.end(), untouched));
  }
}

TEST_F(TxPhase, AcceptedAtTheLimits) {
  struct Row {
    std::uint32_t kind;
    std::int32_t mode, reps;
    std::uint32_t e0;
  };
  for (const Row r :
       {Row{ZQ_KESH, 0, 0, 0xE5A}, Row{ZQ_ULMA, 1, 0, 0xE1E}, Row{ZQ_DOVA, 0, 10, 0x400}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << r.mode << " reps " << r.reps);
    attach(r.kind, r.e0);
    EXPECT_EQ(run(r.mode, r.reps), ZQ_SUCCESS) << trace();
    EXPECT_EQ(firmware->restarts().size(), 9u);
    const std::uint32_t size = r.mode == 0 ? 12 : 32;
    EXPECT_EQ(firmware->restarts()[0].listEnd, r.e0 + 3 * size);
    EXPECT_EQ(firmware->restarts()[0].step, 0u);
    std::size_t filled = 0;
    for (const auto& x : results) filled += x.result == ZQ_SUCCESS && x.measured == 1;
    EXPECT_EQ(filled, 8u * r.reps);
  }
}

TEST_F(TxPhase, NoRepetitionsRunsEveryStepAndWritesNoRecord) {
  attach();
  EXPECT_EQ(run(0, 0), ZQ_SUCCESS);
  EXPECT_TRUE(std::all_of(results.begin(), results.end(), untouched));
  EXPECT_EQ(restarts(), 9u);
  EXPECT_EQ(firmware->c142Reads(), 8u);
  EXPECT_EQ(link->renegotiations(), 1u);  // the final one only
  EXPECT_EQ(rec().count(Op::Write, 0x07, 0x0020), 0u);
  for (std::size_t s = 0; s < 8; ++s) EXPECT_EQ(firmware->restarts()[s].step, s);
}

// The phase mask is bit n (modulo 32) of 1E.C471 bits 5:0, or of 1E.C84E
// bits 7:0 when 1E.C471 bit 6 is clear; its low 16 bits are written.
TEST_F(TxPhase, PhaseMask) {
  struct Row {
    std::uint16_t c471, c84e, mask;
  };
  for (const Row r :
       {Row{0x0045, 0x0003, 0x0020}, Row{0x0064, 0x0003, 0x0010}, Row{0x0010, 0x0110, 0x0000},
        Row{0x0005, 0x000F, 0x8000}, Row{0x0000, 0x00FF, 0x0000}, Row{0x0000, 0x00E3, 0x0008}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.c471 << " " << r.c84e);
    attach(ZQ_PIRN);
    poke({0x1E, 0xC471}, r.c471);
    poke({0x1E, 0xC84E}, r.c84e);
    EXPECT_EQ(run(0, 0), ZQ_SUCCESS);
    EXPECT_EQ(firmware->restarts()[0].mask, r.mask);
  }
}

TEST_F(TxPhase, PhaseConfirmation) {
  attach();
  firmware->confirmOnRead(2, 3);  // good, after two waits of 3000
  firmware->confirmOnRead(5, 0);  // never
  ASSERT_EQ(run(0, 2), ZQ_SUCCESS) << trace();
  for (std::size_t s = 0; s < 8; ++s)
    for (std::size_t r = 0; r < 2; ++r) {
      SCOPED_TRACE(::testing::Message() << "step " << s << " repetition " << r);
      EXPECT_EQ(at(s, r).phaseDegrees, 45 * s);
      if (s == 5) {
        EXPECT_EQ(at(s, r).result, ZQ_TXPHASE_STEP_MISMATCH);
        EXPECT_TRUE(keptCallersFields(at(s, r)));
      } else {
        EXPECT_EQ(at(s, r).result, ZQ_SUCCESS);
      }
    }
  EXPECT_EQ(firmware->c142Reads(), 6u + 3 + 5);
  EXPECT_EQ(waitsOf(3000), 2u + 5);
  EXPECT_EQ(link->renegotiations(), 7u * 2 + 1);  // none for step index 5
}

TEST_F(TxPhase, PirnAndDovaNeverReadThePhase) {
  for (std::uint32_t kind : {ZQ_PIRN, ZQ_DOVA}) {
    attach(kind);
    firmware->confirmOnRead(0);
    rec().clear();
    ASSERT_EQ(run(0, 1), ZQ_SUCCESS);
    EXPECT_EQ(firmware->c142Reads(), 0u);
    EXPECT_EQ(rec().count(Op::Read, 0x01, 0xC142), 0u);
    for (std::size_t s = 0; s < 8; ++s) EXPECT_EQ(at(s, 0).result, ZQ_SUCCESS);
  }
}

// One renegotiation of a run (index 5: step index 2, repetition 1) fails; only its
// record says so, with the caller's other fields kept, and the run goes on.
TEST_F(TxPhase, AFailedRenegotiationFailsOnlyItsRecord) {
  struct Row {
    const char* what;
    std::function<void(TxPhase&)> setup;
    bool fails;
  };
  const Row rows[] = {
      {"restart poll times out",
       [this](TxPhase&) {
         link->onRenegotiation([this](std::size_t i) {
           if (i == 5) busy.once(Busy::forNs(200'000'000));
           if (i == 6) busy.atEachPoll(Busy::reads(3));
         });
       },
       true},
      {"back at the fifth check",
       [this](TxPhase&) {
         link->script(onlyAt(5, {14001, 3, 90}), {2000});
       },
       false},
      {"not back within five checks",
       [this](TxPhase&) {
         link->script(onlyAt(5, {14002, 3, 90}), {2000});
       },
       true},
      {"never back", [this](TxPhase&) { link->script(onlyAt(5, Renegotiation::never()), {2000}); },
       true},
      {"back at 5G",
       [this](TxPhase&) {
         link->script(onlyAt(5, {2000, 5, 90}), {2000});
       },
       false},
      {"back at 1G",
       [this](TxPhase&) {
         link->script(onlyAt(5, {2000, 2, 90}), {2000});
       },
       true},
      {"link metric 80",
       [this](TxPhase&) {
         link->script(onlyAt(5, {2000, 3, 80}), {2000});
       },
       false},
      {"link metric 79",
       [this](TxPhase&) {
         link->script(onlyAt(5, {2000, 3, 79}), {2000});
       },
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    attach();
    r.setup(*this);
    ASSERT_EQ(run(0, 2), ZQ_SUCCESS) << trace();
    for (std::size_t i = 0; i < 16; ++i) {
      const ZQ_TxPhaseStatistics& x = at(i / 2, i % 2);
      EXPECT_EQ(x.phaseDegrees, 45 * (i / 2));
      if (i == 5 && r.fails) {
        EXPECT_EQ(x.result, ZQ_TXPHASE_LINK_DOWN);
        EXPECT_TRUE(keptCallersFields(x));
      } else {
        EXPECT_EQ(x.result, ZQ_SUCCESS) << i;
        EXPECT_EQ(x.measured, 1u) << i;
      }
    }
    EXPECT_EQ(link->renegotiations(), 17u);
  }
}

TEST_F(TxPhase, EndsByTheConnectionComingBack) {
  struct Row {
    const char* what;
    std::vector<Renegotiation> plan;
    Renegotiation last;
    ZQ_ReturnCode result;
    std::size_t restarts;  // processor restarts
  };
  const std::vector<Renegotiation> allFail(16, Renegotiation::never());
  const Row rows[] = {
      {"every record fails, the final renegotiation is good", allFail, {2000}, ZQ_SUCCESS, 9},
      {"back only after the extra reset", {}, {12000}, ZQ_SUCCESS, 10},
      {"not back after the extra reset", {}, Renegotiation::never(), ZQ_TXPHASE_LINK_DOWN, 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    attach();
    std::vector<Renegotiation> plan = r.plan;
    if (plan.empty()) plan.assign(16, Renegotiation{2000});
    link->script(plan, r.last);
    EXPECT_EQ(run(0, 2), r.result) << trace();
    EXPECT_EQ(restarts(), r.restarts);
    expectListRestored(e0_);
    EXPECT_EQ(peek(kProc) & 0x0040, 0);
  }
  EXPECT_EQ(at(3, 1).result, ZQ_SUCCESS);
}

// The end offset does not take: the list is left exactly as it was (the
// records are not written over its terminator), the processor restarted and
// released from the hold, 7.0020 and autonegotiation untouched.
TEST_F(TxPhase, EndOffsetThatDoesNotStick) {
  attach();
  phy.memory().ignoreWrites(kListEndAt, 2);
  EXPECT_EQ(run(0, 2), ZQ_TXPHASE_CHECK_WRITE);
  const std::vector<std::uint8_t> now = list();
  EXPECT_TRUE(std::equal(now.begin(), now.begin() + e0_ + 3 * 12, listBefore.begin()));
  expectListRestored(e0_ + 3 * 12);
  EXPECT_EQ(restarts(), 1u);
  EXPECT_EQ(peek(kProc) & 0x0041, 0);
  EXPECT_EQ(rec().count(Op::Write, 0x07, 0x0020), 0u);
  EXPECT_EQ(link->renegotiations(), 0u);
  EXPECT_TRUE(std::all_of(results.begin(), results.end(), untouched));
}

}  // namespace
}  // namespace merrowtest

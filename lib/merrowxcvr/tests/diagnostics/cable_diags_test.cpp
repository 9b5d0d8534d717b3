// Cable diagnostics on the simulated PHY's firmware: starting the tests and
// collecting their results, part by part, from processor memory.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "phy_case.h"
#include "simphy/cable_diags.h"

namespace merrowtest {
namespace {

using simphy::Busy;
using simphy::CableBlockAnomaly;
using Diag = simphy::CableDiagFirmware::Test;

// Bit 15 asks for a part of the results, bits 14 and 13 select the test and bit 4 starts it. TDR
// uses 0x0000 as its selection, noise mode 0 uses 0x4000, noise mode 1 uses 0x6000 and RFI uses
// 0x2000.
constexpr Reg kControl{0x1E, 0xC470};
// One nibble for each pair, pair A in the top one.
constexpr Reg kPairCodes{0x1E, 0xC800};
constexpr std::uint64_t kMs = 1000000;  // virtual nanoseconds

class CableDiags : public PhyCase {
 protected:
  void SetUp() override { busy.atEachPoll(Busy::reads(3)); }

  ZQ_PortHandle h = port(ZQ_PIRN);
  simphy::CableDiagFirmware fw{phy, busy};

  std::vector<std::uint32_t> controlWrites() { return rec().values(Op::Write, 0x1E, 0xC470); }
  // Calls `get` until it no longer returns 218 (at most 20 times).
  ZQ_ReturnCode untilReady(const std::function<ZQ_ReturnCode()>& get) {
    // Starts as no results so that get runs at least once. After twenty tries that code is
    // returned, and the caller's check fails instead of the test hanging.
    ZQ_ReturnCode rc = ZQ_CABLE_DIAG_NO_RESULTS;
    for (int i = 0; i < 20 && rc == ZQ_CABLE_DIAG_NO_RESULTS; ++i) rc = get();
    return rc;
  }
};

// Values of array `i` of part `p`: distinct everywhere.
std::vector<std::uint16_t> samples(unsigned p, unsigned i, std::size_t n) {
  // Each array starts 0x1000 after the one before and rises by 7. Element 3 of array 2 of part 1
  // is 0x1000 * 7 + 21 = 0x7015. Long arrays run into the next one's range, but 4096 is not a
  // multiple of 7, so the values still do not coincide. The cast wraps array 3 of part 3 round to
  // start at 0.
  std::vector<std::uint16_t> v(n);
  for (std::size_t k = 0; k < n; ++k)
    v[k] = static_cast<std::uint16_t>(0x1000 * (4 * p + i + 1) + k * 7);
  return v;
}

// ---- basic test ---------------------------------------------------------

// The pair status table, transcribed again: row per pair A-D, column per code.
constexpr std::uint32_t kStatus[4][8] = {
    {0, 6, 7, 8, 1, 2, 3, 4},
    {0, 7, 8, 5, 1, 2, 3, 4},
    {0, 8, 5, 6, 1, 2, 3, 4},
    {0, 5, 6, 7, 1, 2, 3, 4},
};

ZQ_BasicCableDiagsResults sentinels() {
  ZQ_BasicCableDiagsResults r;
  // The first three fields are results that a Get overwrites; the two spare fields get values of
  // their own so that a later check can tell they were left alone.
  for (auto& g : r.pair) g = {0xEEEE, 0xEEEE, 0xEEEE, 0x5A5A5A5A, 0xA5A5A5A5};
  return r;
}

TEST_F(CableDiags, BasicPairStatusForEveryCodeAndPair) {
  for (std::uint16_t code = 0; code < 8; ++code) {
    // The code is copied to all four nibbles with the top bit of each set: code 3 gives 0xBBBB.
    // The status must come out as for the low three bits alone.
    poke(kPairCodes, static_cast<std::uint16_t>(code << 12 | code << 8 | code << 4 | code | 0x8888));
    ZQ_BasicCableDiagsResults r = sentinels();
    ASSERT_EQ(ZQ_API_GetBasicCableDiagsResults(&h, &r), ZQ_SUCCESS);
    for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(r.pair[p].status, kStatus[p][code]) << p << code;
  }
  // Different codes per pair show which nibble belongs to which: pair A has code 1, status 6; B
  // has 2, status 8; C has 3, status 6; D has 4, status 1.
  poke(kPairCodes, 0x1234);
  ZQ_BasicCableDiagsResults r = sentinels();
  ASSERT_EQ(ZQ_API_GetBasicCableDiagsResults(&h, &r), ZQ_SUCCESS);
  EXPECT_EQ((std::array<std::uint32_t, 4>{r.pair[0].status, r.pair[1].status, r.pair[2].status,
                                          r.pair[3].status}),
            (std::array<std::uint32_t, 4>{6, 8, 6, 1}));
}

TEST_F(CableDiags, BasicRunThenGetOnTheFirmware) {
  // Codes 4 to 7 give statuses 1 to 4 on pairs A to D. Each value word splits into its high byte
  // as the first value and its low byte as the second: 0xA1B2 becomes 0xA1 and 0xB2.
  fw.setBasic(0x4567, {0xA1B2, 0xC3D4, 0xE5F6, 0x0718});
  EXPECT_EQ(ZQ_API_RunBasicCableDiags(&h), ZQ_SUCCESS);
  EXPECT_EQ(fw.starts(), 1u);
  ZQ_BasicCableDiagsResults r = sentinels();
  const ZQ_BasicCableDiagsResults before = r;
  EXPECT_EQ(ZQ_API_GetBasicCableDiagsResults(&h, &r), ZQ_CABLE_DIAG_NO_RESULTS);  // still running
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  EXPECT_EQ(untilReady([&] { return ZQ_API_GetBasicCableDiagsResults(&h, &r); }), ZQ_SUCCESS);
  const std::uint32_t expected[4][3] = {
      {1, 0xA1, 0xB2}, {2, 0xC3, 0xD4}, {3, 0xE5, 0xF6}, {4, 0x07, 0x18}};
  for (unsigned p = 0; p < 4; ++p) {
    EXPECT_EQ(r.pair[p].status, expected[p][0]);
    EXPECT_EQ(r.pair[p].firstValue, expected[p][1]);
    EXPECT_EQ(r.pair[p].secondValue, expected[p][2]);
    EXPECT_EQ(r.pair[p].spare1, 0x5A5A5A5Au);
    EXPECT_EQ(r.pair[p].spare2, 0xA5A5A5A5u);
  }
  // The last Get: 1E.C470, then per pair the codes and its value register twice.
  const std::vector<Reg> all = readRegs();
  // Thirteen is one control read plus three reads for each of four pairs. The reads of earlier
  // Gets that found no results come before them and are not looked at.
  const std::vector<Reg> tail(all.end() - 13, all.end());
  EXPECT_EQ(tail, (std::vector<Reg>{kControl, kPairCodes, {0x1E, 0xC801}, {0x1E, 0xC801},
                                    kPairCodes, {0x1E, 0xC803}, {0x1E, 0xC803}, kPairCodes,
                                    {0x1E, 0xC805}, {0x1E, 0xC805}, kPairCodes, {0x1E, 0xC807},
                                    {0x1E, 0xC807}}));
}

TEST_F(CableDiags, BasicRunClearsThePartRequestOnlyWhenSet) {
  // 0x8000 is first written back as 0x0000, then 0x0010 starts the test. 0x6000 has no bit 15, so
  // one write of 0x6010 does it and the selection bits stay.
  for (std::uint16_t start : {0x8000, 0x0000, 0x6000}) {
    poke(kControl, start);
    rec().clear();
    EXPECT_EQ(ZQ_API_RunBasicCableDiags(&h), ZQ_SUCCESS);
    const auto base = static_cast<std::uint16_t>(start & 0x7FFF);
    const std::vector<std::uint32_t> expected =
        start & 0x8000 ? std::vector<std::uint32_t>{base, base | 0x10u}
                       : std::vector<std::uint32_t>{base | 0x10u};
    EXPECT_EQ(controlWrites(), expected) << trace();
    EXPECT_EQ(polls(), 2u);
    // The reads after this check let the test run out, so that the next start value meets an idle
    // firmware.
    EXPECT_EQ(fw.running(), Diag::Basic);
    while (fw.running() != Diag::None) ZQ_API_MDIO_Read(kAddr, 0x1E, 0xC470);
  }
}

TEST_F(CableDiags, BasicRunPollsAndTheirBounds) {
  struct Row {
    // The first scripts the poll ahead of the start, the second the one behind it. A time-out in
    // either becomes the result, but the test must have been started once in all rows.
    Busy before, afterStart;
    ZQ_ReturnCode result;
  } rows[] = {
      {Busy::reads(3), Busy::reads(4), ZQ_SUCCESS},
      // A first poll that times out does not stop the start; it is reported.
      {Busy::forever(), Busy::reads(4), ZQ_BUSY_TIMEOUT},
      // Busy for 1.5 s: past the first poll's bound, within the second's.
      {Busy::forNs(1500 * kMs), Busy::reads(4), ZQ_BUSY_TIMEOUT},
      {Busy::reads(3), Busy::forNs(1500 * kMs), ZQ_SUCCESS},
      {Busy::reads(3), Busy::forNs(3100 * kMs), ZQ_BUSY_TIMEOUT},
      {Busy::forever(), Busy::forever(), ZQ_BUSY_TIMEOUT},
  };
  for (const Row& r : rows) {
    simphy::CableDiagFirmware fresh(phy, busy);  // idle
    poke(kControl, 0);
    busy.perPoll({r.before}, Busy::reads(3));
    fresh.setStartBusy(r.afterStart);
    rec().clear();
    EXPECT_EQ(ZQ_API_RunBasicCableDiags(&h), r.result) << trace().substr(0, 400);
    EXPECT_EQ(fresh.starts(), 1u);
    EXPECT_EQ(polls(), 2u);
  }
}

// ---- starting TDR, noise and RFI ----------------------------------------

struct RunRow {
  const char* name;
  std::function<ZQ_ReturnCode(const ZQ_PortHandle*)> run;
  std::uint16_t before;
  std::vector<std::uint32_t> writes;
  Diag started;
};

TEST_F(CableDiags, RunsSelectAndStartWritingOnlyWhatDiffers) {
  const auto noise = [](std::uint32_t mode) {
    return [mode](const ZQ_PortHandle* p) { return ZQ_API_RunNoisePSDCableDiags(p, mode); };
  };
  // From 0x6000 the TDR run sets bit 15 (0xE000), then clears the selection (0x8000), then sets
  // bit 4 (0x8010). From 0x8001 the first two already hold and one write is left, which keeps bit
  // 0. Noise mode 5 selects the same test as mode 1.
  const RunRow rows[] = {
      {"tdr", ZQ_API_RunTDRCableDiags, 0x6000, {0xE000, 0x8000, 0x8010}, Diag::Tdr},
      {"tdr ready", ZQ_API_RunTDRCableDiags, 0x8001, {0x8011}, Diag::Tdr},
      {"noise 0", noise(0), 0x0000, {0x8000, 0xC000, 0xC010}, Diag::Noise0},
      {"noise 5", noise(5), 0x0000, {0x8000, 0xE000, 0xE010}, Diag::Noise1},
      {"noise 5 ready", noise(5), 0xE000, {0xE010}, Diag::Noise1},
      {"noise 1 from 2", noise(1), 0xC000, {0xE000, 0xE010}, Diag::Noise1},
      {"rfi", ZQ_API_RunRFIPSDCableDiags, 0x4000, {0xC000, 0xA000, 0xA010}, Diag::Rfi},
      {"rfi ready", ZQ_API_RunRFIPSDCableDiags, 0xA000, {0xA010}, Diag::Rfi},
  };
  for (const RunRow& r : rows) {
    // The row before leaves its test running, so each row needs a new, idle firmware.
    simphy::CableDiagFirmware fresh(phy, busy);
    // Busy after the start for 1.5 s: beyond the short bound.
    fresh.setStartBusy(Busy::forNs(1500 * kMs));
    poke(kControl, r.before);
    rec().clear();
    EXPECT_EQ(r.run(&h), ZQ_SUCCESS) << r.name;
    EXPECT_EQ(controlWrites(), r.writes) << r.name;
    EXPECT_EQ(fresh.running(), r.started) << r.name;
    // Unlike the basic run there is no poll before the start: the single one comes after it and is
    // the last access made.
    EXPECT_EQ(polls(), 1u) << r.name;
    EXPECT_EQ(rec().calls().back().reg, kBusy.reg) << r.name;
  }
}

TEST_F(CableDiags, RunWhileATestRunsIsRefusedUntouched) {
  const std::function<ZQ_ReturnCode(const ZQ_PortHandle*)> runs[] = {
      ZQ_API_RunTDRCableDiags, ZQ_API_RunRFIPSDCableDiags,
      [](const ZQ_PortHandle* p) { return ZQ_API_RunNoisePSDCableDiags(p, 1); }};
  for (const auto& run : runs) {
    // Bit 4 set stands for a running test. The refusal comes from this one value, before any write
    // or poll.
    poke(kControl, 0x6010);
    rec().clear();
    EXPECT_EQ(run(&h), ZQ_CABLE_DIAG_IN_PROGRESS);
    EXPECT_EQ(rec().calls().size(), 1u) << trace();  // the one read
    EXPECT_EQ(peek(kControl), 0x6010);
  }
  fw.setStartBusy(Busy::forever());
  poke(kControl, 0);
  EXPECT_EQ(ZQ_API_RunTDRCableDiags(&h), ZQ_BUSY_TIMEOUT);
}

// ---- TDR results --------------------------------------------------------

class TdrResults : public CableDiags {
 protected:
  static constexpr std::array<std::size_t, 4> kLengths{1000, 3, 999, 64};
  void SetUp() override {
    CableDiags::SetUp();
    for (unsigned p = 0; p < 4; ++p)
      fw.setTdrPart(p, {samples(p, 0, kLengths[p]), samples(p, 1, kLengths[p]),
                        samples(p, 2, kLengths[p]), samples(p, 3, kLengths[p])});
    std::memset(r.get(), 0xEE, sizeof *r);
    // Get goes by these flags to find the part it expects next, so the fill must not stay in them.
    for (auto& part : r->part) part.fetched = 0;
  }
  ZQ_ReturnCode get() { return ZQ_API_GetTDRCableDiagsResults(&h, r.get()); }
  std::unique_ptr<ZQ_TDRCableDiagsResults> r = std::make_unique<ZQ_TDRCableDiagsResults>();
};

TEST_F(TdrResults, FourPartsThenAllFetched) {
  ASSERT_EQ(ZQ_API_RunTDRCableDiags(&h), ZQ_SUCCESS);
  const ZQ_ReturnCode expected[] = {ZQ_CABLE_DIAG_PART1_STORED, ZQ_CABLE_DIAG_PART2_STORED,
                                    ZQ_CABLE_DIAG_PART3_STORED, ZQ_SUCCESS};
  for (unsigned p = 0; p < 4; ++p) {
    rec().clear();
    ASSERT_EQ(untilReady([&] { return get(); }), expected[p]) << p;
    EXPECT_EQ(r->part[p].fetched, 1u);
    for (unsigned i = 0; i < 4; ++i) {
      const ZQ_TDRCableDiagsArray& a = r->part[p].array[i];
      ASSERT_EQ(a.count, kLengths[p]);
      EXPECT_EQ(std::vector<std::uint16_t>(a.values, a.values + a.count),
                samples(p, i, kLengths[p]));
      // The value after the last stored one must still be the fill. A part that fills the whole
      // array has no such element, so the check is skipped there.
      if (a.count < ZQ_TDR_VALUES) {
        EXPECT_EQ(a.values[a.count], 0xEEEE);
      }
    }
    if (p < 3) {
      // The next part asked for (bit 15 set), then a wait of 3 to end the call.
      ASSERT_FALSE(controlWrites().empty());
      EXPECT_EQ(controlWrites().back() & 0x8000, 0x8000u);
      EXPECT_EQ(rec().calls().back().op, Op::Wait);
      EXPECT_EQ(rec().waits(), std::vector<std::uint32_t>{3});
    } else {
      EXPECT_TRUE(controlWrites().empty());
      EXPECT_TRUE(rec().waits().empty());
    }
    // Storing a part must not mark the next one. For the last part the index stops at 3 and the
    // check falls on the part just stored.
    EXPECT_EQ(r->part[std::min(p + 1, 3u)].fetched, p < 3 ? 0u : 1u);
  }
  rec().clear();
  // With all four flags set a further Get ends after one read of the control register and fetches
  // nothing from memory.
  EXPECT_EQ(get(), ZQ_CABLE_DIAG_ALL_FETCHED);
  EXPECT_EQ(readRegs(), std::vector<Reg>{kControl});
}

TEST_F(TdrResults, WrongPartIsNeitherStoredNorAdvanced) {
  // The block laid for the first part carries the part number 1. With two flags set below, the
  // part with index 2 is expected, so the block is refused.
  fw.setTdrPart(0, {samples(0, 0, 5), samples(0, 1, 5), samples(0, 2, 5), samples(0, 3, 5)},
                {.part = 1});
  ASSERT_EQ(ZQ_API_RunTDRCableDiags(&h), ZQ_SUCCESS);
  r->part[0].fetched = 1;
  r->part[1].fetched = 1;  // part 2 expected
  const auto before = std::make_unique<ZQ_TDRCableDiagsResults>(*r);
  rec().clear();
  EXPECT_EQ(untilReady([&] { return get(); }), ZQ_CABLE_DIAG_WRONG_PART);
  EXPECT_EQ(std::memcmp(r.get(), before.get(), sizeof *r), 0);
  EXPECT_TRUE(controlWrites().empty());
  EXPECT_TRUE(rec().waits().empty());
  EXPECT_EQ(fw.partsLaid(), 1u);
}

TEST_F(TdrResults, LengthAboveTheRecordsRoomIsRefusedUntouched) {
  fw.setTdrPart(0, {samples(0, 0, 1001), samples(0, 1, 1001), samples(0, 2, 1001),
                    samples(0, 3, 1001)});
  ASSERT_EQ(ZQ_API_RunTDRCableDiags(&h), ZQ_SUCCESS);
  const auto before = std::make_unique<ZQ_TDRCableDiagsResults>(*r);
  rec().clear();
  EXPECT_EQ(untilReady([&] { return get(); }), ZQ_CABLE_DIAG_BAD_LENGTH);
  EXPECT_EQ(std::memcmp(r.get(), before.get(), sizeof *r), 0);
  EXPECT_TRUE(controlWrites().empty());
  EXPECT_TRUE(rec().waits().empty());
  // Only the header was read from memory.
  EXPECT_EQ(phy.mailbox().readCommands(), 1u);
}

// ---- noise and RFI results ------------------------------------------------

class PsdResults : public CableDiags {
 protected:
  void SetUp() override {
    CableDiags::SetUp();
    std::memset(noise.get(), 0xEE, sizeof *noise);
    for (auto& part : noise->part) part.fetched = 0;
    // No flag is cleared here, as the RFI result comes in one piece and Get succeeds on a record
    // full of the fill.
    std::memset(rfi.get(), 0xEE, sizeof *rfi);
  }
  ZQ_ReturnCode getNoise(std::uint32_t mode) {
    return ZQ_API_GetNoisePSDCableDiagsResults(&h, mode, noise.get());
  }
  ZQ_ReturnCode getRfi() { return ZQ_API_GetRFIPSDCableDiagsResults(&h, rfi.get()); }
  std::unique_ptr<ZQ_NoisePSDCableDiagsResults> noise =
      std::make_unique<ZQ_NoisePSDCableDiagsResults>();
  std::unique_ptr<ZQ_RFIPSDCableDiagsResults> rfi = std::make_unique<ZQ_RFIPSDCableDiagsResults>();
};

TEST_F(PsdResults, NoisePartsAskForTheNextFromTheFirstRead) {
  const std::size_t lengths[] = {1024, 1, 100, 512};
  for (unsigned p = 0; p < 4; ++p) fw.setNoisePart(p, samples(p, 0, lengths[p]));
  poke(kControl, 0x0003);  // bits the library must carry along
  // Mode 5 stands for a nonzero mode: it selects 0x6000 and is stored as 1. Mode 0 follows on the
  // same firmware and selects 0x4000.
  for (std::uint32_t mode : {5u, 0u}) {
    for (auto& part : noise->part) part.fetched = 0;
    noise->mode = 0x77;
    ASSERT_EQ(ZQ_API_RunNoisePSDCableDiags(&h, mode), ZQ_SUCCESS);
    const std::uint32_t selection = mode ? 0x6000 : 0x4000;
    for (unsigned p = 0; p < 4; ++p) {
      ZQ_ReturnCode rc;
      do {
        // Clearing before each try, which untilReady does not do, leaves just the accesses of the
        // Get that stored a part. The counts of one read and one write below rest on that.
        rec().clear();
        rc = getNoise(mode);
      } while (rc == ZQ_CABLE_DIAG_NO_RESULTS);
      ASSERT_EQ(rc, p < 3 ? ZQ_CABLE_DIAG_PART1_STORED + static_cast<int>(p) : ZQ_SUCCESS);
      EXPECT_EQ(noise->mode, mode ? 1u : 0u);
      EXPECT_EQ(noise->part[p].count, lengths[p]);
      EXPECT_EQ(std::vector<std::uint16_t>(noise->part[p].values,
                                           noise->part[p].values + noise->part[p].count),
                samples(p, 0, lengths[p]));
      // 1E.C470 read once, at the start; written once, from that value.
      EXPECT_EQ(reads(kControl), 1u);
      const std::uint32_t read = rec().values(Op::Read, 0x1E, 0xC470)[0];
      if (p < 3) {
        // The next request is made from the value read: 0x9FFF drops bits 14 and 13, then the
        // selection and bit 15 are put in. A read of 0x6003 in mode 5 would give 0xE003.
        EXPECT_EQ(controlWrites(), std::vector<std::uint32_t>{(read & 0x9FFF) | selection | 0x8000});
        EXPECT_EQ(read & 0x0003, 0x0003u);
        EXPECT_EQ(rec().waits(), std::vector<std::uint32_t>{100});
        EXPECT_EQ(rec().calls().back().op, Op::Wait);
      } else {
        EXPECT_TRUE(controlWrites().empty());
        EXPECT_TRUE(rec().waits().empty());
      }
    }
    EXPECT_EQ(getNoise(mode), ZQ_CABLE_DIAG_ALL_FETCHED);
  }
}

TEST_F(PsdResults, NoiseBlockRefusals) {
  struct Row {
    const char* name;
    std::uint32_t runMode, getMode;
    std::size_t length;
    // An empty one leaves the block as the firmware builds it; a named field replaces that field
    // alone, so a length field of 1025 can stand over ten samples.
    CableBlockAnomaly anomaly;
    ZQ_ReturnCode result;
  } rows[] = {
      {"1024 fits", 0, 0, 1024, {}, ZQ_CABLE_DIAG_PART1_STORED},
      {"1025", 0, 0, 1025, {}, ZQ_CABLE_DIAG_BAD_LENGTH},
      {"length field 1025", 0, 0, 10, {.length = 1025}, ZQ_CABLE_DIAG_BAD_LENGTH},
      {"part 1 first", 0, 0, 10, {.part = 1}, ZQ_CABLE_DIAG_WRONG_PART},
      {"mode 1 block for mode 0", 0, 0, 10, {.mode = 1}, ZQ_NOISE_MODE_MISMATCH},
      {"run mode 1, get mode 0", 1, 0, 10, {}, ZQ_NOISE_MODE_MISMATCH},
      {"run mode 0, get mode 5", 0, 5, 10, {}, ZQ_NOISE_MODE_MISMATCH},
      {"mode 0 block for mode 5", 5, 5, 10, {.mode = 0}, ZQ_NOISE_MODE_MISMATCH},
  };
  for (const Row& r : rows) {
    simphy::CableDiagFirmware fresh(phy, busy);
    fresh.setNoisePart(0, samples(0, 0, r.length), r.anomaly);
    for (auto& part : noise->part) part.fetched = 0;
    noise->mode = 0x77;
    ASSERT_EQ(ZQ_API_RunNoisePSDCableDiags(&h, r.runMode), ZQ_SUCCESS);
    // Taken after the run and before the Get, so a refused block must leave the mode 0x77, the
    // flags and the fill all as they were.
    const auto before = std::make_unique<ZQ_NoisePSDCableDiagsResults>(*noise);
    rec().clear();
    EXPECT_EQ(untilReady([&] { return getNoise(r.getMode); }), r.result) << r.name;
    if (r.result == ZQ_CABLE_DIAG_PART1_STORED) {
      EXPECT_EQ(noise->part[0].count, r.length);
      // Index 1023 is in range because the one row that reaches this has 1024 samples. It shows
      // that the last slot is filled too.
      EXPECT_EQ(noise->part[0].values[1023], samples(0, 0, r.length)[1023]);
      continue;
    }
    EXPECT_EQ(std::memcmp(noise.get(), before.get(), sizeof *noise), 0) << r.name;
    EXPECT_TRUE(controlWrites().empty()) << r.name;
    EXPECT_TRUE(rec().waits().empty()) << r.name;
  }
}

TEST_F(PsdResults, RfiResult) {
  struct Row {
    const char* name;
    std::size_t length;
    CableBlockAnomaly anomaly;
    ZQ_ReturnCode result;
  } rows[] = {
      {"1024", 1024, {}, ZQ_SUCCESS},
      {"7", 7, {}, ZQ_SUCCESS},
      {"1025", 1025, {}, ZQ_CABLE_DIAG_BAD_LENGTH},
      {"part 0", 7, {.part = 0}, ZQ_CABLE_DIAG_WRONG_PART},
      {"part 4", 7, {.part = 4}, ZQ_CABLE_DIAG_WRONG_PART},
  };
  for (const Row& r : rows) {
    simphy::CableDiagFirmware fresh(phy, busy);
    fresh.setRfi(samples(5, 0, r.length), r.anomaly);
    std::memset(rfi.get(), 0xEE, sizeof *rfi);
    const auto before = std::make_unique<ZQ_RFIPSDCableDiagsResults>(*rfi);
    ASSERT_EQ(ZQ_API_RunRFIPSDCableDiags(&h), ZQ_SUCCESS);
    EXPECT_EQ(getRfi(), ZQ_CABLE_DIAG_NO_RESULTS) << r.name;  // bit 15 still set
    EXPECT_EQ(std::memcmp(rfi.get(), before.get(), sizeof *rfi), 0) << r.name;
    rec().clear();
    EXPECT_EQ(untilReady([&] { return getRfi(); }), r.result) << r.name;
    if (r.result != ZQ_SUCCESS) {
      EXPECT_EQ(std::memcmp(rfi.get(), before.get(), sizeof *rfi), 0) << r.name;
      continue;
    }
    EXPECT_EQ(rfi->count, r.length);
    EXPECT_EQ(std::vector<std::uint16_t>(rfi->values, rfi->values + rfi->count),
              samples(5, 0, r.length));
    // RFI has no next part, so a stored result ends without a new request and without a wait.
    EXPECT_TRUE(controlWrites().empty());
    EXPECT_TRUE(rec().waits().empty());
  }
}

}  // namespace
}  // namespace merrowtest

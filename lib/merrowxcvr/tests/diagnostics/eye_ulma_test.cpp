// The receive eye of kinds 2 to 4 (Begin, Get, End and the whole capture)
// through the PIF engine, on the simulated PHY's eye registers.
#include <algorithm>
#include <map>
#include <utility>

#include "pif_case.h"

namespace merrowtest {
namespace {

// Checks the eye calls that work on one phase and one offset setting instead of on lanes. Begin
// reads both settings, hands them to the caller and enters eye mode; Get places one point relative
// to the saved offset and reads its result; End writes the settings back. Capture runs all three
// over a grid, and its fixture extends the one for the single calls. Expected fields come from
// phaseOf and offsetOf, while the order of measurement is rebuilt from the engine's log. Begin and
// Get stop at a failure, End goes through all its steps, and Capture carries on past failed points
// and columns.
constexpr std::uint16_t kControl = SerdesEye::kControl, kResult = SerdesEye::kResult,
                        kOffset = SerdesEye::kOffset, kPhase = SerdesEye::kPhase;

// Settings in force before Begin: phase 37, offset 99, and bits around them.
constexpr std::uint16_t kPhaseBefore = 0xA000 | 37 << 1;
// The offset fills bits 14:8, so this is 0x635A. Bit 15 is clear here and is set by Begin.
constexpr std::uint16_t kOffsetBefore = 99 << 8 | 0x5A;
constexpr std::uint16_t kControlBefore = 0x1101;

// The phase field of column x and the offset field of row y, written again
// from their definitions.
unsigned phaseOf(unsigned x) { return x > 64 ? x + 64 : 64 - x; }
// Row 32 leaves the saved offset as it is, and the sum wraps at 128: saved 99 and row 10 give 205
// - 128 = 77.
unsigned offsetOf(unsigned saved, unsigned y) { return (saved + y + 96) % 128; }

class UlmaEye : public PifCase {
 protected:
  void SetUp() override {
    PifCase::SetUp();
    pif.poke(kEye, kPhase, kPhaseBefore);
    pif.poke(kEye, kOffset, kOffsetBefore);
    pif.poke(kEye, kControl, kControlBefore);
  }
  // The row comes before the column here, the reverse of the lane call's order.
  ZQ_ReturnCode get(unsigned savedOffset, unsigned y, unsigned x, std::uint16_t& v,
                    std::uint16_t& size) {
    return ZQ_API_ULMA_GetSERDESRxEyeMeasurement(&h, static_cast<std::uint8_t>(savedOffset),
                                                 static_cast<std::uint8_t>(y),
                                                 static_cast<std::uint8_t>(x), &v, &size);
  }
  static bool isRead(const PifCommand& c, std::uint16_t reg) { return !c.write && c.reg == reg; }
  ZQ_PortHandle h = port(ZQ_ULMA);
};

TEST_F(UlmaEye, BeginEntersEyeModeAndEndPutsTheSettingsBack) {
  for (std::uint32_t kind : {ZQ_ULMA, ZQ_PIRN, ZQ_DOVA}) {
    const ZQ_PortHandle k = port(kind);
    pif.clearLog();
    std::uint8_t phase = 0, offset = 0;
    ASSERT_EQ(ZQ_API_ULMA_BeginSERDESRxEyeDiagram(&k, &phase, &offset), ZQ_SUCCESS);
    EXPECT_EQ(phase, 37);
    EXPECT_EQ(offset, 99);
    // Bit 0 of the phase register and bit 15 of the offset register are switched on, with both
    // settings and the bits around them kept.
    EXPECT_EQ(pif.peek(kEye, kPhase), kPhaseBefore | 1);
    EXPECT_EQ(pif.peek(kEye, kOffset), kOffsetBefore | 0x8000);
    // Begin takes away 0x0100 first and then adds 0x0200. The last write repeats the value, so it
    // shows only in the log and not in the register.
    EXPECT_EQ(innerValues(true, kControl), (std::vector<std::uint16_t>{0x1001, 0x1201, 0x1201}));
    // Both settings are read before anything is written.
    ASSERT_GE(pif.log().size(), 3u);
    EXPECT_EQ(pif.log()[0], (PifAccess{false, kEye, kPhase, kPhaseBefore}));
    EXPECT_EQ(pif.log()[1], (PifAccess{false, kEye, kOffset, kOffsetBefore}));

    pif.clearLog();
    EXPECT_EQ(ZQ_API_ULMA_EndSERDESRxEyeDiagram(&k, phase, offset), ZQ_SUCCESS);
    EXPECT_EQ(pif.peek(kEye, kPhase), kPhaseBefore);
    EXPECT_EQ(pif.peek(kEye, kOffset), kOffsetBefore);
    // Starting from the 0x1201 that Begin left, End changes one bit per write and finishes at
    // 0x1000, not at the value before Begin.
    EXPECT_EQ(innerValues(true, kControl),
              (std::vector<std::uint16_t>{0x1301, 0x1101, 0x1301, 0x1101, 0x1001, 0x1000}));
    // End does not bring back 0x1101, so it is set again for the next kind to start from the same
    // state.
    pif.poke(kEye, kControl, kControlBefore);
  }
  // End writes the settings it is given.
  EXPECT_EQ(ZQ_API_ULMA_EndSERDESRxEyeDiagram(&h, 200, 0xFF), ZQ_SUCCESS);
  // The phase field is eight bits wide and takes 200 whole. The offset field has seven, so 0xFF is
  // cut to 0x7F and does not spill into bit 15.
  EXPECT_EQ(pif.peek(kEye, kPhase), 0xA000 | 200 << 1);
  EXPECT_EQ(pif.peek(kEye, kOffset), 0x7F << 8 | 0x5A);
}

TEST_F(UlmaEye, GetSetsPhaseAndOffsetThenReadsTwice) {
  struct Row {
    unsigned saved, y, x;
  } rows[] = {{99, 10, 64}, {99, 10, 65}, {99, 10, 0}, {99, 10, 127}, {99, 10, 63},
              {0, 0, 1},    {0, 32, 100}, {40, 63, 5}, {127, 1, 77},  {255, 0, 64}};
  for (const Row& r : rows) {
    pif.clearLog();
    rec().clear();
    std::uint16_t v = 0, size = 0;
    ASSERT_EQ(get(r.saved, r.y, r.x, v, size), ZQ_SUCCESS);
    const unsigned p = phaseOf(r.x), o = offsetOf(r.saved, r.y);
    EXPECT_EQ(innerValues(true, kPhase), std::vector<std::uint16_t>{
                                             static_cast<std::uint16_t>(0xA000 | p << 1)});
    // Bit 0x0100 is set and then cleared. The control register ends at 0x1001, and a row starting
    // from there writes the same two values, so it needs no reset between rows.
    EXPECT_EQ(innerValues(true, kControl), (std::vector<std::uint16_t>{0x1101, 0x1001}));
    EXPECT_EQ(innerValues(true, kOffset),
              std::vector<std::uint16_t>{static_cast<std::uint16_t>(o << 8 | 0x5A)});
    EXPECT_EQ(innerValues(false, kResult).size(), 2u);
    EXPECT_EQ(v, SerdesEye::ulmaValue(static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(o)));
    EXPECT_EQ(size, 0xFFFF);
    EXPECT_EQ(rec().waits(), (std::vector<std::uint32_t>{10, 10}));
    pif.poke(kEye, kPhase, kPhaseBefore);
    pif.poke(kEye, kOffset, kOffsetBefore);
  }
  // The phase fields of the edge columns.
  EXPECT_EQ(phaseOf(64), 0u);
  EXPECT_EQ(phaseOf(65), 129u);
  EXPECT_EQ(phaseOf(0), 64u);
  EXPECT_EQ(phaseOf(127), 191u);
}

TEST_F(UlmaEye, CoordinatesOutOfRange) {
  std::uint16_t v = 0x1111, size = 0x2222;
  // Rows end at 63 and columns at 127. Each pair is written row first.
  for (auto [y, x] : {std::pair{64u, 0u}, std::pair{0u, 128u}, std::pair{255u, 255u}})
    EXPECT_EQ(get(0, y, x, v, size), ZQ_EYE_BAD_COORDINATE);
  EXPECT_TRUE(rec().calls().empty());
  EXPECT_EQ(v, 0x1111);
  EXPECT_EQ(size, 0x2222);
}

TEST_F(UlmaEye, SizeIsSetOnceTheMeasurementIsReached) {
  struct Row {
    const char* name;
    std::uint16_t failingRead;
    std::uint16_t size;
    // The waits show how far Get came: the first wait of 10 lies before the first result read, and
    // a failure before that point causes no wait.
    std::vector<std::uint32_t> waits;
  } rows[] = {
      {"phase", kPhase, 0x2222, {}},
      {"pulse", kControl, 0x2222, {}},
      {"offset", kOffset, 0x2222, {}},
      {"result", kResult, 0xFFFF, {10}},
  };
  for (const Row& r : rows) {
    failWhen([&](const PifCommand& c) { return isRead(c, r.failingRead); });
    rec().clear();
    std::uint16_t v = 0x1111, size = 0x2222;
    EXPECT_EQ(get(99, 0, 0, v, size), ZQ_PIF_ERROR) << r.name;
    EXPECT_EQ(size, r.size) << r.name;
    EXPECT_EQ(v, 0x1111) << r.name;
    EXPECT_EQ(rec().waits(), r.waits) << r.name;
  }
  pif.decide(nullptr);
}

TEST_F(UlmaEye, EndRunsEveryStepAndReportsTheLastFailure) {
  // The end's first step (the phase) and its fifth (the first of 1C.0028)
  // fail at their reads.
  struct Row {
    // The two rows swap the kinds of failure, which shows that the later one is reported whichever
    // kind it is.
    PifOutcome first, fifth;
    ZQ_ReturnCode result;
  } rows[] = {{PifOutcome::stuck(3), PifOutcome::error(), ZQ_PIF_ERROR},
              {PifOutcome::error(), PifOutcome::stuck(3), ZQ_PIF_TIMEOUT}};
  for (const Row& r : rows) {
    bool phaseSeen = false, controlSeen = false;
    pif.decide([&](const PifCommand& c) -> std::optional<PifOutcome> {
      // exchange returns the old flag and sets it, so only the first read of each register fails
      // and later steps on the same register go through.
      if (isRead(c, kPhase) && !std::exchange(phaseSeen, true)) return r.first;
      if (isRead(c, kControl) && !std::exchange(controlSeen, true)) return r.fifth;
      return std::nullopt;
    });
    pif.clearLog();
    EXPECT_EQ(ZQ_API_ULMA_EndSERDESRxEyeDiagram(&h, 12, 34), r.result);
    // Each of the ten steps is a read and then a write. The two failed reads lose their writes,
    // hence eight, and five instead of six on the control register.
    EXPECT_EQ(pif.commands().size(), 18u);  // ten reads, eight writes
    EXPECT_EQ(innerValues(true, kControl).size(), 5u);
  }
  pif.decide(nullptr);
}

TEST_F(UlmaEye, BeginWritesOnlyTheSettingsItRead) {
  struct Row {
    std::size_t failing;  // command index
    // 0xEE means the output was not written. Command 0 reads the phase and command 1 the offset,
    // so a failure at 1 has already delivered 37, and from command 2 on both are out.
    std::uint8_t phase, offset;
  } rows[] = {{0, 0xEE, 0xEE}, {1, 37, 0xEE}, {2, 37, 99}, {7, 37, 99}};
  for (const Row& r : rows) {
    std::size_t seen = 0;
    pif.decide([&](const PifCommand&) -> std::optional<PifOutcome> {
      if (seen++ == r.failing) return PifOutcome::error();
      return std::nullopt;
    });
    std::uint8_t phase = 0xEE, offset = 0xEE;
    pif.clearLog();
    EXPECT_EQ(ZQ_API_ULMA_BeginSERDESRxEyeDiagram(&h, &phase, &offset), ZQ_PIF_ERROR);
    EXPECT_EQ(phase, r.phase);
    EXPECT_EQ(offset, r.offset);
    // Unlike End, Begin issues nothing after the failing command.
    EXPECT_EQ(pif.commands().size(), r.failing + 1);
  }
  pif.decide(nullptr);
}

TEST_F(UlmaEye, OnlyKindsTwoToFour) {
  for (std::uint32_t kind : {0u, 1u, 5u}) {
    const ZQ_PortHandle k = port(kind);
    std::uint8_t phase = 1, offset = 2, xp = 3, yp = 4;
    std::uint16_t v = 5, size = 6, values[4] = {};
    std::uint32_t codes[4] = {};
    EXPECT_EQ(ZQ_API_ULMA_BeginSERDESRxEyeDiagram(&k, &phase, &offset), ZQ_FAILED);
    EXPECT_EQ(ZQ_API_ULMA_EndSERDESRxEyeDiagram(&k, 0, 0), ZQ_FAILED);
    EXPECT_EQ(ZQ_API_ULMA_GetSERDESRxEyeMeasurement(&k, 0, 0, 0, &v, &size), ZQ_FAILED);
    // Steps of 0 would give ZQ_EYE_BAD_COORDINATE on a supported kind and set both point counts to
    // 0. ZQ_FAILED with the counts unchanged shows that the kind is checked first.
    EXPECT_EQ(ZQ_API_ULMA_CaptureSERDESRxEyeDiagram(&k, values, codes, 2, 2, 0, 0, &xp, &yp,
                                                    &size),
              ZQ_FAILED);
    EXPECT_EQ(phase + offset + xp + yp + v + size, 1 + 2 + 3 + 4 + 5 + 6);
  }
  EXPECT_TRUE(rec().calls().empty()) << trace();
}

// ---- capture --------------------------------------------------------------

class Capture : public UlmaEye {
 protected:
  // A step of 3 over 128 columns gives exactly 43 points. A step of 5 over 64 rows gives 13, which
  // leaves three spare rows per column to show that nothing is written there.
  static constexpr std::uint8_t kXCap = 43, kYCap = 16;
  static constexpr std::uint16_t kUnset = 0xEEEE;
  static constexpr std::uint32_t kUnsetCode = 0xC0DE;

  void SetUp() override {
    UlmaEye::SetUp();
    values.assign(kXCap * kYCap, kUnset);
    codes.assign(kXCap * kYCap, kUnsetCode);
  }
  ZQ_ReturnCode capture(std::uint8_t xStep, std::uint8_t yStep, std::uint8_t xCap = kXCap,
                        std::uint8_t yCap = kYCap) {
    return ZQ_API_ULMA_CaptureSERDESRxEyeDiagram(&h, values.data(), codes.data(), xCap, yCap,
                                                 xStep, yStep, &xPoints, &yPoints, &size);
  }
  // The points measured, in order: phase and offset in force at the value's
  // read (the second read of 1C.002A of a point), and the value read.
  struct Point {
    unsigned phase, offset;
    std::uint16_t value;
  };
  // Replays the log while holding the last phase and offset written, so a phase set once for a
  // whole column counts for all its rows.
  std::vector<Point> measured() {
    std::vector<Point> out;
    unsigned phase = 0, offset = 0, reads = 0;
    for (const PifAccess& a : pif.log()) {
      if (a.write && a.reg == kPhase) phase = (a.value >> 1) & 0xFF;
      if (a.write && a.reg == kOffset) {
        offset = (a.value >> 8) & 0x7F;
        // A new offset starts a new point, so a point that failed after one read cannot lend that
        // read to the next.
        reads = 0;
      }
      if (!a.write && a.reg == kResult && ++reads == 2) out.push_back({phase, offset, a.value});
    }
    return out;
  }
  // The rows of each column in the order they were measured, by phase.
  std::map<unsigned, std::vector<unsigned>> offsetsByPhase() {
    std::map<unsigned, std::vector<unsigned>> out;
    for (const Point& p : measured()) out[p.phase].push_back(p.offset);
    return out;
  }
  std::vector<unsigned> rowsOffsets(bool ascending, unsigned yStep) {
    std::vector<unsigned> out;
    // 99 is the offset in force before Begin, from which the capture counts its rows.
    for (unsigned y = 0; y < 64; y += yStep) out.push_back(offsetOf(99, y));
    if (!ascending) std::reverse(out.begin(), out.end());
    return out;
  }

  std::vector<std::uint16_t> values;
  std::vector<std::uint32_t> codes;
  std::uint8_t xPoints = 0xEE, yPoints = 0xEE;
  std::uint16_t size = 0;
};

TEST_F(Capture, WholeGridInSerpentineOrder) {
  ASSERT_EQ(capture(3, 5), ZQ_SUCCESS);
  EXPECT_EQ(xPoints, 43);
  EXPECT_EQ(yPoints, 13);
  EXPECT_EQ(size, 0xFFFF);
  // Column by column; rows up, then down from row 60, and so on.
  std::vector<Point> expected;
  for (unsigned column = 0; column < 43; ++column)
    for (unsigned i = 0; i < 13; ++i) {
      // Even columns run from row 0 up and odd ones from row 60 down, so neighbouring columns join
      // at the same row.
      const unsigned y = column % 2 == 0 ? 5 * i : 60 - 5 * i;
      const unsigned p = phaseOf(3 * column), o = offsetOf(99, y);
      expected.push_back({p, o, SerdesEye::ulmaValue(static_cast<std::uint8_t>(p),
                                                     static_cast<std::uint8_t>(o))});
    }
  const std::vector<Point> got = measured();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].phase, expected[i].phase) << i;
    ASSERT_EQ(got[i].offset, expected[i].offset) << i;
    ASSERT_EQ(got[i].value, expected[i].value) << i;
  }
  // Every entry holds the model's value at its point; the rest is untouched.
  for (unsigned column = 0; column < kXCap; ++column)
    for (unsigned row = 0; row < kYCap; ++row) {
      // The place depends on the grid position, not on the order of measurement, and columns lie
      // yCap apart rather than yPoints. Column 1, row 12 is the first point measured in its column
      // yet lands at 16 + 12 = 28.
      const std::size_t at = column * kYCap + row;
      if (row >= 13) {
        ASSERT_EQ(values[at], kUnset);
        ASSERT_EQ(codes[at], kUnsetCode);
        continue;
      }
      ASSERT_EQ(values[at], SerdesEye::ulmaValue(static_cast<std::uint8_t>(phaseOf(3 * column)),
                                                 static_cast<std::uint8_t>(offsetOf(99, 5 * row))))
          << column << " " << row;
      ASSERT_EQ(codes[at], 0u);
    }
  // Two waits of 10 per point; Begin before, End after.
  EXPECT_EQ(rec().waits(), std::vector<std::uint32_t>(2 * 43 * 13, 10));
  EXPECT_EQ(pif.peek(kEye, kPhase), kPhaseBefore);
  EXPECT_EQ(pif.peek(kEye, kOffset), kOffsetBefore);
  // This is the value End leaves, not the one from before the capture.
  EXPECT_EQ(pif.peek(kEye, kControl), 0x1000);
}

TEST_F(Capture, GridSizes) {
  struct Row {
    // The points are 128 / xStep and 64 / yStep, both rounded up: 128 / 3 gives 43, and 128 / 127
    // gives 2. When the arrays are too small the counts are still reported, so a caller can learn
    // the size needed.
    std::uint8_t xStep, yStep, xCap, yCap;
    std::uint8_t xPoints, yPoints;
    ZQ_ReturnCode result;
  } rows[] = {
      {3, 5, 42, 13, 43, 13, ZQ_EYE_BAD_COORDINATE},
      {3, 5, 43, 12, 43, 13, ZQ_EYE_BAD_COORDINATE},
      {1, 1, 127, 64, 128, 64, ZQ_EYE_BAD_COORDINATE},
      {0, 5, 43, 16, 0, 0, ZQ_EYE_BAD_COORDINATE},  // no grid for a step of 0
      {3, 0, 43, 16, 0, 0, ZQ_EYE_BAD_COORDINATE},
      {0, 0, 43, 16, 0, 0, ZQ_EYE_BAD_COORDINATE},
      {255, 255, 1, 1, 1, 1, ZQ_SUCCESS},
      {128, 64, 1, 1, 1, 1, ZQ_SUCCESS},
      {127, 63, 2, 2, 2, 2, ZQ_SUCCESS},
  };
  for (const Row& r : rows) {
    rec().clear();
    pif.clearLog();
    EXPECT_EQ(capture(r.xStep, r.yStep, r.xCap, r.yCap), r.result)
        << int(r.xStep) << " " << int(r.yStep);
    EXPECT_EQ(xPoints, r.xPoints);
    EXPECT_EQ(yPoints, r.yPoints);
    if (r.result != ZQ_SUCCESS) {
      // A refused grid must be turned down before Begin, without any register call.
      EXPECT_TRUE(rec().calls().empty()) << trace();
      continue;
    }
    EXPECT_EQ(measured().size(), std::size_t{r.xPoints} * r.yPoints);
  }
  // With 127 and 63 steps: columns 0 and 127, rows 0 and 63 (down in the second).
  EXPECT_EQ(offsetsByPhase(), (std::map<unsigned, std::vector<unsigned>>{
                                  {phaseOf(0), {offsetOf(99, 0), offsetOf(99, 63)}},
                                  {phaseOf(127), {offsetOf(99, 63), offsetOf(99, 0)}}}));
}

TEST_F(Capture, FailedColumnTakesItsCodeInEveryRowAndKeepsTheDirection) {
  // Column 2 (x 6): its phase cannot be set.
  failWhen([](const PifCommand& c) {
    // The enable bit is shifted out before comparing. Column x 6 has phase 58, while Begin and End
    // write 37, so neither of them is hit.
    return c.write && c.reg == kPhase && ((c.value >> 1) & 0xFF) == phaseOf(6);
  });
  EXPECT_EQ(capture(3, 5), ZQ_PIF_ERROR);
  pif.decide(nullptr);
  for (unsigned row = 0; row < kYCap; ++row) {
    // Only the 13 rows of the grid take the code; the spare rows of the column keep their preset.
    EXPECT_EQ(codes[2 * kYCap + row], row < 13 ? std::uint32_t{ZQ_PIF_ERROR} : kUnsetCode) << row;
    EXPECT_EQ(values[2 * kYCap + row], kUnset) << row;
  }
  const auto byPhase = offsetsByPhase();
  EXPECT_EQ(byPhase.count(phaseOf(6)), 0u);
  EXPECT_EQ(byPhase.at(phaseOf(0)), rowsOffsets(true, 5));
  EXPECT_EQ(byPhase.at(phaseOf(3)), rowsOffsets(false, 5));
  // The direction turns only after a column that was measured. Column 2 would have gone up, so
  // column 3 goes up in its place and column 4 down.
  EXPECT_EQ(byPhase.at(phaseOf(9)), rowsOffsets(true, 5));  // the direction the failed one had
  EXPECT_EQ(byPhase.at(phaseOf(12)), rowsOffsets(false, 5));
  EXPECT_EQ(measured().size(), 42u * 13);
}

TEST_F(Capture, FailedPointKeepsItsValueAndTheRunGoesOn) {
  // (x 9, y 20) fails with an error, later (x 30, y 0) with no answer.
  pif.decide([this](const PifCommand& c) -> std::optional<PifOutcome> {
    if (!isRead(c, kResult)) return std::nullopt;
    // A result read does not say which point it belongs to, so the point is taken from the
    // settings now in the registers.
    const unsigned phase = (pif.peek(kEye, kPhase) >> 1) & 0xFF;
    const unsigned offset = (pif.peek(kEye, kOffset) >> 8) & 0x7F;
    if (phase == phaseOf(9) && offset == offsetOf(99, 20)) return PifOutcome::error();
    if (phase == phaseOf(30) && offset == offsetOf(99, 0)) return PifOutcome::stuck(3);
    return std::nullopt;
  });
  EXPECT_EQ(capture(3, 5), ZQ_PIF_TIMEOUT);  // the last failure, later successes or not
  pif.decide(nullptr);
  // Column 3, row 4 (y 20) lies at 3 * 16 + 4 = 52, and column 10, row 0 at 160. Column 10 is
  // measured later, so its timeout is the code returned.
  const std::size_t first = 3 * kYCap + 4, second = 10 * kYCap + 0;
  EXPECT_EQ(codes[first], static_cast<std::uint32_t>(ZQ_PIF_ERROR));
  EXPECT_EQ(values[first], kUnset);
  EXPECT_EQ(codes[second], static_cast<std::uint32_t>(ZQ_PIF_TIMEOUT));
  EXPECT_EQ(values[second], kUnset);
  std::size_t good = 0;
  for (unsigned column = 0; column < 43; ++column)
    for (unsigned row = 0; row < 13; ++row) good += codes[column * kYCap + row] == 0;
  EXPECT_EQ(good, 43u * 13 - 2);
  // Column 42 is even and runs upwards, so this is the last point measured. Its value shows that
  // the run reached the end after both failures.
  EXPECT_EQ(values[42 * kYCap + 12], SerdesEye::ulmaValue(static_cast<std::uint8_t>(phaseOf(126)),
                                                          static_cast<std::uint8_t>(offsetOf(99, 60))));
}

TEST_F(Capture, FailedBeginIsReturnedAndUndoneOnlyWhenItHadReadBoth) {
  struct Row {
    const char* name;
    std::size_t failing;  // command index within Begin
    bool endRuns;
  } rows[] = {{"first read", 0, false}, {"second read", 1, false}, {"a later step", 5, true}};
  // Commands 0 and 1 are Begin's two reads. Until both have succeeded there are no settings to put
  // back, so End must not run.
  for (const Row& r : rows) {
    std::size_t seen = 0;
    pif.decide([&](const PifCommand&) -> std::optional<PifOutcome> {
      // Only this one command fails, so the commands that End issues afterwards go through.
      if (seen++ == r.failing) return PifOutcome::error();
      return std::nullopt;
    });
    pif.clearLog();
    EXPECT_EQ(capture(3, 5), ZQ_PIF_ERROR) << r.name;
    pif.decide(nullptr);
    // The size is set by a point's measurement, and no point was reached.
    EXPECT_EQ(size, 0) << r.name;
    EXPECT_TRUE(innerValues(false, kResult).empty()) << r.name;
    if (!r.endRuns) {
      // With nothing written the registers still hold their preset values, so the next row starts
      // from the same state.
      EXPECT_EQ(pifWrites(), 0u) << r.name;
      EXPECT_EQ(pif.commands().size(), r.failing + 1) << r.name;
      continue;
    }
    // End put back what Begin had read.
    EXPECT_EQ(pif.peek(kEye, kPhase), kPhaseBefore) << r.name;
    EXPECT_EQ(pif.peek(kEye, kOffset), kOffsetBefore) << r.name;
    EXPECT_EQ(innerValues(true, kControl).back(), 0x1000) << r.name;
  }
}

}  // namespace
}  // namespace merrowtest

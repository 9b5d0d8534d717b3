// The receive eye of the system-side SERDES lanes, through the PIF engine,
// on the simulated PHY's lane registers.
#include <map>
#include <set>

#include "pif_case.h"

namespace merrowtest {
namespace {

// Drives the Begin, Get and End calls that take a logical lane from 0 to 3, and checks their
// results together with the mailbox traffic they cause. The fixture presets the system interface
// mode, the word count and the reference, because Get works out the size and the column from them.
// Tests then poke lane registers, make a call and compare the engine's log with the expected
// values and order. Numbers of commands and polls are checked too, so an extra or missing access
// fails a test even when the result is right.
constexpr Reg kLaneMap{0x03, 0xC4F0};
constexpr Reg kSysIntf{0x04, 0xE812};

// The 4.E812 code (bits 7:3) that reports each system interface mode.
const std::map<unsigned, std::uint16_t> kCodeOfMode = {{0, 2}, {1, 0}, {2, 1},  {3, 4},
                                                       {4, 5}, {5, 7}, {6, 6},  {7, 3},
                                                       {8, 8}, {9, 9}, {10, 10}, {11, 11}};

class LaneEye : public PifCase {
 protected:
  void SetUp() override {
    PifCase::SetUp();
    setMode(0);  // factor 32
    // The upper bytes AB and CD are there to be dropped: the low bytes 01 and 23 join to 0x0123,
    // or 291 words, and factor 32 makes that a size of 9312.
    pif.poke(kEye, SerdesEye::kWordCountHigh, 0xAB01);
    pif.poke(kEye, SerdesEye::kWordCountLow, 0xCD23);  // 0x0123 words
    // The column goes into register 0x21 as x - R + 47, so with R at 47 the field equals x.
    pif.poke(kEye, SerdesEye::kReference, 47);
  }
  // The code sits in bits 7:3, so mode 5 with code 7 is poked as 0x38. A mode missing from the
  // table makes at() throw.
  void setMode(unsigned mode) { poke(kSysIntf, static_cast<std::uint16_t>(kCodeOfMode.at(mode) << 3)); }
  static std::uint16_t lr(unsigned lane, std::uint16_t reg) {
    return SerdesEye::laneRegister(lane, reg);
  }
  // The handle is of kind ZQ_PIRN unless told otherwise, while Begin and End mostly use the member
  // h of kind ZQ_ULMA.
  ZQ_ReturnCode get(unsigned lane, unsigned x, unsigned y, std::uint16_t& value,
                    std::uint16_t& size, std::uint32_t kind = ZQ_PIRN) {
    const ZQ_PortHandle h = port(kind);
    return ZQ_API_GetSERDESRxEyeMeasurement(&h, static_cast<std::uint8_t>(lane),
                                            static_cast<std::uint8_t>(x),
                                            static_cast<std::uint8_t>(y), &value, &size);
  }
  // Lane blocks the inner log reached.
  std::set<unsigned> blocksReached() {
    // Registers from 0x8000 up, such as the word count, belong to no lane and are left out.
    // Dividing the others by the stride gives the block number.
    std::set<unsigned> out;
    for (const PifAccess& a : pif.log())
      if (a.device == kEye && a.reg < 0x8000) out.insert(a.reg / SerdesEye::kLaneStride);
    return out;
  }
  ZQ_PortHandle h = port(ZQ_ULMA);
};

TEST_F(LaneEye, LogicalLanesMapThroughC4F0) {
  poke(kLaneMap, 0x00E4);
  // Under 0x00E4 logical lanes 0 and 2 both land on block 0, and lanes 1 and 3 both land on block
  // 2.
  const unsigned physical[] = {0, 2, 0, 2};
  for (unsigned lane = 0; lane < 4; ++lane) {
    std::uint16_t v = 0, s = 0;
    pif.clearLog();
    EXPECT_EQ(ZQ_API_BeginSERDESRxEyeDiagram(&h, static_cast<std::uint8_t>(lane)), ZQ_SUCCESS);
    EXPECT_EQ(ZQ_API_EndSERDESRxEyeDiagram(&h, static_cast<std::uint8_t>(lane)), ZQ_SUCCESS);
    ASSERT_EQ(get(lane, 3, 3, v, s), ZQ_SUCCESS);
    EXPECT_EQ(blocksReached(), std::set<unsigned>{physical[lane]}) << lane;
    // Row 3 is written as 63 - 3 = 60 and column 3 stays 3. The model's value depends on the block
    // too, so a wrong lane shows here as well as in the log.
    EXPECT_EQ(v, SerdesEye::laneValue(physical[lane], 3, 60)) << lane;
  }
  // Without the map the physical lane is the logical one.
  poke(kLaneMap, 0x0000);
  pif.clearLog();
  EXPECT_EQ(ZQ_API_BeginSERDESRxEyeDiagram(&h, 3), ZQ_SUCCESS);
  EXPECT_EQ(blocksReached(), std::set<unsigned>{3});
}

TEST_F(LaneEye, ArgumentsOutOfRangeTouchNothing) {
  std::uint16_t v = 0x1111, s = 0x2222;
  // Lanes end at 3, columns at 31 and rows at 63. A refused call must make no register call at all
  // and leave both outputs as they were.
  EXPECT_EQ(ZQ_API_BeginSERDESRxEyeDiagram(&h, 4), ZQ_EYE_BAD_LANE);
  EXPECT_EQ(ZQ_API_EndSERDESRxEyeDiagram(&h, 255), ZQ_EYE_BAD_LANE);
  EXPECT_EQ(get(4, 0, 0, v, s), ZQ_EYE_BAD_LANE);
  EXPECT_EQ(get(0, 32, 0, v, s), ZQ_EYE_BAD_COORDINATE);
  EXPECT_EQ(get(0, 0, 64, v, s), ZQ_EYE_BAD_COORDINATE);
  EXPECT_EQ(get(3, 255, 255, v, s), ZQ_EYE_BAD_COORDINATE);
  EXPECT_TRUE(rec().calls().empty()) << trace();
  EXPECT_EQ(v, 0x1111);
  EXPECT_EQ(s, 0x2222);
}

// Rows 0 to 31 are written as 63 - y and rows 32 to 63 as y - 32, so row 31 gives 32 and row 32
// gives 0. The column is x - R + 47 with R's low byte: 10 - 5 + 47 = 52.
TEST_F(LaneEye, PositionFields) {
  // Upper bytes and the kept bits preset, to see what is carried.
  struct Row {
    unsigned x, y;
    std::uint16_t reference;
    std::uint16_t written21, written22;
  } rows[] = {
      {0, 0, 47, 0x80 | 0, 0xC0 | 63},
      {0, 31, 47, 0x80 | 0, 0xC0 | 32},
      {0, 32, 47, 0x80 | 0, 0xC0 | 0},
      {0, 63, 47, 0x80 | 0, 0xC0 | 31},
      {31, 5, 47, 0x80 | 31, 0xC0 | 58},
      {0, 5, 48, 0xFF, 0xC0 | 58},          // x - R + 47 = -1: all eight bits
      {10, 5, 0xFF05, 0x80 | 52, 0xC0 | 58},  // R's upper byte drops out
  };
  for (const Row& r : rows) {
    // Preset again for each row, since the Get before it wrote both registers. Bits 0x80 and 0xC0
    // must be carried into the write, the upper bytes 5A and A5 must not.
    pif.poke(kEye, lr(1, 0x21), 0x5A80);
    pif.poke(kEye, lr(1, 0x22), 0xA5C0);
    pif.poke(kEye, SerdesEye::kReference, r.reference);
    pif.clearLog();
    std::uint16_t v = 0, s = 0;
    ASSERT_EQ(get(1, r.x, r.y, v, s), ZQ_SUCCESS) << r.x << " " << r.y;
    EXPECT_EQ(innerValues(true, lr(1, 0x21)), std::vector<std::uint16_t>{r.written21});
    EXPECT_EQ(innerValues(true, lr(1, 0x22)), std::vector<std::uint16_t>{r.written22});
    // The model takes the bare fields, so the kept bits are masked off. A written 0xFF leaves
    // column 127.
    EXPECT_EQ(v, SerdesEye::laneValue(1, static_cast<std::uint8_t>(r.written21 & 0x7F),
                                      static_cast<std::uint8_t>(r.written22 & 0x3F)));
  }
}

TEST_F(LaneEye, SizeFactorPerSystemInterfaceMode) {
  const std::map<unsigned, int> factor = {{0, 32}, {1, 32}, {2, 32}, {7, 32}, {3, 10}, {4, 10},
                                          {6, 10}, {10, 10}, {5, 20}, {8, -1}, {9, -1}, {11, -1}};
  for (const auto& [mode, f] : factor) {
    setMode(mode);
    std::uint16_t v = 0x1111, s = 0x2222;
    pif.clearLog();
    const ZQ_ReturnCode rc = get(2, 1, 1, v, s);
    // A factor of -1 marks a mode without one. Get has to give up before its first mailbox
    // command, with the size unwritten.
    if (f < 0) {
      EXPECT_EQ(rc, ZQ_EYE_NO_MODE_FACTOR) << mode;
      EXPECT_TRUE(pif.commands().empty()) << mode;
      EXPECT_EQ(s, 0x2222);
      continue;
    }
    EXPECT_EQ(rc, ZQ_SUCCESS) << mode;
    EXPECT_EQ(s, 0x0123 * f) << mode;
  }
  // The size keeps its low 16 bits.
  setMode(0);
  pif.poke(kEye, SerdesEye::kWordCountHigh, 0x0F0);
  pif.poke(kEye, SerdesEye::kWordCountLow, 0x001);
  std::uint16_t v = 0, s = 0;
  EXPECT_EQ(get(0, 0, 0, v, s), ZQ_SUCCESS);
  // 0xF001 * 32 is 0x1E0020, of which 0x0020 remains.
  EXPECT_EQ(s, static_cast<std::uint16_t>(0xF001 * 32));
  // TARVO reports no mode: 229, and no mailbox access.
  EXPECT_EQ(get(0, 0, 0, v, s, ZQ_TARVO), ZQ_EYE_NO_MODE_FACTOR);
  EXPECT_EQ(get(0, 0, 0, v, s, 5), ZQ_EYE_NO_MODE_FACTOR);
}

TEST_F(LaneEye, WordCountZeroAndDoneThatNeverComes) {
  std::uint16_t v = 0x1111, s = 0x2222;
  // Both low bytes are 0, so the count is zero although neither register is.
  pif.poke(kEye, SerdesEye::kWordCountHigh, 0xFF00);
  pif.poke(kEye, SerdesEye::kWordCountLow, 0x0100);
  EXPECT_EQ(get(0, 0, 0, v, s), ZQ_EYE_SCALE_ZERO);
  EXPECT_EQ(s, 0x2222);
  EXPECT_EQ(innerValues(false, SerdesEye::kWordCountLow).size(), 1u);
  EXPECT_EQ(pif.log().front().reg, SerdesEye::kWordCountLow);  // low byte first

  pif.poke(kEye, SerdesEye::kWordCountLow, 0x0101);
  // Get polls register 0x20 at most 51 times: done on the 51st read still succeeds, while done on
  // the 52nd comes too late and counts the same as never.
  for (const auto& [after, rc] : {std::pair{std::optional<std::uint32_t>{}, ZQ_EYE_TIMEOUT},
                                  std::pair{std::optional<std::uint32_t>{52}, ZQ_EYE_TIMEOUT},
                                  std::pair{std::optional<std::uint32_t>{51}, ZQ_SUCCESS}}) {
    eye.doneAfterReads(after);
    pif.poke(kEye, lr(0, 0x1F), 0);  // a measurement that timed out left it started
    pif.clearLog();
    v = 0x1111;
    EXPECT_EQ(get(0, 0, 0, v, s), rc);
    EXPECT_EQ(innerValues(false, lr(0, 0x20)).size(), 51u);
    // The start bit is cleared only after a finished measurement.
    EXPECT_EQ(innerValues(true, lr(0, 0x1F)).size(), rc == ZQ_SUCCESS ? 2u : 1u);
    EXPECT_EQ(v == 0x1111, rc != ZQ_SUCCESS);
  }
}

TEST_F(LaneEye, ValueIsLowBytesOf25And26With26ReadFirst) {
  pif.poke(kEye, lr(3, 0x25), 0x7700);
  pif.poke(kEye, lr(3, 0x26), 0x6600);
  pif.poke(kEye, lr(3, 0x1F), 0x1200);
  std::uint16_t v = 0, s = 0;
  ASSERT_EQ(get(3, 20, 40, v, s), ZQ_SUCCESS);
  // Column 20 stays 20 and row 40 becomes 40 - 32 = 8. The preset 77 and 66 in the upper bytes
  // must not reach the value.
  EXPECT_EQ(v, SerdesEye::laneValue(3, 20, 8));
  std::vector<std::uint16_t> tail;
  for (const PifAccess& a : pif.log()) tail.push_back(a.reg);
  ASSERT_GE(tail.size(), 4u);
  // The last four accesses are the read and write that clear the start bit, then the two value
  // reads. The value is thus fetched only after the measurement has been stopped.
  EXPECT_EQ(std::vector<std::uint16_t>(tail.end() - 4, tail.end()),
            (std::vector<std::uint16_t>{lr(3, 0x1F), lr(3, 0x1F), lr(3, 0x26), lr(3, 0x25)}));
  // The start bit is 0x04. The preset upper byte 12 is not part of what is written.
  EXPECT_EQ(innerValues(true, lr(3, 0x1F)), (std::vector<std::uint16_t>{0x04, 0x00}));
  EXPECT_EQ(eye.measurements(3), 1u);
}

TEST_F(LaneEye, BeginAndEndBracket) {
  pif.poke(kEye, lr(2, 0x57), 0x3301);
  pif.poke(kEye, lr(2, 0x56), 0x44C5);
  pif.poke(kEye, lr(2, 0x27), 0x5507);
  EXPECT_EQ(ZQ_API_BeginSERDESRxEyeDiagram(&h, 2), ZQ_SUCCESS);
  EXPECT_EQ(pif.peek(kEye, lr(2, 0x57)), 0x3300);
  EXPECT_EQ(pif.peek(kEye, lr(2, 0x56)), 0x4405);
  EXPECT_EQ(pif.peek(kEye, lr(2, 0x27)), 0x5503);
  // Each step is a read followed by a write of the low byte, and the register keeps its upper
  // byte. Begin clears 0x01 in 0x57, then 0x80 and 0x40 in 0x56 as two separate steps, then 0x04
  // in 0x27.
  EXPECT_EQ(pif.log(), (std::vector<PifAccess>{{false, kEye, lr(2, 0x57), 0x3301},
                                                {true, kEye, lr(2, 0x57), 0x00},
                                                {false, kEye, lr(2, 0x56), 0x44C5},
                                                {true, kEye, lr(2, 0x56), 0x45},
                                                {false, kEye, lr(2, 0x56), 0x4445},
                                                {true, kEye, lr(2, 0x56), 0x05},
                                                {false, kEye, lr(2, 0x27), 0x5507},
                                                {true, kEye, lr(2, 0x27), 0x03}}));
  pif.clearLog();
  EXPECT_EQ(ZQ_API_EndSERDESRxEyeDiagram(&h, 2), ZQ_SUCCESS);
  EXPECT_EQ(pif.peek(kEye, lr(2, 0x57)), 0x3301);
  EXPECT_EQ(pif.peek(kEye, lr(2, 0x56)), 0x44C5);
  EXPECT_EQ(pif.peek(kEye, lr(2, 0x27)), 0x5503);  // not restored
  // Two fewer than Begin's eight, as 0x27 is left alone.
  EXPECT_EQ(pif.commands().size(), 6u);
}

TEST_F(LaneEye, EachStopsAtTheFirstFailingCommand) {
  // Begin makes 8 commands, End 6, Get 20 with the done bit on the third read.
  const std::pair<const char*, std::function<ZQ_ReturnCode()>> calls[] = {
      {"begin", [&] { return ZQ_API_BeginSERDESRxEyeDiagram(&h, 1); }},
      {"end", [&] { return ZQ_API_EndSERDESRxEyeDiagram(&h, 1); }},
      {"get", [&] {
         std::uint16_t v = 0, s = 0;
         return get(1, 2, 3, v, s, ZQ_ULMA);
       }}};
  for (const auto& [name, call] : calls) {
    pif.decide(nullptr);
    pif.poke(kEye, lr(1, 0x1F), 0);
    pif.clearLog();
    ASSERT_EQ(call(), ZQ_SUCCESS) << name;
    // A clean run first gives the number of commands, so that the loop can fail every one of them
    // in turn.
    const std::size_t all = pif.commands().size();
    for (std::size_t failing = 0; failing < all; ++failing) {
      std::size_t seen = 0;
      pif.decide([&](const PifCommand&) -> std::optional<PifOutcome> {
        // Only the command at this index fails, and later ones would go through. A call that
        // carried on would therefore show up in the command count below. Odd indexes fail with an
        // error, even ones with no answer.
        if (seen++ == failing) return failing % 2 ? PifOutcome::error() : PifOutcome::stuck(3);
        return std::nullopt;
      });
      pif.poke(kEye, lr(1, 0x1F), 0);  // a failed Get may have left it started
      pif.clearLog();
      EXPECT_EQ(call(), failing % 2 ? ZQ_PIF_ERROR : ZQ_PIF_TIMEOUT) << name << " " << failing;
      EXPECT_EQ(pif.commands().size(), failing + 1) << name << " " << failing;
    }
  }
  // The last handler refers to loop variables that are gone by now, so it is taken out before
  // another command can call it.
  pif.decide(nullptr);
}

TEST_F(LaneEye, TarvoAndKindsAboveFourHaveNoMailbox) {
  for (std::uint32_t kind : {0u, 5u}) {
    const ZQ_PortHandle k = port(kind);
    rec().clear();
    // Begin and End report a timeout here without a single register call, unlike Get, which stops
    // earlier at the missing mode factor.
    EXPECT_EQ(ZQ_API_BeginSERDESRxEyeDiagram(&k, 0), ZQ_PIF_TIMEOUT);
    EXPECT_EQ(ZQ_API_EndSERDESRxEyeDiagram(&k, 3), ZQ_PIF_TIMEOUT);
    EXPECT_EQ(rec().registerCalls(), 0u) << trace();
  }
  EXPECT_TRUE(pif.commands().empty());
}

}  // namespace
}  // namespace merrowtest

// Range read, flash information, modify and the flash context's range
// operations on the simulated parts.
#include <gtest/gtest.h>

#include <cstring>

#include "mac_backend.h"
#include "mac_profile.h"
#include "sim_flash.h"

namespace {

using Bytes = std::vector<uint8_t>;
using flashtest::fillPattern;
using flashtest::modify;
using flashtest::SimFlash;
using Open = flashtest::OpenFlash;

// The raw identifier holds the first byte read in its lowest byte: EF 70 16 gives 0x001670EF.
TEST(Context, OpenLoadsThePart) {
  SimFlash sim("W25Q32JV");
  Open o(sim);
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(o.context.open, 1u);
  EXPECT_EQ(o.context.type, 17u);
  EXPECT_EQ(o.context.rawId, 0x001670EFu);
  EXPECT_EQ(o.context.parameters.capacity, 0x400000u);
  EXPECT_EQ(o.context.handle.phyAddress, SimFlash::kPort);
}

TEST(Context, OpenRecoversFromOneStuckInterface) {
  SimFlash sim("W25Q32JV", {.faults = *flashsim::parse_faults("busy-until-reset")});
  Open o(sim);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.context.type, 17u);
}

TEST(Range, ReadMatchesTheFlash) {
  SimFlash sim("W25Q32JV");
  fillPattern(sim);
  Open o(sim);
  // The lengths cover less than one word (3), whole words (4 and 1000) and a word with one byte
  // left over (5), mostly from unaligned addresses.
  for (auto [start, length] : {std::pair{0x123u, 3u}, {0x1001u, 1000u}, {0u, 4u}, {7u, 5u}}) {
    // One spare byte behind the range shows a write past the end. The pattern keeps bit 7 clear,
    // so 0xEE cannot have come from the flash.
    Bytes buffer(length + 1, 0xEE);
    ASSERT_EQ(flashReadRange(start, buffer.data(), length, &o.context), 0);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + length, sim.array().begin() + start));
    EXPECT_EQ(buffer[length], 0xEE);
  }
}

TEST(Range, ShortReadIsOneTransfer) {
  SimFlash sim("W25Q32JV");
  fillPattern(sim);
  Open o(sim);
  Bytes buffer(3);
  uint32_t count = 0;
  ASSERT_EQ(ZQ_API_ReadFlashImageOfKnownFLASH(&sim.target, 17, 0x40, 3, buffer.data(), &count, 1),
            0);
  EXPECT_EQ(count, 3u);
  const auto reads = sim.commandsWith(0x03);
  // A single 03h command is required, so the three bytes may not be fetched one by one.
  ASSERT_EQ(reads.size(), 1u);
  // One transfer of 4 data bytes (the count stays at 4), of which 3 are kept.
  EXPECT_EQ(sim.context.commands().back().length, 1u + 3 + 4);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), sim.array().begin() + 0x40));
}

TEST(Range, WholeImageRead) {
  SimFlash sim("GD25Q64C");
  fillPattern(sim);
  // 0x999 is 614 words and one byte, so the read also ends inside a word.
  uint32_t start = 0x2222, length = 0x999;
  Bytes buffer(length);
  flashtest::CaptureOutput out;
  EXPECT_EQ(ZQ_API_ReadFlashImage(&sim.target, &start, &length, buffer.data()), 0);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), sim.array().begin() + 0x2222));
  EXPECT_NE(out.text().find("\nStarting read of FLASH data\n"), std::string::npos);
}

// A range erase starts at the first sector boundary at or after start, so
// nothing before start is erased.  Blocks wholly inside the range go with
// the block unit and the sector runs stop at the last sector boundary before
// the end; without a whole block the sectors run from first up to the end,
// the last reaching past it.
TEST(Range, EraseStartsAtTheFirstSectorBoundary) {
  using Erases = std::vector<std::pair<unsigned, uint32_t>>;  // opcode, address
  // One erase request and its expected outcome. For start 0xE800 and length 0x23000 the end is
  // 0x31800: first rounds up to 0xF000, the sector runs stop at 0x31000, and erased is 0x31000 -
  // 0xF000 = 0x22000.
  struct Case {
    const char *what;
    // erased counts from first, not from start, and may be 0 while first already lies beyond the
    // end of the range: 0x1100 + 0x200 ends at 0x1300, yet first is 0x2000.
    uint32_t start, length, first, erased;
    // In the order the commands are sent, so whole blocks come before the sectors in front of
    // them.
    Erases erases;
  };
  struct Part {
    const char *name;
    std::vector<Case> cases;
  };
  // W25Q32JV: 4 KiB sectors (20h), 64 KiB blocks (D8h).  AT45DB041E in
  // 256-byte pages: 2 KiB blocks (50h) as its sectors, 64 KiB sectors (7Ch)
  // as its blocks, of which the first goes in two commands (0a and 0b).
  const Part parts[] = {
      {"W25Q32JV",
       {{"no whole block, end unaligned", 0, 0x1800, 0, 0x2000, {{0x20, 0}, {0x20, 0x1000}}},
        {"start unaligned", 0x1800, 0x1800, 0x2000, 0x1000, {{0x20, 0x2000}}},
        {"start on a boundary, end unaligned", 0x3000, 0x1100, 0x3000, 0x2000,
         {{0x20, 0x3000}, {0x20, 0x4000}}},
        {"inside one sector", 0x1100, 0x200, 0x2000, 0, {}},
        {"a block long, no whole block", 0x8800, 0x10000, 0x9000, 0x10000,
         {{0x20, 0x9000}, {0x20, 0xA000}, {0x20, 0xB000}, {0x20, 0xC000}, {0x20, 0xD000},
          {0x20, 0xE000}, {0x20, 0xF000}, {0x20, 0x10000}, {0x20, 0x11000}, {0x20, 0x12000},
          {0x20, 0x13000}, {0x20, 0x14000}, {0x20, 0x15000}, {0x20, 0x16000}, {0x20, 0x17000},
          {0x20, 0x18000}}},
        {"whole blocks and sectors around them", 0xE800, 0x23000, 0xF000, 0x22000,
         {{0xD8, 0x10000}, {0xD8, 0x20000}, {0x20, 0xF000}, {0x20, 0x30000}}},
        {"nothing", 0x5000, 0, 0x5000, 0, {}}}},
      {"AT45DB041E",
       {{"start unaligned, end unaligned", 0x900, 0x1000, 0x1000, 0x1000,
         {{0x50, 0x1000}, {0x50, 0x1800}}},
        {"inside one sector", 0x2100, 0x100, 0x2800, 0, {}},
        {"the first block", 0, 0x10000, 0, 0x10000, {{0x7C, 0}, {0x7C, 0x800}}},
        {"a whole block and sectors around it", 0xF700, 0x11100, 0xF800, 0x11000,
         {{0x7C, 0x10000}, {0x50, 0xF800}, {0x50, 0x20000}}}}},
  };
  for (const Part &part : parts) {
    for (const Case &c : part.cases) {
      SCOPED_TRACE(testing::Message() << part.name << ": " << c.what);
      // A new part for each case, so neither the contents nor the command log carries over from
      // the case before.
      SimFlash sim(part.name, {.dataflashBinaryPages = true});
      fillPattern(sim);
      const Bytes before(sim.array().begin(), sim.array().end());
      Open o(sim);
      ASSERT_EQ(o.result, 0);
      // 1 is not a sector boundary or an erased size in the table, so a result the call leaves
      // unset fails the checks below.
      uint32_t first = 1, erased = 1;
      ASSERT_EQ(flashEraseRange(c.start, c.length, &first, &erased, &o.context), 0);
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(erased, c.erased);
      // The log also holds commands that do not erase, so just the erase opcodes are collected.
      // 52h and C7h are in no expected list and would show up as a wrong choice of unit.
      Erases erases;
      for (const auto &command : sim.context.commands()) {
        const uint8_t op = command.opcode();
        if (op == 0x20 || op == 0x52 || op == 0xD8 || op == 0x50 || op == 0x7C || op == 0xC7)
          erases.emplace_back(op, command.head[1] << 16 | command.head[2] << 8 | command.head[3]);
      }
      EXPECT_EQ(erases, c.erases);
      // The part holds its pattern but for [first, first + erased).
      Bytes want = before;
      // With erased at 0 this fills nothing, and the whole part must then still hold its pattern.
      std::fill_n(want.begin() + c.first, c.erased, 0xFF);
      // Compares the whole part, not just the range, so a stray erase elsewhere is found too and
      // its address is printed.
      const auto diff = std::mismatch(want.begin(), want.end(), sim.array().begin());
      EXPECT_EQ(diff.first, want.end())
          << "first difference at 0x" << std::hex << (diff.first - want.begin());
      EXPECT_TRUE(std::equal(before.begin(), before.begin() + c.start, sim.array().begin()))
          << "erased before start";
    }
  }
}

// Parts without the small erase unit: a range is erased when a unit they
// have covers it exactly (64 KiB blocks, or the whole chip), else refused.
TEST(Range, EraseWithoutSectorUnit) {
  // A request, its result and the erase opcodes expected for it. A refused request must send none:
  // 0x10800 bytes from 0x10000 are one whole block and 0x800 bytes more, and even the whole block
  // is left alone.
  struct Case {
    const char *part;
    uint32_t start, length;
    int result;
    Bytes opcodes;
  };
  const Case cases[] = {
      {"M25P40", 0, 0x1000, ZQ_MODIFY_PARTIAL_BLOCK, {}},
      {"M25P40", 0x10000, 0x10000, 0, {0xD8}},
      {"M25P40", 0x20000, 0x20000, 0, {0xD8, 0xD8}},
      {"M25P40", 0x10000, 0x10800, ZQ_MODIFY_PARTIAL_BLOCK, {}},
      {"AT25F512A", 0, 0x10000, 0, {0x62}},
      {"AT25F512A", 0x8000, 0x8000, ZQ_MODIFY_PARTIAL_BLOCK, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.part << " " << c.start << "+" << c.length);
    SimFlash sim(c.part);
    fillPattern(sim);
    const Bytes before(sim.array().begin(), sim.array().end());
    Open o(sim);
    uint32_t first = 1, erased = 1;
    EXPECT_EQ(flashEraseRange(c.start, c.length, &first, &erased, &o.context), c.result);
    // Nothing is rounded here: first comes back equal to start, for a refused range as well.
    EXPECT_EQ(first, c.start);
    EXPECT_EQ(erased, c.result ? 0 : c.length);
    Bytes ops;
    for (uint8_t op : sim.opcodes())
      if (op == 0xD8 || op == 0x62 || op == 0xC7) ops.push_back(op);
    EXPECT_EQ(ops, c.opcodes);
    Bytes want = before;
    // A refused range leaves want equal to the old contents, so the comparison then proves that
    // nothing changed.
    if (c.result == 0) std::fill_n(want.begin() + c.start, c.length, 0xFF);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), sim.array().begin()));
  }
}

// Programming follows an erase of the sector that holds it: 0x3100 + 0x345 ends at 0x3445, inside
// the sector from 0x3000 to 0x3FFF. The data starts 0x100 into the sector and its length is no
// multiple of 4.
TEST(Range, ProgramAfterErase) {
  SimFlash sim("W25Q32JV");
  Open o(sim);
  uint32_t first = 0, erased = 0;
  ASSERT_EQ(flashEraseRange(0x3000, 0x1000, &first, &erased, &o.context), 0);
  const Bytes data = flashtest::randomBytes(0x345, 9);
  flashtest::CaptureOutput quiet;
  ASSERT_EQ(flashProgramRange(0x3100, data.data(), 0x345, &o.context), 0);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), sim.array().begin() + 0x3100));
}

// Modifies a patterned W25Q32JV and checks that only the range changed.
void modifyOnly(SimFlash &sim, uint32_t start, const Bytes &data) {
  fillPattern(sim);
  const Bytes before(sim.array().begin(), sim.array().end());
  // Type 17 is fixed here, so the helper suits just the part with that type number.
  const auto m = modify(sim, 17, start, data);
  // A failed ASSERT leaves this helper but not the test that called it, whose own checks still
  // run.
  ASSERT_EQ(m.result, 0) << m.out;
  EXPECT_EQ(m.written, data.size());
  Bytes want = before;
  std::copy(data.begin(), data.end(), want.begin() + start);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), sim.array().begin()));
}

// The 16 bytes at 0x1010 lie in the sector at 0x1000. Its other 4080 bytes are lost in the erase
// and have to be written back, which modifyOnly checks by comparing the whole part. Exactly one
// sector erase may be sent, and no larger unit.
TEST(Modify, KeepsNeighbouringData) {
  SimFlash sim("W25Q32JV");
  modifyOnly(sim, 0x1010, flashtest::randomBytes(16, 10));
  Bytes erases;
  for (uint8_t op : sim.opcodes())
    if (op == 0x20 || op == 0x52 || op == 0xD8 || op == 0xC7) erases.push_back(op);
  EXPECT_EQ(erases, Bytes{0x20});
  EXPECT_EQ(sim.commandsWith(0x20), (std::vector<Bytes>{{0x20, 0x00, 0x10, 0x00}}));
}

// The range runs from 0xFF00 to 0x22245. It takes the last 0x100 bytes of the sector at 0xF000,
// the whole block at 0x10000, the sectors at 0x20000 and 0x21000, and 0x245 bytes of the one at
// 0x22000. Just the one whole block may go with D8h, since a block erase at either end would reach
// outside the range.
TEST(Modify, WholeBlocksAndPartSectors) {
  SimFlash sim("W25Q32JV");
  modifyOnly(sim, 0xFF00, flashtest::randomBytes(0x12345, 11));
  EXPECT_EQ(sim.commandsWith(0xD8), (std::vector<Bytes>{{0xD8, 0x01, 0x00, 0x00}}));
}

TEST(Modify, Limits) {
  SimFlash sim("W25Q32JV");
  fillPattern(sim);
  const Bytes data(0x40, 0x11);
  // The part ends at 0x3FFFFF, so a start equal to the capacity is already refused.
  EXPECT_EQ(modify(sim, 17, 0x400000, data).result, ZQ_MODIFY_START_BEYOND_END);
  // Has to come before the next modify, which does erase: the command log is not cleared in
  // between.
  EXPECT_FALSE(sim.erasedAnything());
  // 0x40 bytes from 0x3FFFF0 would pass the end by 0x30; the first 0x10 are written, and the call
  // still succeeds with the shorter count in written.
  const auto m = modify(sim, 17, 0x400000 - 0x10, data);  // cut at the end
  EXPECT_EQ(m.result, 0);
  EXPECT_EQ(m.written, 0x10u);
  EXPECT_EQ(sim.array()[0x3FFFFF], 0x11);
  // 101 is the type reported for an absent part (see AbsentPart), and modify refuses it even
  // though the range itself would fit.
  EXPECT_EQ(modify(sim, 101, 0, data).result, ZQ_FLASH_TYPE_UNUSABLE);
}

TEST(Modify, UnalignedRangeWithoutSectorsIsRefusedBeforeAnyErase) {
  SimFlash sim("M25P40");
  fillPattern(sim);
  // One whole 64 KiB block and a partial tail: refused, nothing erased.
  EXPECT_EQ(modify(sim, 6, 0x10000, Bytes(0x10100, 0x22)).result, ZQ_MODIFY_PARTIAL_BLOCK);
  // The block that could have been erased must be untouched too, so the check of the tail has to
  // come before the first erase.
  EXPECT_FALSE(sim.erasedAnything());
  // Whole blocks are fine.
  const auto m = modify(sim, 6, 0x10000, Bytes(0x10000, 0x22));
  EXPECT_EQ(m.result, 0) << m.out;
  EXPECT_EQ(sim.array()[0x10000], 0x22);
  // The first byte behind the range must still be pattern, which has bit 7 clear. An erased 0xFF
  // would be compared with 0x7F and fail.
  EXPECT_EQ(sim.array()[0x20000], sim.array()[0x20000] & 0x7F);
}

// 0x10000 bytes from 0 are all of this part, which has no smaller erase unit that fits, so a
// single 62h clears it and no old data needs saving.
TEST(Modify, WholePartIsChipErased) {
  SimFlash sim("AT25F512A");
  fillPattern(sim);
  const Bytes data = flashtest::randomBytes(0x10000, 12);
  EXPECT_EQ(modify(sim, 0, 0, data).result, 0);
  EXPECT_EQ(sim.commandsWith(0x62).size(), 1u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), sim.array().begin()));
}

// The sector's old contents must be saved in memory before it is erased. When the allocator
// returns null, modify has to give up while the flash still holds everything.
TEST(Modify, FailedAllocationLosesNothing) {
  SimFlash sim("W25Q32JV");
  fillPattern(sim);
  flash::Profile profile = flash::kMacProfile;
  // Changes a copy of the profile, so other tests keep the working allocator.
  profile.allocate = [](size_t) -> void * { return nullptr; };
  flash::MacBackend backend;
  flash::Engine engine(profile, backend);
  flash::SavedControl saved;
  // The engine's modify is called directly here, so the test itself takes control of the interface
  // first and returns it afterwards.
  engine.takeControl(sim.target, saved, true, 16);
  const Bytes data(16, 0x33);
  uint32_t written = 0;
  flashtest::CaptureOutput out;
  EXPECT_EQ(engine.modify(sim.target, 17, 0, 0x1010, data, written), ZQ_FAILED);
  // The address printed is the start of the sector, 0x1000, not the 0x1010 asked for.
  EXPECT_EQ(out.text(), "Flash data save failed on address 0x00001000\n");
  EXPECT_FALSE(sim.erasedAnything());
  engine.returnControl(sim.target, saved);
}

TEST(Information, ErasedFlashHasNoImage) {
  SimFlash sim("W25Q32JV");
  FlashInformation info;
  // Filled with a value that is none of the expected ones, so fields the call does not set are
  // noticed.
  std::memset(&info, 0x5A, sizeof info);
  flashtest::CaptureOutput quiet;
  EXPECT_EQ(ZQ_API_GetFlashInformation(&sim.target, &info), 0);
  EXPECT_EQ(info.type, 17u);
  EXPECT_EQ(info.imagePresent, 0u);
  EXPECT_EQ(info.version[0], 0xFF);
}

TEST(Information, VersionBlock) {
  SimFlash sim("W25Q32JV");
  // The pointer is stored lowest byte first: 00 20 01 gives 0x012000, and 0x200 more leads to the
  // version block at 0x12200.
  const auto a = sim.array();
  // Pointer 0x012000 at bytes 10..12 of the block at 0; the version block at
  // pointer + 0x200.
  a[10] = 0x00;
  a[11] = 0x20;
  a[12] = 0x01;
  const char text[] = "PHY firmware 3.1.4 build 77";
  // sizeof counts the terminator, so 28 bytes are copied, which end well before the version bytes
  // at 0x3D.
  std::memcpy(&a[0x12200], text, sizeof text);
  // The three bytes are stored in another order than they are returned: 0x3E becomes version[0],
  // 0x3F version[1] and 0x3D version[2]. The 9 differs from the 3.1.4 in the text, so the numbers
  // cannot have been taken from there.
  a[0x12200 + 0x3D] = 9;
  a[0x12200 + 0x3E] = 3;
  a[0x12200 + 0x3F] = 1;
  FlashInformation info{};
  // A marker that must survive the call, because the text is shorter than its field.
  info.versionTextEnd = 'x';
  flashtest::CaptureOutput quiet;
  ASSERT_EQ(ZQ_API_GetFlashInformation(&sim.target, &info), 0);
  EXPECT_EQ(info.imagePresent, 1u);
  EXPECT_STREQ(info.versionText, text);
  EXPECT_EQ(info.versionTextEnd, 'x');  // the text holds its own terminator
  EXPECT_EQ(info.version[0], 3);
  EXPECT_EQ(info.version[1], 1);
  EXPECT_EQ(info.version[2], 9);
}

// The type is filled in even though the call fails, so a caller can read 101 from info as well as
// the error from the result.
TEST(Information, AbsentPart) {
  SimFlash sim("absent");
  FlashInformation info{};
  flashtest::CaptureOutput quiet;
  EXPECT_EQ(ZQ_API_GetFlashInformation(&sim.target, &info), ZQ_FLASH_NOT_PRESENT);
  EXPECT_EQ(info.type, 101u);
}

}  // namespace

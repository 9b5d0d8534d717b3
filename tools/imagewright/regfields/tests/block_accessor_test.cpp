// The accessors of the MAC block 0x0000-0x0C9C and of the indirect register
// space by name, written from the registers' descriptions rather than from the
// maps: single cases, the index rules of register arrays, one-bit views and
// packed arrays, and the indirect window's busy wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "accessor_fixture.h"
#include "macregs/virtual_sleep.h"
#include "regfields_accessors.h"

namespace regfields::test {
namespace {

using BlockAccessor = AccessorTest;

TEST_F(BlockAccessor, MacAccessorsMakeTheirAccesses) {
  // Each case gives the call, the register, the value it holds beforehand and the complete
  // expected traffic, so a surplus access fails as surely as a wrong value. A setter narrower than
  // 32 bits reads first and writes the merged value: 0xF into bits 10:8 of 0x12345077 is cut to 7
  // and gives 0x12345777. Setters that cover the register have nothing to keep and must show a
  // single write.
  const WriteCase cases[] = {
      {"0x0530 bits 10:8 with 0xF: 7, the rest as read",
       [](auto* c) { macBitWrite_0530_10_8(c, 0xF); }, 0x0530, 0x12345077,
       {{'R', 0x0530, 0x12345077}, {'W', 0x0530, 0x12345777}}},
      {"0x0534 bits 7:0 with 0x110: 0x10, bit 8 as read",
       [](auto* c) { macBitWrite_0534_7_0(c, 0x110); }, 0x0534, 0x000000FF,
       {{'R', 0x0534, 0x000000FF}, {'W', 0x0534, 0x00000010}}},
      {"0x0018 field 31:0: one write, no read",
       [](auto* c) { macBitWrite_0018_31_0(c, 0xFEEDFACE); }, 0x0018, 0,
       {{'W', 0x0018, 0xFEEDFACE}}},
      {"0x0018 whole register: the same single write",
       [](auto* c) { macRegWrite_0018(c, 0xFEEDFACE); }, 0x0018, 0, {{'W', 0x0018, 0xFEEDFACE}}},
      {"0x0600 array, element 1: 0x0680", [](auto* c) { macRegWrite_0600_i(c, 0xAB, 1); },
       0x0680, 0, {{'W', 0x0680, 0xAB}}},
      {"0x0C80 bit 0: read-only bits 3:1 and bit 4 as read",
       [](auto* c) { macBitWrite_0C80_0(c, 1); }, 0x0C80, 0x0000001E,
       {{'R', 0x0C80, 0x0000001E}, {'W', 0x0C80, 0x0000001F}}},
      {"0x0000 bit 14: bits without accessors as read",
       [](auto* c) { macBitWrite_0000_14(c, 1); }, 0x0000, 0xFFF00000,
       {{'R', 0x0000, 0xFFF00000}, {'W', 0x0000, 0xFFF04000}}},
      {"0x0104, whose only field is read-only: written whole",
       [](auto* c) { macRegWrite_0104(c, 0x1234); }, 0x0104, 0, {{'W', 0x0104, 0x1234}}},
      {"0x0B84 bits 19:0 with a wider value: its low 20 bits",
       [](auto* c) { macBitWrite_0B84_19_0(c, 0xFFFABCDE); }, 0x0B84, 0x80000000,
       {{'R', 0x0B84, 0x80000000}, {'W', 0x0B84, 0x800ABCDE}}},
      {"0x0BB8 bits 1:0: bits 3:2 as read", [](auto* c) { macBitWrite_0BB8_1_0(c, 0); },
       0x0BB8, 0x0000000F, {{'R', 0x0BB8, 0x0000000F}, {'W', 0x0BB8, 0x0000000C}}},
      {"0x0500, whole register only", [](auto* c) { macRegWrite_0500(c, 9); }, 0x0500, 0,
       {{'W', 0x0500, 9}}},
  };
  expectWrites(cases);
}

TEST_F(BlockAccessor, MacGettersReturnTheirFields) {
  // The last column is the expected result, already masked and shifted down. The registers hold
  // set bits outside some fields on purpose: without the mask, 0x0BA0 would return 0xFFF12345
  // instead of 0x12345.
  const ReadCase cases[] = {
      {"0x0100 bit 8", [](auto* c) { return macBitRead_0100_8(c); }, 0x0100, 0x00000100, 1},
      {"0x0284 bit 31", [](auto* c) { return macBitRead_0284_31(c); }, 0x0284, 0x80000000, 1},
      {"0x0008 bits 10:0", [](auto* c) { return macBitRead_0008_10_0(c); }, 0x0008, 0xFFFFFFFF,
       0x7FF},
      {"0x073C field 31:0: the whole register",
       [](auto* c) { return macBitRead_073C_31_0(c); }, 0x073C, 0x89ABCDEF, 0x89ABCDEF},
      {"0x0BA0 bits 19:0, 0x1C above 0x0B84",
       [](auto* c) { return macBitRead_0BA0_19_0(c); }, 0x0BA0, 0xFFF12345, 0x12345},
  };
  expectReads(cases);
}

TEST_F(BlockAccessor, IndirectAccessorsGoThroughTheWindow) {
  // holdIndirect also has to leave the log empty, because the later checks in this test compare
  // the whole log right after it without a clearLog of their own.
  holdIndirect(0x350, 0x0000003F);
  EXPECT_EQ(indirectRegRead_350(c), 0x3Fu);
  EXPECT_EQ(log(), windowRead(0x350, 0x3F));
  // The command word holds the register's address divided by four, 0x350 / 4 = 0xD4, plus 0x200
  // for this read; the write further down has 0x100 in its place and gives 0x1D4.
  EXPECT_EQ(log()[0], (Access{'W', kWindowCommand, 0x2D4}));

  // Cleared so that position 1 below counts from the start of the write sequence and not from the
  // read above.
  file_.clearLog();
  indirectRegWrite_350(c, 0x15);
  EXPECT_EQ(log(), windowWrite(0x350, 0x15));
  // The command comes second because it starts the transfer: the value must already be in the
  // write data register by then.
  EXPECT_EQ(log()[1], (Access{'W', kWindowCommand, 0x1D4}));
  EXPECT_EQ(file_.indirect().peek(0x350), 0x15u);

  holdIndirect(0x040, 0x00000175);  // bits 8, 6, 5, 4, 2 read-only and set
  indirectBitWrite_040_7(c, 1);
  // Setting bit 7 turns 0x175 into 0x1F5. The read-only bits go back exactly as they were read;
  // they are not masked out of the write.
  EXPECT_EQ(log(), windowRead(0x040, 0x175) + windowWrite(0x040, 0x1F5));

  holdIndirect(0x000, 0xBEEF1234);
  EXPECT_EQ(indirectBitRead_000_31_16(c), 0xBEEFu);
  EXPECT_EQ(log(), windowRead(0x000, 0xBEEF1234));

  holdIndirect(0x004, 0);
  indirectBitWrite_004_31_0(c, 0xFACEFEED);
  EXPECT_EQ(log(), windowWrite(0x004, 0xFACEFEED)) << "a 31:0 setter makes no window read";
}

TEST_F(BlockAccessor, IndirectPackedArraysSelectTheirElements) {
  holdIndirect(0x058, 0x1111ABCD);
  // Element 3 lies in register 0x054 + 4 * (3 / 2) = 0x058, in the high half since 3 is odd. The
  // value is cut to 0x2468 before it is shifted, and the low half 0xABCD, which is element 2,
  // survives.
  indirectBitWrite_054_i(c, 0xFFFF2468, 3);
  EXPECT_EQ(log(), windowRead(0x058, 0x1111ABCD) + windowWrite(0x058, 0x2468ABCD));

  holdIndirect(0x070, 0x7777AAAA);
  // Element 7 is the last one: 0x064 + 4 * 3 = 0x070, high half.
  EXPECT_EQ(indirectBitRead_064_i(c, 7), 0x7777u);
  EXPECT_EQ(log(), windowRead(0x070, 0x7777AAAA));

  // Every element, by the lane rule: element i in base + 4 * (i div 2), the
  // low half for even i and the high half for odd i.
  for (uint32_t base : {0x054u, 0x064u}) {
    auto set = base == 0x054 ? indirectBitWrite_054_i : indirectBitWrite_064_i;
    auto get = base == 0x054 ? indirectBitRead_054_i : indirectBitRead_064_i;
    for (uint32_t i = 0; i < 8; ++i) {
      SCOPED_TRACE(std::to_string(base) + " element " + std::to_string(i));
      const uint32_t reg = base + 4 * (i / 2), shift = 16 * (i % 2);
      // The value passed below has bit 16 set above its 16-bit lane. Uncut, it would spill into
      // the high neighbour of an even element, and it would show there because 0x5A5A has its
      // lowest bit clear.
      holdIndirect(reg, 0x5A5A5A5A);
      set(c, 0x10000 + i, i);
      // For i = 5 and base 0x054 this is register 0x05C with shift 16, so 0x5A5A5A5A becomes
      // 0x00055A5A.
      const uint32_t written = (0x5A5A5A5Au & ~(0xFFFFu << shift)) | (i << shift);
      EXPECT_EQ(log(), windowRead(reg, 0x5A5A5A5A) + windowWrite(reg, written));
      file_.clearLog();
      // Reads back what the setter left in the register model, so setter and getter are checked
      // against the same lane and not just against the formula.
      EXPECT_EQ(get(c, i), i);
      EXPECT_EQ(log(), windowRead(reg, written));
    }
  }
}

TEST_F(BlockAccessor, OutOfRangePackedIndicesReachIndirectZeroAndChangeNothing) {
  // 8 is the first index past the eight elements. The large values check that the index is tested
  // before the lane arithmetic can bring it back into range.
  for (uint32_t index : {8u, 9u, kAllBits, 0x80000000u}) {
    SCOPED_TRACE(index);
    holdIndirect(0x000, 0xC0FFEE11);
    indirectBitWrite_054_i(c, 0xFFFF, index);
    indirectBitWrite_064_i(c, 0xFFFF, index);
    // An index past the end still makes the full read and write, but on register 0x000 and with no
    // bits selected, so the value read goes back unchanged. The two setters do this one after the
    // other, hence the doubled sequence.
    EXPECT_EQ(log(), windowRead(0x000, 0xC0FFEE11) + windowWrite(0x000, 0xC0FFEE11) +
                         windowRead(0x000, 0xC0FFEE11) + windowWrite(0x000, 0xC0FFEE11));
    file_.clearLog();
    // With no bits selected the getters return 0, although the window read takes place and yields
    // 0xC0FFEE11. This differs from a null context, which returns kAllBits without any access.
    EXPECT_EQ(indirectBitRead_054_i(c, index), 0u);
    EXPECT_EQ(indirectBitRead_064_i(c, index), 0u);
    EXPECT_EQ(log(), windowRead(0x000, 0xC0FFEE11) + windowRead(0x000, 0xC0FFEE11));
  }
}

TEST_F(BlockAccessor, RegisterArraysReachBasePlusStrideTimesIndex) {
  // The last two columns are base and stride. With stride 0x80, element 1 of 0x0600 is 0x0680, so
  // the arrays from 0x0600 to 0x0614 interleave: each is one register within a block that repeats
  // every 0x80 bytes.
  const ArrayCase arrays[] = {
      {"0x0300", macRegWrite_0300_i, macRegRead_0300_i, 0x0300, 0x4},
      {"0x0380", macRegWrite_0380_i, macRegRead_0380_i, 0x0380, 0x4},
      {"0x03A0", macRegWrite_03A0_i, macRegRead_03A0_i, 0x03A0, 0x4},
      {"0x0480", macRegWrite_0480_i, macRegRead_0480_i, 0x0480, 0x4},
      {"0x048C", macRegWrite_048C_i, macRegRead_048C_i, 0x048C, 0x4},
      {"0x0600", macRegWrite_0600_i, macRegRead_0600_i, 0x0600, 0x80},
      {"0x0604", macRegWrite_0604_i, macRegRead_0604_i, 0x0604, 0x80},
      {"0x0608", macRegWrite_0608_i, macRegRead_0608_i, 0x0608, 0x80},
      {"0x060C", macRegWrite_060C_i, macRegRead_060C_i, 0x060C, 0x80},
      {"0x0610", macRegWrite_0610_i, macRegRead_0610_i, 0x0610, 0x80},
      {"0x0614", macRegWrite_0614_i, macRegRead_0614_i, 0x0614, 0x80},
  };
  expectArrays(arrays);
}

TEST_F(BlockAccessor, OneBitViewsRepeatEveryThirtyTwoIndices) {
  // The last two columns are the field's lowest bit and its width: 31:28 is lowest bit 28, width
  // 4. A view's index picks a single bit of the field, counted from that lowest bit.
  const ViewCase views[] = {
      {"0x0900 31:28", macBitRead_0900_31_28_i, 0x0900, 28, 4},
      {"0x0900 11:10", macBitRead_0900_11_10_i, 0x0900, 10, 2},
      {"0x0900 9:8", macBitRead_0900_9_8_i, 0x0900, 8, 2},
      {"0x0920 31:28", macBitRead_0920_31_28_i, 0x0920, 28, 4},
      {"0x0920 11:10", macBitRead_0920_11_10_i, 0x0920, 10, 2},
      {"0x0920 9:8", macBitRead_0920_9_8_i, 0x0920, 8, 2},
  };
  expectViews(views);
}

TEST_F(BlockAccessor, AViewReadsBackWhatItsFieldSetterWrote) {
  hold(0x0900, 0);
  macBitWrite_0900_31_28(c, 0xA);
  std::vector<uint32_t> bits;
  // 36 indices make one full turn of 32 and the first four of the next, enough to show the repeat.
  for (uint32_t i = 0; i < 36; ++i) bits.push_back(macBitRead_0900_31_28_i(c, i));
  std::vector<uint32_t> expected(36, 0);
  // 0xA is binary 1010, so bits 1 and 3 of the field are set, and they come back at 33 and 35.
  // Indices 4 to 31 lie beyond the four-bit field and read 0.
  for (uint32_t i : {1u, 3u, 33u, 35u}) expected[i] = 1;
  EXPECT_EQ(bits, expected);
}

TEST_F(BlockAccessor, TheCoreShiftsByTheLowFiveBitsOfTheShift) {
  hold(0x0900, 0x00000001);
  // C++ leaves a 32-bit shift by 32 or more undefined, so the core has to reduce the count itself:
  // 32 and 64 both become 0 and bit 0 is returned.
  EXPECT_EQ(macBitRead(c, 0x0900, 1, 32), 1u);
  EXPECT_EQ(macBitRead(c, 0x0900, 1, 64), 1u);
}

TEST_F(BlockAccessor, ARecordingContextHoldsAMacFieldWriteUntilTheFlush) {
  ContextPtr recording = recordingContext();
  hold(0x0530, 0);
  macBitWrite_0530_10_8(recording.get(), 5);
  // The read reaches the registers at once, since the merge needs the current value; the write is
  // held back. After the flush it appears as 5 << 8 = 0x500.
  EXPECT_EQ(log(), (std::vector<Access>{{'R', 0x0530, 0}}));
  file_.clearLog();
  flushRecordingContext(recording.get());
  EXPECT_EQ(log(), (std::vector<Access>{{'W', 0x0530, 0x500}}));
}

// The indirect window's busy wait as the accessors see it.
class WindowWait : public AccessorTest {
 protected:
  // Counts the reads of the command register at log positions from `from` up to but not including
  // `to`. The end is clipped to the log's size, so the default covers everything after `from`.
  size_t polls(size_t from = 0, size_t to = SIZE_MAX) const {
    const auto& log = file_.log();
    const size_t end = std::min(to, log.size());
    size_t n = 0;
    for (size_t i = from; i < end; ++i) n += log[i].op == 'R' && log[i].reg == kWindowCommand;
    return n;
  }
  // Forgets the rule breaks a case expects, after checking them.
  void expectRuleBreaks(const std::vector<std::string>& expected) {
    // Stops the helper before the loop could index past the recorded breaks. A fatal assertion
    // leaves just this function, so the calling test carries on, already marked as failed.
    ASSERT_EQ(file_.ruleBreaks().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_NE(file_.ruleBreaks()[i].find(expected[i]), std::string::npos)
          << file_.ruleBreaks()[i];
    file_.clearRuleBreaks();
  }
};

TEST_F(WindowWait, ABusyWindowIsPolledUntilItClears) {
  holdIndirect(0x350, 0x2A);
  file_.setBusyPolls(3);
  const uint64_t before = sleptNanoseconds();
  EXPECT_EQ(indirectRegRead_350(c), 0x2Au);
  // Three busy polls and a fourth that finds the window clear. Only the busy ones are followed by
  // a sleep, which is why the time below is 3 ms and not 4.
  EXPECT_EQ(polls(), 4u);
  EXPECT_EQ(log().back(), (Access{'R', kWindowReadData, 0x2A}));
  EXPECT_EQ(sleptNanoseconds() - before, 3'000'000u) << "1 ms after each busy poll";
}

TEST_F(WindowWait, AGetterOnAStuckWindowGivesUpAfterAHundredPollsAndReadsAnyway) {
  holdIndirect(0x350, 0x2A);
  file_.setBusyPolls(kBusyForever);
  // A window that never finishes does not deliver the register's 0x2A. This distinct value proves
  // that the getter returns whatever the read data register happens to hold.
  file_.poke(kWindowReadData, 0x0BADF00D);
  file_.clearLog();
  const uint64_t before = sleptNanoseconds();
  EXPECT_EQ(indirectRegRead_350(c), 0x0BADF00Du);
  EXPECT_EQ(polls(), 100u);
  // A lower bound: a hundred polls with 1 ms after each busy one.
  EXPECT_GE(sleptNanoseconds() - before, 100'000'000u);
  EXPECT_EQ(log().back(), (Access{'R', kWindowReadData, 0x0BADF00D}));
  expectRuleBreaks({"read data 0x4408 read while busy"});
}

TEST_F(WindowWait, AFieldSetterOnAStuckWindowStillWritesTheMergedValue) {
  holdIndirect(0x350, 0x2A);
  file_.setBusyPolls(kBusyForever);
  file_.poke(kWindowReadData, 0xFFFFFF00);
  file_.clearLog();
  indirectBitWrite_350_5(c, 1);
  const std::vector<Access>& bus = log();
  // One read command, a hundred polls, the data read, two writes for data and command, and another
  // hundred polls: 204 accesses, at positions 0, 1 to 100, 101, 102 and 103, and 104 to 203.
  ASSERT_EQ(bus.size(), 1u + 100u + 1u + 2u + 100u);
  EXPECT_EQ(polls(0, 101), 100u);
  EXPECT_EQ(bus[101], (Access{'R', kWindowReadData, 0xFFFFFF00}));
  // The merge takes the leftover 0xFFFFFF00, not the register's 0x2A, and sets bit 5, giving
  // 0xFFFFFF20. Giving up on the read does not cancel the write.
  EXPECT_EQ(bus[102], (Access{'W', kWindowWriteData, 0xFFFFFF20}));
  EXPECT_EQ(bus[103], (Access{'W', kWindowCommand, 0x1D4}));
  EXPECT_EQ(polls(104), 100u);
  expectRuleBreaks({"read data 0x4408 read while busy", "write data 0x4404 written while busy",
                    "command 0x1D4 while busy"});
}

TEST_F(WindowWait, AWholeRegisterSetterOnAStuckWindowReturnsAfterAHundredPolls) {
  holdIndirect(0x350, 0x2A);
  file_.setBusyPolls(kBusyForever);
  indirectRegWrite_350(c, 7);
  // Data and command go out first and the wait follows them, so there is no poll ahead of the two
  // writes. The window is still idle at that point, and no rule break is expected here.
  EXPECT_EQ(log().size(), 2u + 100u);
  EXPECT_EQ(polls(), 100u);
}

TEST_F(WindowWait, NoIndirectAccessorTouchesTheWindowWithoutAContext) {
  holdIndirect(0x350, 0x2A);
  // Without a context every getter here returns kAllBits as it is, even for the 16-bit fields,
  // where it cannot be mistaken for a field's value.
  EXPECT_EQ(indirectRegRead_350(nullptr), kAllBits);
  EXPECT_EQ(indirectBitRead_000_31_16(nullptr), kAllBits);
  EXPECT_EQ(indirectBitRead_054_i(nullptr, 1), kAllBits);
  indirectBitWrite_054_i(nullptr, 1, 1);
  indirectRegWrite_350(nullptr, 1);
  EXPECT_TRUE(log().empty());
}

}  // namespace
}  // namespace regfields::test

// The accessors of the MAC blocks 0x1000-0x1FE0, 0x5000-0x6FE0 and
// 0x7000-0x8FF8 by name, written from the registers' descriptions rather than
// from the maps: the nine packed arrays element by element, the one-bit views,
// every register array, and single cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "accessor_fixture.h"
#include "regfields_accessors.h"

namespace regfields::test {
namespace {

using UpperBlockAccessor = AccessorTest;

// A packed field array as its description gives it: element i (i < elements)
// is the field of `width` bits at shift firstShift + laneStep * (i mod
// perRegister) of register first + 4 * (i div perRegister).  A getter-only
// array has no setter.
struct PackedCase {
  const char* name;
  // Takes the value before the index, while the getter takes the index alone. Null marks an array
  // without a setter, so the tests must check it before calling.
  void (*set)(MacRegisterContext*, uint32_t, uint32_t);
  uint32_t (*get)(MacRegisterContext*, uint32_t);
  uint32_t first;
  // Also the first index out of range, which the test of indices past the end relies on.
  uint32_t elements;
  uint32_t perRegister;
  // 0 where a register holds a single element, since i mod 1 is 0 and the step never counts.
  uint32_t laneStep;
  uint32_t firstShift;
  // Must stay below 32, because the test builds its mask as (1u << width) - 1 and a shift by 32 is
  // undefined.
  uint32_t width;
};

// The two 0x6010 rows cover the same eight registers with different fields, bits 27:16 and bits
// 8:0, so a setter of one that disturbed the other would show in the written word. The numbers are
// stated here independently of the generated accessors; a changed array needs its row changed by
// hand.
const PackedCase kPackedArrays[] = {
    {"0x54C0", macBitWrite_54C0_i, macBitRead_54C0_i, 0x54C0, 8, 8, 4, 0, 2},
    {"0x54C4", macBitWrite_54C4_i, macBitRead_54C4_i, 0x54C4, 8, 8, 4, 0, 3},
    {"0x55A0-0x55AC", macBitWrite_55A0_i, macBitRead_55A0_i, 0x55A0, 32, 8, 4, 0, 2},
    {"0x6010-0x602C bits 27:16", macBitWrite_6010_i_27_16, macBitRead_6010_i_27_16, 0x6010, 8,
     1, 0, 16, 12},
    {"0x6010-0x602C bits 8:0", macBitWrite_6010_i_8_0, macBitRead_6010_i_8_0, 0x6010, 8, 1, 0,
     0, 9},
    {"0x6030-0x603C, getter only", nullptr, macBitRead_6030_i, 0x6030, 8, 2, 16, 0, 13},
    {"0x6040-0x604C", macBitWrite_6040_i, macBitRead_6040_i, 0x6040, 8, 2, 16, 0, 6},
    {"0x6060", macBitWrite_6060_i, macBitRead_6060_i, 0x6060, 8, 8, 2, 0, 2},
    {"0x7614-0x7618", macBitWrite_7614_i, macBitRead_7614_i, 0x7614, 32, 16, 2, 0, 2},
};

// Recomputes register, shift and mask from the row and checks them through the bus log as well as
// the returned value, so an accessor that gives the right number from the wrong register still
// fails.
TEST_F(UpperBlockAccessor, PackedArraysReachEveryElementByTheirLaneRules) {
  const uint32_t pattern = 0x6B2D94C7;
  for (const PackedCase& a : kPackedArrays) {
    // The element's mask before shifting, for example 0x1FFF for the 13-bit elements of 0x6030.
    const uint32_t widthMask = (1u << a.width) - 1;
    for (uint32_t i = 0; i < a.elements; ++i) {
      SCOPED_TRACE(std::string(a.name) + " element " + std::to_string(i));
      // Element 13 of 0x55A0, with eight lanes of step 4, lies in 0x55A0 + 4 * 1 = 0x55A4 at shift
      // 4 * 5 = 20, which makes its mask 0x00300000.
      const uint32_t reg = a.first + 4 * (i / a.perRegister);
      const uint32_t shift = a.firstShift + a.laneStep * (i % a.perRegister);
      const uint32_t mask = widthMask << shift;
      // Restores the pattern for each element, since the setter below changes the register and
      // later elements of the same register expect it whole. It also empties the log, so the next
      // check sees the getter's read alone.
      hold(reg, pattern);
      EXPECT_EQ(a.get(c, i), (pattern >> shift) & widthMask);
      EXPECT_EQ(log(), (std::vector<Access>{{'R', reg, pattern}}));
      // A getter-only row ends here, after its read has been checked.
      if (!a.set) continue;
      // Every bit of the element flips, and nothing else: not the other
      // elements, not the bits between them.  Bits of the value above the
      // element's width are dropped.
      file_.clearLog();
      // The complement of what the element holds. Element 0 of 0x54C0 holds 3 in the pattern, so
      // flipped is 0 and the register should become 0x6B2D94C4.
      const uint32_t flipped = ~(pattern >> shift) & widthMask;
      // Sets every value bit above the width, for example 0xFFFFFFFC for a flipped value of 0 in a
      // two-bit element. A setter that shifted without masking would spill these ones into the
      // higher lanes.
      a.set(c, flipped | ~widthMask, i);
      // Flipping exactly the bits under the mask is the same as pattern ^ mask, so this one
      // comparison covers both the new element and the untouched rest.
      EXPECT_EQ(log(), (std::vector<Access>{{'R', reg, pattern}, {'W', reg, pattern ^ mask}}));
      // Reads back through the getter, so the pair must agree on the place. This read stays in the
      // log until the next hold clears it.
      EXPECT_EQ(a.get(c, i), flipped);
    }
  }
}

// An index out of range gets mask 0 and shift 0 at register 0, and the bus accesses still happen:
// one read for a getter, a read and a write for a setter.
TEST_F(UpperBlockAccessor, PackedIndicesPastTheEndReachRegisterZeroAndChangeNothing) {
  for (const PackedCase& a : kPackedArrays) {
    // Tries the first index past the end and the largest one, which is also -1 taken as unsigned.
    // For 0x7614 with 32 elements, index 32 would give 0x761C if the lane rule ran on without a
    // bound.
    for (uint32_t index : {a.elements, kAllBits}) {
      SCOPED_TRACE(std::string(a.name) + " index " + std::to_string(index));
      // Register 0 holds a nonzero word, so a result of 0 can come only from the empty mask and
      // not from the register's content.
      hold(0x0000, 0xC0FFEE11);
      EXPECT_EQ(a.get(c, index), 0u);
      EXPECT_EQ(log(), (std::vector<Access>{{'R', 0x0000, 0xC0FFEE11}}));
      if (!a.set) continue;
      file_.clearLog();
      // All ones is the harshest value here: with any mask bit left set, a clear bit under it
      // would change in the word written back.
      a.set(c, kAllBits, index);
      // The write repeats the word just read. It is expected on the bus even though it changes
      // nothing, so an accessor that returned early would fail.
      EXPECT_EQ(log(), (std::vector<Access>{{'R', 0x0000, 0xC0FFEE11},
                                            {'W', 0x0000, 0xC0FFEE11}}));
    }
  }
}

// Covers wrapping for whole-register views and the gap after the last bit for narrow ones. A
// 32-bit view has no index that reads 0 by rule, while a four-bit view gives 0 for indices 4 to 31
// and starts again at 32.
TEST_F(UpperBlockAccessor, OneBitViewsRepeatEveryThirtyTwoIndices) {
  // The last two columns are the lowest bit and the width. For 0x1F04 31:28, index 0xFFFFFFFF
  // selects bit (28 + 0xFFFFFFFF) mod 32 = 27, which is outside the field and so reads 0; for a
  // 31:0 view the same index selects bit 31. Neighbouring fields of 0x1F04 and 0x1F24 are listed
  // separately because index 4 of one would otherwise land on bit 0 of the next.
  const ViewCase views[] = {
      {"0x1030 31:0", macBitRead_1030_31_0_i, 0x1030, 0, 32},
      {"0x1F04 31:28", macBitRead_1F04_31_28_i, 0x1F04, 28, 4},
      {"0x1F04 27:24", macBitRead_1F04_27_24_i, 0x1F04, 24, 4},
      {"0x1F04 23:20", macBitRead_1F04_23_20_i, 0x1F04, 20, 4},
      {"0x1F04 19:16", macBitRead_1F04_19_16_i, 0x1F04, 16, 4},
      {"0x1F24 31:28", macBitRead_1F24_31_28_i, 0x1F24, 28, 4},
      {"0x1F24 27:24", macBitRead_1F24_27_24_i, 0x1F24, 24, 4},
      {"0x1F24 23:20", macBitRead_1F24_23_20_i, 0x1F24, 20, 4},
      {"0x1F24 19:16", macBitRead_1F24_19_16_i, 0x1F24, 16, 4},
      {"0x6900 31:0", macBitRead_6900_31_0_i, 0x6900, 0, 32},
      {"0x6F00 1:0", macBitRead_6F00_1_0_i, 0x6F00, 0, 2},
      {"0x6F20 1:0", macBitRead_6F20_1_0_i, 0x6F20, 0, 2},
      {"0x7B14 31:0", macBitRead_7B14_31_0_i, 0x7B14, 0, 32},
      {"0x7B18 31:0", macBitRead_7B18_31_0_i, 0x7B18, 0, 32},
      {"0x8900 31:0", macBitRead_8900_31_0_i, 0x8900, 0, 32},
      {"0x8904 31:0", macBitRead_8904_31_0_i, 0x8904, 0, 32},
      {"0x8F00 1:0", macBitRead_8F00_1_0_i, 0x8F00, 0, 2},
      {"0x8F20 1:0", macBitRead_8F20_1_0_i, 0x8F20, 0, 2},
  };
  expectViews(views);
}

// A field whose getter is a one-bit view still has a plain setter, which takes the field's whole
// value and no index. Full-width fields need no read, because no bit has to be kept; narrower ones
// must read first.
TEST_F(UpperBlockAccessor, ViewSettersWriteTheWholeField) {
  // For 0x1F24, 0x15 is cut to 5 and placed at bit 24, turning the A in 0xFAFFFFFF into 5, so all
  // four bits change at once. For 0x6F00, 6 is cut to 2 and the old bit 2 of 5 is kept: 4 | 2 = 6.
  const WriteCase cases[] = {
      {"0x1030 31:0: one write, no read", [](auto* c) { macBitWrite_1030_31_0(c, 0x600DCAFE); },
       0x1030, 0, {{'W', 0x1030, 0x600DCAFE}}},
      {"0x6900 31:0", [](auto* c) { macBitWrite_6900_31_0(c, 7); }, 0x6900, 0, {{'W', 0x6900, 7}}},
      {"0x7B14 31:0", [](auto* c) { macBitWrite_7B14_31_0(c, 8); }, 0x7B14, 0, {{'W', 0x7B14, 8}}},
      {"0x7B18 31:0", [](auto* c) { macBitWrite_7B18_31_0(c, 9); }, 0x7B18, 0, {{'W', 0x7B18, 9}}},
      {"0x8900 31:0", [](auto* c) { macBitWrite_8900_31_0(c, 10); }, 0x8900, 0,
       {{'W', 0x8900, 10}}},
      {"0x8904 31:0", [](auto* c) { macBitWrite_8904_31_0(c, 11); }, 0x8904, 0,
       {{'W', 0x8904, 11}}},
      {"0x1F24 27:24: all four bits in one read-modify-write",
       [](auto* c) { macBitWrite_1F24_27_24(c, 0x15); }, 0x1F24, 0xFAFFFFFF,
       {{'R', 0x1F24, 0xFAFFFFFF}, {'W', 0x1F24, 0xF5FFFFFF}}},
      {"0x6F00 1:0: mask 0x3, bit 2 as read", [](auto* c) { macBitWrite_6F00_1_0(c, 6); },
       0x6F00, 0x00000005, {{'R', 0x6F00, 0x00000005}, {'W', 0x6F00, 0x00000006}}},
      {"0x8F20 1:0: mask 0x3", [](auto* c) { macBitWrite_8F20_1_0(c, 0xFF); }, 0x8F20,
       0xFFFFFFFC, {{'R', 0x8F20, 0xFFFFFFFC}, {'W', 0x8F20, 0xFFFFFFFF}}},
  };
  expectWrites(cases);
}

// The whole-register pair of array BASE + STRIDE*i.
#define ARRAY(base, stride) \
  { "0x" #base, macRegWrite_##base##_i, macRegRead_##base##_i, 0x##base, stride }

// Index 1 proves the stride and index 0xFFFFFFFF proves that there is no bound check: for 0x5460
// with stride 0x20 they reach 0x5480 and 0x5440.
TEST_F(UpperBlockAccessor, RegisterArraysReachBasePlusStrideTimesIndex) {
  // Bases are written without 0x because the macro pastes the same digits into the accessor names
  // and behind a 0x for the number. The stride is a separate statement of what the accessor should
  // use: index 1 of 0x5110 is 0x5118, since 0x5114 belongs to the other array of the pair.
  const ArrayCase arrays[] = {
      // 0x5000-0x54FC: an interleaved pair of stride 0x8, one block of six
      // registers of stride 0x20.
      ARRAY(5110, 0x8), ARRAY(5114, 0x8), ARRAY(5250, 0x4), ARRAY(5290, 0x4),
      ARRAY(5300, 0x4), ARRAY(5380, 0x4), ARRAY(53B0, 0x4), ARRAY(53D0, 0x4),
      ARRAY(5400, 0x4), ARRAY(5420, 0x4), ARRAY(5460, 0x20), ARRAY(5464, 0x20),
      ARRAY(5468, 0x20), ARRAY(546C, 0x20), ARRAY(5470, 0x20), ARRAY(5474, 0x20),
      // 0x5500-0x5FFC: the registers under the packed array 0x55A0, groups of
      // stride 0x10 and 0x20.
      ARRAY(55A0, 0x4), ARRAY(55D0, 0x4), ARRAY(55E0, 0x4), ARRAY(5710, 0x10),
      ARRAY(5714, 0x10), ARRAY(5718, 0x10), ARRAY(5800, 0x4), ARRAY(5808, 0x4),
      ARRAY(5818, 0x4), ARRAY(5820, 0x4), ARRAY(5A40, 0x4), ARRAY(5B00, 0x20),
      ARRAY(5B04, 0x20), ARRAY(5B08, 0x20), ARRAY(5B0C, 0x20), ARRAY(5B10, 0x20),
      ARRAY(5B14, 0x20), ARRAY(5B18, 0x20), ARRAY(5B1C, 0x20),
      // 0x6000-0x6FE0: three of them under packed arrays.
      ARRAY(6010, 0x4), ARRAY(6030, 0x4), ARRAY(6040, 0x4), ARRAY(6050, 0x4),
      ARRAY(6100, 0x4),
      // 0x7000-0x77FC: a group of four of stride 0x10.
      ARRAY(7110, 0x4), ARRAY(7130, 0x4), ARRAY(7210, 0x4), ARRAY(7230, 0x4),
      ARRAY(7400, 0x10), ARRAY(7404, 0x10), ARRAY(7408, 0x10), ARRAY(740C, 0x10),
      ARRAY(7604, 0x4),
      // 0x7800-0x7C20: groups of strides 0x8, 0x10 and 0x40.
      ARRAY(7840, 0x4), ARRAY(7848, 0x4), ARRAY(7860, 0x4), ARRAY(7870, 0x8),
      ARRAY(7874, 0x8), ARRAY(7880, 0x10), ARRAY(7884, 0x10), ARRAY(7888, 0x10),
      ARRAY(788C, 0x10), ARRAY(78B0, 0x4), ARRAY(7910, 0x10), ARRAY(7914, 0x10),
      ARRAY(7918, 0x10), ARRAY(7C00, 0x40), ARRAY(7C04, 0x40), ARRAY(7C08, 0x40),
      ARRAY(7C0C, 0x40), ARRAY(7C10, 0x40), ARRAY(7C14, 0x40), ARRAY(7C18, 0x40),
      ARRAY(7C1C, 0x40), ARRAY(7C20, 0x40),
      // 0x8400-0x8FF8.
      ARRAY(8400, 0x4), ARRAY(8980, 0x4),
  };
  // Ties the table to a fixed number of rows, so a row lost or added by accident is noticed.
  // Change it together with the table.
  EXPECT_EQ(std::size(arrays), 73u);
  expectArrays(arrays);
}

#undef ARRAY

// States single results as literal numbers, so a mistake shared by the lane formula in the tests
// above and the accessors would still show up here.
TEST_F(UpperBlockAccessor, NamedGettersReadTheirBits) {
  // Register contents are chosen so that a wrong bit gives a wrong answer. With 0xFFFFFFFE, index
  // 32 of the 0x1030 view returns 0 only if it wraps to bit 0. Element 6 of 0x6030 lies in 0x6030
  // + 4 * 3 = 0x603C at shift 0, and 0xFFFFF876 cut to 13 bits is 0x1876, which drops the ones
  // above. 0x1F44 and 0x6F40 have plain getters that return the field's whole value, unlike the
  // one-bit views of 0x1F04 and 0x6F00.
  const ReadCase cases[] = {
      {"0x1030 view, index 0: bit 0", [](auto* c) { return macBitRead_1030_31_0_i(c, 0); },
       0x1030, 0x00000001, 1},
      {"0x1030 view, index 31: bit 31", [](auto* c) { return macBitRead_1030_31_0_i(c, 31); },
       0x1030, 0x80000000, 1},
      {"0x1030 view, index 32: bit 0 again",
       [](auto* c) { return macBitRead_1030_31_0_i(c, 32); }, 0x1030, 0xFFFFFFFE, 0},
      {"0x1030 view, index 33: bit 1", [](auto* c) { return macBitRead_1030_31_0_i(c, 33); },
       0x1030, 0x00000002, 1},
      {"0x1030 view, index 37: bit 5, as index 5",
       [](auto* c) { return macBitRead_1030_31_0_i(c, 37); }, 0x1030, 0x00000020, 1},
      {"0x1030 view, index 37: bit 5 clear",
       [](auto* c) { return macBitRead_1030_31_0_i(c, 37); }, 0x1030, 0xFFFFFFDF, 0},
      {"0x1F04 31:28 view, index 0: bit 28",
       [](auto* c) { return macBitRead_1F04_31_28_i(c, 0); }, 0x1F04, 0x10000000, 1},
      {"0x1F04 31:28 view, index 3: bit 31",
       [](auto* c) { return macBitRead_1F04_31_28_i(c, 3); }, 0x1F04, 0x80000000, 1},
      {"0x1F04 31:28 view, index 4: 0", [](auto* c) { return macBitRead_1F04_31_28_i(c, 4); },
       0x1F04, 0xFFFFFFFF, 0},
      {"0x1F04 31:28 view, index 32: bit 28",
       [](auto* c) { return macBitRead_1F04_31_28_i(c, 32); }, 0x1F04, 0x10000000, 1},
      {"0x1F04 31:28 view, index 0xFFFFFFFF: 0",
       [](auto* c) { return macBitRead_1F04_31_28_i(c, kAllBits); }, 0x1F04, 0xFFFFFFFF, 0},
      {"0x1F24 19:16 view, index 4: 0, not bit 20 of field 23:20",
       [](auto* c) { return macBitRead_1F24_19_16_i(c, 4); }, 0x1F24, 0x00100000, 0},
      {"0x1F44 31:28: the 4-bit value", [](auto* c) { return macBitRead_1F44_31_28(c); },
       0x1F44, 0xA0000000, 0xA},
      {"0x55A0 element 0: bits 1:0 of 0x55A0", [](auto* c) { return macBitRead_55A0_i(c, 0); },
       0x55A0, 0x00000002, 2},
      {"0x55A0 element 7: bits 29:28 of 0x55A0",
       [](auto* c) { return macBitRead_55A0_i(c, 7); }, 0x55A0, 0x10000000, 1},
      {"0x55A0 element 8: bits 1:0 of 0x55A4", [](auto* c) { return macBitRead_55A0_i(c, 8); },
       0x55A4, 0x00000003, 3},
      {"0x55A0 element 31: bits 29:28 of 0x55AC",
       [](auto* c) { return macBitRead_55A0_i(c, 31); }, 0x55AC, 0x20000000, 2},
      {"0x6010 bits 27:16, element 7: 0x602C",
       [](auto* c) { return macBitRead_6010_i_27_16(c, 7); }, 0x602C, 0xFABCDFFF, 0xABC},
      {"0x6010 bits 8:0, element 0: 0x6010", [](auto* c) { return macBitRead_6010_i_8_0(c, 0); },
       0x6010, 0xFFFFF123, 0x123},
      {"0x6030 element 1: bits 28:16 of 0x6030", [](auto* c) { return macBitRead_6030_i(c, 1); },
       0x6030, 0xF5432FFF, 0x1543},
      {"0x6030 element 6: bits 12:0 of 0x603C", [](auto* c) { return macBitRead_6030_i(c, 6); },
       0x603C, 0xFFFFF876, 0x1876},
      {"0x6F00 view holding 3, index 0", [](auto* c) { return macBitRead_6F00_1_0_i(c, 0); },
       0x6F00, 0x00000003, 1},
      {"0x6F00 view holding 3, index 1", [](auto* c) { return macBitRead_6F00_1_0_i(c, 1); },
       0x6F00, 0x00000003, 1},
      {"0x6F00 view, index 2: 0 although bit 2 is set",
       [](auto* c) { return macBitRead_6F00_1_0_i(c, 2); }, 0x6F00, 0x00000004, 0},
      {"0x6F40 1:0 holding 3: 3", [](auto* c) { return macBitRead_6F40_1_0(c); }, 0x6F40,
       0x00000003, 3},
      {"0x7614 element 15: bits 31:30 of 0x7614",
       [](auto* c) { return macBitRead_7614_i(c, 15); }, 0x7614, 0x80000000, 2},
      {"0x7614 element 16: bits 1:0 of 0x7618",
       [](auto* c) { return macBitRead_7614_i(c, 16); }, 0x7618, 0x00000001, 1},
      {"0x7C04 array, index 1: 0x7C44", [](auto* c) { return macRegRead_7C04_i(c, 1); }, 0x7C44,
       0x0BADCAFE, 0x0BADCAFE},
      {"0x8F20 view, index 1: bit 1", [](auto* c) { return macBitRead_8F20_1_0_i(c, 1); },
       0x8F20, 0x00000002, 1},
      {"0x8F20 view, index 33: bit 1", [](auto* c) { return macBitRead_8F20_1_0_i(c, 33); },
       0x8F20, 0x00000002, 1},
      {"0x8904 view, index 31: bit 31", [](auto* c) { return macBitRead_8904_31_0_i(c, 31); },
       0x8904, 0x80000000, 1},
      {"0x8904 view, index 32: bit 0", [](auto* c) { return macBitRead_8904_31_0_i(c, 32); },
       0x8904, 0x00000001, 1},
  };
  expectReads(cases);
}

// Checks the whole stretch between the end of the two-bit field and the point where the view
// repeats, rather than samples of it.
TEST_F(UpperBlockAccessor, TheViewOf8F20GivesNothingBeyondItsFieldButStillReads) {
  // Index 2 is the first outside bits 1:0. The loop must stop before 32, which wraps to bit 0 and
  // would return 1 here.
  for (uint32_t i = 2; i < 32; ++i) {
    SCOPED_TRACE(i);
    // With every bit set, a 0 can come only from the mask: index 2 selects bit 2, and (1 << 2) &
    // 0x3 is 0.
    hold(0x8F20, kAllBits);
    EXPECT_EQ(macBitRead_8F20_1_0_i(c, i), 0u);
    // An empty mask does not skip the bus access; the register is still read once.
    EXPECT_EQ(log(), (std::vector<Access>{{'R', 0x8F20, kAllBits}}));
  }
}

// Uses literal old and new words to show which bits survive a write. Field setters log a read and
// then a write, while whole-register setters log a write alone, even where packed elements lie in
// the same register.
TEST_F(UpperBlockAccessor, NamedSettersWriteOnlyTheirBits) {
  // The old words carry bits both inside and outside the field. Element 7 of 0x54C0 with 0xD keeps
  // the two low bits, 1, at shift 28: bit 29 of 0xA0000000 is cleared, bit 31 stays, and the
  // result is 0x90000000. Element 20 of 0x7614 falls in lane 4 of the second register, so 2 lands
  // at shift 8 of 0x7618 as 0x200. For 0x7C00 31:7, value 1 becomes 0x80 beside the kept 0x7F,
  // giving 0xFF.
  const WriteCase cases[] = {
      {"0x1010 30:0: read first, bit 31 as read",
       [](auto* c) { macBitWrite_1010_30_0(c, 0x12345678); }, 0x1010, 0x80000000,
       {{'R', 0x1010, 0x80000000}, {'W', 0x1010, 0x92345678}}},
      {"0x1010 30:0 with all ones: bit 31 clear as read",
       [](auto* c) { macBitWrite_1010_30_0(c, kAllBits); }, 0x1010, 0,
       {{'R', 0x1010, 0}, {'W', 0x1010, 0x7FFFFFFF}}},
      {"0x54C0 element 7 with 0xD: bits 29:28 = 1, bit 31 and the rest as read",
       [](auto* c) { macBitWrite_54C0_i(c, 0xD, 7); }, 0x54C0, 0xA0000000,
       {{'R', 0x54C0, 0xA0000000}, {'W', 0x54C0, 0x90000000}}},
      {"0x55A0 element 5 with 6: 2 in bits 21:20",
       [](auto* c) { macBitWrite_55A0_i(c, 6, 5); }, 0x55A0, 0x00F00000,
       {{'R', 0x55A0, 0x00F00000}, {'W', 0x55A0, 0x00E00000}}},
      {"0x55A0 element 5 with 3: bits 23:22 and 3:2 as read",
       [](auto* c) { macBitWrite_55A0_i(c, 3, 5); }, 0x55A0, 0x00C0000C,
       {{'R', 0x55A0, 0x00C0000C}, {'W', 0x55A0, 0x00F0000C}}},
      {"0x6010 bits 27:16, element 2: bits 8:0 of 0x6018 as read",
       [](auto* c) { macBitWrite_6010_i_27_16(c, 0xABC, 2); }, 0x6018, 0x000001FF,
       {{'R', 0x6018, 0x000001FF}, {'W', 0x6018, 0x0ABC01FF}}},
      {"0x6010 bits 8:0, element 2: bits 27:16 of 0x6018 as read",
       [](auto* c) { macBitWrite_6010_i_8_0(c, 0, 2); }, 0x6018, 0x0FFF01FF,
       {{'R', 0x6018, 0x0FFF01FF}, {'W', 0x6018, 0x0FFF0000}}},
      {"0x6060 element 3 with 7: bits 7:6 = 3", [](auto* c) { macBitWrite_6060_i(c, 7, 3); },
       0x6060, 0, {{'R', 0x6060, 0}, {'W', 0x6060, 0x000000C0}}},
      {"0x7614 element 20 with 2: bit 9 set, bit 8 clear in 0x7618",
       [](auto* c) { macBitWrite_7614_i(c, 2, 20); }, 0x7618, 0x00000100,
       {{'R', 0x7618, 0x00000100}, {'W', 0x7618, 0x00000200}}},
      {"0x7404 31:16, element 0: read-only 15:0 as read",
       [](auto* c) { macBitWrite_7404_i_31_16(c, 0x1234, 0); }, 0x7404, 0xFFFFBEEF,
       {{'R', 0x7404, 0xFFFFBEEF}, {'W', 0x7404, 0x1234BEEF}}},
      {"0x7C00 31:7, element 0, value 1: bit 7 set, 31:8 clear, 6:0 as read",
       [](auto* c) { macBitWrite_7C00_i_31_7(c, 1, 0); }, 0x7C00, 0xFFFFFF7F,
       {{'R', 0x7C00, 0xFFFFFF7F}, {'W', 0x7C00, 0x000000FF}}},
      {"0x54C4, single register under a packed array",
       [](auto* c) { macRegWrite_54C4(c, 0x77777777); }, 0x54C4, 0,
       {{'W', 0x54C4, 0x77777777}}},
      {"0x6060, single register under a packed array",
       [](auto* c) { macRegWrite_6060(c, 0xFFFF); }, 0x6060, 0, {{'W', 0x6060, 0xFFFF}}},
      {"0x7614, single register", [](auto* c) { macRegWrite_7614(c, 1); }, 0x7614, 0,
       {{'W', 0x7614, 1}}},
      {"0x7618, single register", [](auto* c) { macRegWrite_7618(c, 2); }, 0x7618, 0,
       {{'W', 0x7618, 2}}},
      {"0x1414, whose only field is read-only: written whole",
       [](auto* c) { macRegWrite_1414(c, 0x1414); }, 0x1414, 0, {{'W', 0x1414, 0x1414}}},
      {"0x7830, whole register only", [](auto* c) { macRegWrite_7830(c, 0x30); }, 0x7830, 0,
       {{'W', 0x7830, 0x30}}},
  };
  // The old word matters only to the cases that read first; a whole-register write gives the same
  // log whatever the register held.
  expectWrites(cases);
}

// Arrays that share a stride but start four bytes apart form one repeating block of registers.
// Using the same index in all of them must give consecutive addresses, which fails if one array of
// a group has a different stride.
TEST_F(UpperBlockAccessor, IndexIOfAnInterleavedGroupReachesAdjacentRegisters) {
  struct Group {
    const char* name;
    // Kept in address order without gaps, because the loop below takes the position in this list
    // as the word offset within the element.
    std::vector<uint32_t (*)(MacRegisterContext*, uint32_t)> getters;
    uint32_t elementBase;  // the first register of element 5
  };
  // Index 5 of the first pair gives 0x5110 + 0x28 = 0x5138 and 0x513C. In the last group the
  // element starts at 0x7C00 + 0x140 = 0x7D40 and its ninth register is 0x7D60, with the rest of
  // the 0x40 stride left unused by these getters.
  const Group groups[] = {
      {"0x5110/0x5114", {macRegRead_5110_i, macRegRead_5114_i}, 0x5110 + 5 * 0x8},
      {"0x5460-0x5474",
       {macRegRead_5460_i, macRegRead_5464_i, macRegRead_5468_i, macRegRead_546C_i,
        macRegRead_5470_i, macRegRead_5474_i},
       0x5460 + 5 * 0x20},
      {"0x5710-0x5718", {macRegRead_5710_i, macRegRead_5714_i, macRegRead_5718_i},
       0x5710 + 5 * 0x10},
      {"0x5B00-0x5B1C",
       {macRegRead_5B00_i, macRegRead_5B04_i, macRegRead_5B08_i, macRegRead_5B0C_i,
        macRegRead_5B10_i, macRegRead_5B14_i, macRegRead_5B18_i, macRegRead_5B1C_i},
       0x5B00 + 5 * 0x20},
      {"0x7400-0x740C", {macRegRead_7400_i, macRegRead_7404_i, macRegRead_7408_i,
                         macRegRead_740C_i},
       0x7400 + 5 * 0x10},
      {"0x7870/0x7874", {macRegRead_7870_i, macRegRead_7874_i}, 0x7870 + 5 * 0x8},
      {"0x7880-0x788C", {macRegRead_7880_i, macRegRead_7884_i, macRegRead_7888_i,
                         macRegRead_788C_i},
       0x7880 + 5 * 0x10},
      {"0x7910-0x7918", {macRegRead_7910_i, macRegRead_7914_i, macRegRead_7918_i},
       0x7910 + 5 * 0x10},
      {"0x7C00-0x7C20",
       {macRegRead_7C00_i, macRegRead_7C04_i, macRegRead_7C08_i, macRegRead_7C0C_i,
        macRegRead_7C10_i, macRegRead_7C14_i, macRegRead_7C18_i, macRegRead_7C1C_i,
        macRegRead_7C20_i},
       0x7C00 + 5 * 0x40},
  };
  for (const Group& g : groups) {
    SCOPED_TRACE(g.name);
    // Cleared once for the group, as no hold is used here, so the log gathers the reads of all its
    // getters in order.
    file_.clearLog();
    std::vector<Access> expected;
    for (size_t k = 0; k < g.getters.size(); ++k) {
      const uint32_t reg = g.elementBase + 4 * static_cast<uint32_t>(k);
      // Compares with whatever the simulated register holds after the reset in SetUp. The address
      // itself is proved by the log, so the check does not depend on neighbouring registers
      // holding different values.
      EXPECT_EQ(g.getters[k](c, 5), file_.peek(reg));
      // Relies on peek leaving no trace in the log, since only the getters' reads are expected
      // there.
      expected.push_back({'R', reg, file_.peek(reg)});
    }
    // One comparison for the whole group checks the count, the addresses and the order of the
    // reads.
    EXPECT_EQ(log(), expected);
  }
}

// An array accessor has no upper bound, so a large enough index reaches registers that also have
// accessors of their own. Adding a limit would break this behaviour.
TEST_F(UpperBlockAccessor, ArraysRunPastTheNextRowOfTheMap) {
  hold(0x7848, 0x48484848);
  // 0x7840 + 4 * 2 is 0x7848, the base of another array in the table above.
  EXPECT_EQ(macRegRead_7840_i(c, 2), 0x48484848u) << "element 2 of 0x7840 is 0x7848";
  // Also clears the read of 0x7848 from the log, so the last check sees only the field getter's
  // read.
  hold(0x78B8, 0xB8B8B8B8);
  // An indexed field follows the same address rule as the whole register, 0x78B0 + 4 * 2, and then
  // masks: the low four bits of 0xB8B8B8B8 are 8.
  EXPECT_EQ(macBitRead_78B0_i_3_0(c, 2), 0x8u) << "element 2 of 0x78B0 is 0x78B8";
  EXPECT_EQ(log(), (std::vector<Access>{{'R', 0x78B8, 0xB8B8B8B8}}));
}

}  // namespace
}  // namespace regfields::test

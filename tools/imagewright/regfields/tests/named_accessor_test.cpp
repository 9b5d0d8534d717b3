// Named accessors against the register file: the index rules, the window
// accessors and the cases where two accessors reach one register.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "accessor_fixture.h"
#include "regfields_accessors.h"

namespace regfields::test {
namespace {

using NamedAccessor = AccessorTest;

// In the 0x2100 family an entry getter halves the index to find the register and uses the
// remainder to pick the bits: entry 31 is in 0x2100 + 4 * 15 = 0x213C, with odd entries in bits
// 20:16 and even ones in 28:24. An index outside the family still costs a read, of register
// 0x0000, and gives 0. Array getters follow another rule, base + 4 * index even for -1. One-bit
// getters take bit (low + index) modulo 32 and give 0 when that bit lies outside the field.
TEST_F(NamedAccessor, IndexedGettersReadWhereTheirRulesSay) {
  // Each row gives the call, a register, the value held there and the expected result. Rows whose
  // index falls outside the family or field hold 0xFFFFFFFF, so their 0 comes from the index rule
  // and not from bits that happen to be clear.
  const ReadCase cases[] = {
      {"family 2 of 0x2100, index 31: bits 20:16 of 0x213C",
       [](auto* c) { return macReg2100EntryBits28To24Get(c, 31); }, 0x213C, 0x1A150000, 0x15},
      {"family 2 of 0x2100, index 30: bits 28:24 of 0x213C",
       [](auto* c) { return macReg2100EntryBits28To24Get(c, 30); }, 0x213C, 0x1A150000, 0x1A},
      {"family 2 of 0x2100, index 32: nothing, register 0x0000",
       [](auto* c) { return macReg2100EntryBits28To24Get(c, 32); }, 0x0000, 0xFFFFFFFF, 0},
      {"family 2 of 0x218C, index 2: bits 12:8",
       [](auto* c) { return macReg218CEntryBits28To24Get(c, 2); }, 0x218C, 0x00001300, 0x13},
      {"family 9:8 of 0x3250, index -1: nothing, register 0x0000",
       [](auto* c) { return macReg3250EntryBits9To8Get(c, -1); }, 0x0000, 0xFFFFFFFF, 0},
      {"array 0x2180, index 3: 0x218C",
       [](auto* c) { return macReg2180ArrayGet(c, 3); }, 0x218C, 0xCAFEF00D, 0xCAFEF00D},
      {"array 0x2800, index 2: 0x2808",
       [](auto* c) { return macReg2800ArrayGet(c, 2); }, 0x2808, 0x12345678, 0x12345678},
      {"array 0x2100, index -1: base - 4",
       [](auto* c) { return macReg2100ArrayGet(c, -1); }, 0x20FC, 0x0BADBEEF, 0x0BADBEEF},
      {"field 27:25 of array 0x2800, index 1",
       [](auto* c) { return macReg2800ArrayBits27To25Get(c, 1); }, 0x2804, 0x0C000000, 6},
      {"per-bit 11:10 of 0x21A0, index 0: bit 10",
       [](auto* c) { return macReg21A0Bits11To10GetBit(c, 0); }, 0x21A0, 0x00000400, 1},
      {"per-bit 11:10 of 0x21A0, index 1: bit 11",
       [](auto* c) { return macReg21A0Bits11To10GetBit(c, 1); }, 0x21A0, 0x00000400, 0},
      {"per-bit 11:10 of 0x21A0, index 2: beyond the field",
       [](auto* c) { return macReg21A0Bits11To10GetBit(c, 2); }, 0x21A0, 0xFFFFFFFF, 0},
      {"per-bit 31:0 of 0x21A4, index 31: bit 31",
       [](auto* c) { return macReg21A4Bits31To0GetBit(c, 31); }, 0x21A4, 0x80000000, 1},
      {"per-bit 31:0 of 0x21A4, index 32: bit 0 again",
       [](auto* c) { return macReg21A4Bits31To0GetBit(c, 32); }, 0x21A4, 0x00000001, 1},
      {"per-bit 31:0 of 0x21A8, index -1: bit 31",
       [](auto* c) { return macReg21A8Bits31To0GetBit(c, -1); }, 0x21A8, 0x80000000, 1},
      {"per-bit 3:0 of 0x21A0, index -1: bit 31, outside the field",
       [](auto* c) { return macReg21A0Bits3To0GetBit(c, -1); }, 0x21A0, 0xFFFFFFFF, 0},
      {"per-bit 11:8 of 0x434C, index 3: bit 11",
       [](auto* c) { return macReg434CBits11To8GetBit(c, 3); }, 0x434C, 0x00000800, 1},
      {"per-bit 7:4 of 0x4440, index 2: bit 6",
       [](auto* c) { return macReg4440Bits7To4GetBit(c, 2); }, 0x4440, 0x00000040, 1},
      {"per-bit 7:4 of 0x4444, index 28: bit 0, outside the field",
       [](auto* c) { return macReg4444Bits7To4GetBit(c, 28); }, 0x4444, 0xFFFFFFFF, 0},
      {"bits 31:16 of 0x3004: the upper half shifted down",
       [](auto* c) { return macReg3004Bits31To16Get(c); }, 0x3004, 0xBEEF1234, 0xBEEF},
  };
  expectReads(cases);
}

// Setters take the value before the index. A field setter reads the register, replaces its own
// bits and writes the result back, so the log shows an R and then a W with the other bits as read.
// Surplus high bits of the value are dropped: 0xFF into bits 6:4 turns 0x7000 into 0x7070. An
// entry index out of range changes no bits, yet register 0x0000 is still read and written.
TEST_F(NamedAccessor, SettersWriteOnlyTheirBits) {
  // Each row gives the call, the register, its value beforehand and the accesses expected, in
  // order. Rows with a lone W are for setters that replace all 32 bits and so need no earlier
  // value.
  const WriteCase cases[] = {
      {"family 1 of 0x2100, index 3: bit 23 of 0x2104",
       [](auto* c) { macReg2100EntryBit31Set(c, 1, 3); }, 0x2104, 0x80000000,
       {{'R', 0x2104, 0x80000000}, {'W', 0x2104, 0x80800000}}},
      {"family 1 of 0x2100, index 5: bit 23 of 0x2108 (entry i in 0x2100 + 4 * (i div 2))",
       [](auto* c) { macReg2100EntryBit31Set(c, 1, 5); }, 0x2108, 0x80000000,
       {{'R', 0x2108, 0x80000000}, {'W', 0x2108, 0x80800000}}},
      {"family 14:12 of 0x324C, index 1: bits 6:4",
       [](auto* c) { macReg324CEntryBits14To12Set(c, 0xFF, 1); }, 0x324C, 0x00007000,
       {{'R', 0x324C, 0x00007000}, {'W', 0x324C, 0x00007070}}},
      {"family 14:12 of 0x324C, index 2: register 0x0000 written back as read",
       [](auto* c) { macReg324CEntryBits14To12Set(c, 7, 2); }, 0x0000, 0x0000C000,
       {{'R', 0x0000, 0x0000C000}, {'W', 0x0000, 0x0000C000}}},
      {"family 4 of 0x2188, index -1: register 0x0000 written back as read",
       [](auto* c) { macReg2188EntryBits12To8Set(c, 0x1F, -1); }, 0x0000, 0x12345678,
       {{'R', 0x0000, 0x12345678}, {'W', 0x0000, 0x12345678}}},
      {"bit 31 of array 0x2800, index -1: base - 4",
       [](auto* c) { macReg2800ArrayBit31Set(c, 1, -1); }, 0x27FC, 0x00000001,
       {{'R', 0x27FC, 0x00000001}, {'W', 0x27FC, 0x80000001}}},
      {"3-bit field with all ones: exactly its three bits",
       [](auto* c) { macReg3290Bits2To0Set(c, 0xFFFFFFFF); }, 0x3290, 0xF0F0F0F0,
       {{'R', 0x3290, 0xF0F0F0F0}, {'W', 0x3290, 0xF0F0F0F7}}},
      {"bits 25:0 of 0x402C with all ones: bits 31:26 as read",
       [](auto* c) { macReg402CBits25To0Set(c, 0xFFFFFFFF); }, 0x402C, 0xA8000000,
       {{'R', 0x402C, 0xA8000000}, {'W', 0x402C, 0xABFFFFFF}}},
      {"bits 7:0 of 0x4400 with 0x105: only 0x05 into bits 7:0",
       [](auto* c) { macReg4400Bits7To0Set(c, 0x105); }, 0x4400, 0x00000300,
       {{'R', 0x4400, 0x00000300}, {'W', 0x4400, 0x00000305}}},
      {"full-width field of 0x3294: one write, no read",
       [](auto* c) { macReg3294Bits31To0Set(c, 0x600DF00D); }, 0x3294, 0,
       {{'W', 0x3294, 0x600DF00D}}},
      {"register 0x3294: the same single write",
       [](auto* c) { macReg3294Set(c, 0x600DF00D); }, 0x3294, 0, {{'W', 0x3294, 0x600DF00D}}},
      {"register 0x405C, whose fields are all read-only",
       [](auto* c) { macReg405CSet(c, 0x11); }, 0x405C, 0, {{'W', 0x405C, 0x11}}},
      {"per-bit field 11:8 of 0x434C: its setter writes all four bits",
       [](auto* c) { macReg434CBits11To8Set(c, 0xA); }, 0x434C, 0x00000500,
       {{'R', 0x434C, 0x00000500}, {'W', 0x434C, 0x00000A00}}},
      {"fieldless register 0x4338", [](auto* c) { macReg4338Set(c, 7); }, 0x4338, 0,
       {{'W', 0x4338, 7}}},
  };
  expectWrites(cases);
}

TEST_F(NamedAccessor, WindowAccessors) {
  // Busy is bit 12 alone: 0x0FFF has all the lower bits set and still reads as idle, and 0x1200
  // turns idle once bit 12 is gone, as 0x0200.
  for (auto [status, busy] : {std::pair{0x1000u, 1u}, {0x0FFFu, 0u}, {0x1200u, 1u}, {0x0200u, 0u}}) {
    hold(0x4400, status);
    EXPECT_EQ(indirectWindowBusyGet(c), busy) << std::hex << status;
    // The whole log is compared, so one poll must cost exactly one read and no write.
    EXPECT_EQ(log(), (std::vector<Access>{{'R', 0x4400, status}}));
  }
  // Without a context the getter gives all ones rather than 0 or 1, so a caller that tests for
  // non-zero sees the window as busy.
  EXPECT_EQ(indirectWindowBusyGet(nullptr), 0xFFFFFFFFu);

  // The last status read is still in the log and would otherwise stand before the two writes.
  file_.clearLog();
  indirectWindowCommandSet(c, 0x205);
  indirectWindowWriteDataSet(c, 0xDEADBEEF);
  EXPECT_EQ(log(), (std::vector<Access>{{'W', 0x4400, 0x205}, {'W', 0x4404, 0xDEADBEEF}}));

  // The register file just stores what it is given, so the window names can be checked against the
  // plain register names: 0x4404 and 0x4400 must still hold the data and command written above.
  hold(0x4408, 0x0D15EA5E);
  EXPECT_EQ(indirectWindowReadDataGet(c), 0x0D15EA5Eu);
  EXPECT_EQ(macReg4408Get(c), 0x0D15EA5Eu);
  EXPECT_EQ(macReg4404Bits31To0Get(c), 0xDEADBEEFu);
  EXPECT_EQ(macReg4400Get(c), 0x205u);
}

}  // namespace
}  // namespace regfields::test

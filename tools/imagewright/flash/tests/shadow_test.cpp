// The register shadow and taking and returning control, seen as the plug-in
// calls they make.
#include <gtest/gtest.h>

#include "test_bus.h"
#include "zq_flash.h"

namespace {

using flashtest::Access;

// The shadow lives for the process: each test uses its own port.
struct ShadowTest : testing::Test {
  // Must be declared before use, which is constructed with it and destroyed before it.
  flashtest::RecordingBus bus;
  flashtest::UseBus use{bus};
};

// 0x12 shifted up by 16 and joined with 0x3456 gives 0x00123456. The latch is not consumed by that
// write, so the following 1 goes out as 0x00120001.
TEST_F(ShadowTest, UpperHalfIsLatchedAndGoesOutWithTheLowerHalf) {
  flashRegWrite(1, 0x4000108, 0x12);
  EXPECT_TRUE(bus.log.empty());
  flashRegWrite(1, 0x0108, 0x3456);
  flashRegWrite(1, 0x0108, 1);  // no new upper half: the latched one again
  const std::vector<Access> want = {{true, 1, 0x0108, 0x00123456}, {true, 1, 0x0108, 0x00120001}};
  EXPECT_EQ(bus.log, want);
}

// The latch remembers which register it was written for. An address write in between therefore
// goes out plain as 0x7 and leaves 0xBBAA waiting for the data register.
TEST_F(ShadowTest, DataUpperHalfLatchesSeparately) {
  flashRegWrite(2, 0x400010C, 0xBBAA);
  flashRegWrite(2, 0x0108, 0x7);  // the data latch does not reach the address
  flashRegWrite(2, 0x010C, 0x2211);
  const std::vector<Access> want = {{true, 2, 0x0108, 0x7}, {true, 2, 0x010C, 0xBBAA2211}};
  EXPECT_EQ(bus.log, want);
}

// The recorded value serves an upper-half read only directly after the lower-half read. That
// upper-half read then becomes the last read itself, so repeating it costs a bus access.
TEST_F(ShadowTest, UpperHalfReadComesFromTheLowerHalfRead) {
  bus.respond(0x010C, 0xA1B2C3D4);
  EXPECT_EQ(flashRegRead(3, 0x010C) & 0xFFFF, 0xC3D4u);
  EXPECT_EQ(flashRegRead(3, 0x400010C) >> 16, 0xA1B2u);
  EXPECT_EQ(bus.log.size(), 1u);
  // A second upper-half read in a row goes to the hardware, bit 26 cleared.
  flashRegRead(3, 0x400010C);
  ASSERT_EQ(bus.log.size(), 2u);
  EXPECT_EQ(bus.log[1], (Access{false, 3, 0x010C, 0xA1B2C3D4}));
}

// Only the address and data registers have a latched upper half; for others bit 26 is dropped and
// the access goes out at once.
TEST_F(ShadowTest, OtherRegistersWithBit26ReachTheHardwareWithoutIt) {
  flashRegWrite(4, 0x4000530, 5);
  flashRegRead(4, 0x4000104);
  const std::vector<Access> want = {{true, 4, 0x0530, 5}, {false, 4, 0x0104, 0}};
  EXPECT_EQ(bus.log, want);
}

TEST_F(ShadowTest, PortsFrom128AreNotReached) {
  EXPECT_EQ(flashRegRead(128, 0x0100), 0xFFFFFFFFu);
  flashRegWrite(200, 0x0100, 1);
  EXPECT_TRUE(bus.log.empty());
  // Kind 5 is served, so the engine does poll, but each read is answered with all ones before it
  // reaches the bus.
  const ZQ_PortHandle far{5, 128};
  EXPECT_EQ(waitInterfaceReady(&far), ZQ_FLASH_INTERFACE_TIMEOUT);  // reads as busy
}

// Keeps the order of the writes, so sequences on one register can be compared without the accesses
// around them.
std::vector<Access> writesTo(const std::vector<Access> &log, uint32_t reg) {
  std::vector<Access> out;
  for (const Access &a : log)
    if (a.write && a.reg == reg) out.push_back(a);
  return out;
}

// Compares the whole log, so the order counts as well: four saving reads, the halt, the scratch
// writes, then the clock. Kind 6 has no control write and no reset pulse.
TEST_F(ShadowTest, TakeControlKind6) {
  const ZQ_PortHandle t{6, 10};
  bus.regs = {{0x0404, 0x7}, {0x0530, 0x403}, {0x0534, 0x1FF}, {0x0100, 0x8005}};
  uint16_t s0100 = 0, s0530 = 0, s0534 = 0, s0404 = 0;
  ZQ_TakeControlOfFLASH(&t, &s0100, &s0530, &s0534, &s0404, 1, 16);
  EXPECT_EQ(s0404, 0x7);
  EXPECT_EQ(s0530, 0x403);
  EXPECT_EQ(s0534, 0x1FF);
  EXPECT_EQ(s0100, 0x8005);

  std::vector<Access> want = {{false, 10, 0x0404, 7},
                              {false, 10, 0x0530, 0x403},
                              {false, 10, 0x0534, 0x1FF},
                              {false, 10, 0x0100, 0x8005},
                              {true, 10, 0x0404, 1}};
  for (int i = 0; i < 64; ++i) want.push_back({true, 10, 0x0300, 0});
  want.push_back({true, 10, 0x0534, 0x10});
  EXPECT_EQ(bus.log, want);

  // Cleared so that the comparison below sees only the writes that return control.
  bus.log.clear();
  ZQ_ReturnControlOfFLASH(&t, &s0100, &s0530, &s0534, &s0404);
  const std::vector<Access> back = {{true, 10, 0x0100, 0x8005},
                                    {true, 10, 0x0534, 0x1FF},
                                    {true, 10, 0x0530, 0x403},
                                    {true, 10, 0x0404, 7}};
  EXPECT_EQ(bus.log, back);
}

TEST_F(ShadowTest, TakeControlKind5PulsesTheProcessorReset) {
  const ZQ_PortHandle t{5, 11};
  // Starts with bit 15 set and bit 14 clear, so that every step of the sequence changes a bit;
  // setBit() writes nothing when the bit already has the wanted value. The final 0x0001 shows that
  // bit 15 stays cleared.
  bus.regs = {{0x0000, 0x8001}};
  uint16_t s[4];
  ZQ_TakeControlOfFLASH(&t, &s[0], &s[1], &s[2], &s[3], 1, 16);
  ASSERT_FALSE(bus.log.empty());
  EXPECT_EQ(bus.log.front(), (Access{true, 11, 0x0538, 2}));
  // Bit 14 held, bit 15 cleared, set, cleared, bit 14 released.
  const std::vector<Access> pulse = {{true, 11, 0x0000, 0xC001},
                                     {true, 11, 0x0000, 0x4001},
                                     {true, 11, 0x0000, 0xC001},
                                     {true, 11, 0x0000, 0x4001},
                                     {true, 11, 0x0000, 0x0001}};
  EXPECT_EQ(writesTo(bus.log, 0x0000), pulse);
  EXPECT_EQ(writesTo(bus.log, 0x0300).size(), 64u);
  // Divider 16 is 0x10, and kind 5 adds bit 8, which gives 0x110.
  EXPECT_EQ(writesTo(bus.log, 0x0534), (std::vector<Access>{{true, 11, 0x0534, 0x110}}));
}

TEST_F(ShadowTest, TakeControlWithoutHaltLeavesTheProcessorAlone) {
  const ZQ_PortHandle t{5, 12};
  uint16_t s[4];
  ZQ_TakeControlOfFLASH(&t, &s[0], &s[1], &s[2], &s[3], 0, 0x1234);
  for (const Access &a : bus.log) {
    // Register 0x0404 is still read in order to save it, so only writes to it are ruled out. The
    // scratch and reset registers must see no access of either sort.
    if (a.write) {
      EXPECT_NE(a.reg, 0x0404u) << flashtest::describe(a);
    }
    EXPECT_NE(a.reg, 0x0300u);
    EXPECT_NE(a.reg, 0x0000u);
  }
  // Only the low 8 bits of 0x1234 are kept, and with bit 8 added they make 0x134.
  EXPECT_EQ(writesTo(bus.log, 0x0534), (std::vector<Access>{{true, 12, 0x0534, 0x134}}));
}

TEST_F(ShadowTest, ResetBypassesTheShadow) {
  const ZQ_PortHandle t{5, 13};
  // Uses the handle's own port, since latches are kept per port and one on another port would
  // prove nothing.
  flashRegWrite(13, 0x4000108, 0x55);  // a latched half must not leak into the reset
  resetFlashInterface(&t);
  const std::vector<Access> want = {
      {true, 13, 0x0438, 0x3FFFF}, {true, 13, 0x053C, 0x10}, {true, 13, 0x053C, 0}};
  EXPECT_EQ(bus.log, want);
}

TEST_F(ShadowTest, OtherKindsTouchNothing) {
  // Every kind here is one that MacBackend::serves() refuses, so the engine must answer without
  // the bus.
  for (uint32_t kind : {0u, 1u, 2u, 3u, 4u, 7u}) {
    const ZQ_PortHandle t{kind, 14};
    EXPECT_EQ(waitInterfaceReady(&t), ZQ_FLASH_INTERFACE_READY);
    uint16_t s[4] = {9, 9, 9, 9};
    ZQ_TakeControlOfFLASH(&t, &s[0], &s[1], &s[2], &s[3], 1, 16);
    // Starting from 1 shows that the zeros below were really written and not just left over.
    uint16_t w1 = 1, w2 = 1;
    ZQ_API_SetupFlashCommandWords(&t, 0x9F, 0, 0, 0, 0, 4, &w1, &w2);
    EXPECT_EQ(w1, 0);
    EXPECT_EQ(w2, 0);
  }
  EXPECT_TRUE(bus.log.empty());
}

TEST_F(ShadowTest, CommandWords) {
  const ZQ_PortHandle t{5, 15};
  uint16_t w1 = 0, w2 = 0;
  ZQ_API_SetupFlashCommandWords(&t, 0x5A, 0, 0, 3, 1, 4, &w1, &w2);
  EXPECT_EQ(w1, 0x805A);
  // The address count sits in the low bits, the dummy count from bit 4 and the data count from bit
  // 8: 3 + 0x10 + 0x400 = 0x0413.
  EXPECT_EQ(w2, 0x0413);
  ZQ_API_SetupFlashCommandWords(&t, 0x102, 1, 1, 7, 9, 12, &w1, &w2);  // fields are masked
  EXPECT_EQ(w1, 0xC402);
  // Address count 7 is cut to 3, dummy count 9 to 1 and data count 12 to 4. In the first word
  // opcode 0x102 keeps only 0x02, and hold and write together add 0x4400.
  EXPECT_EQ(w2, (3 | 1 << 4 | 4 << 8));
}

}  // namespace

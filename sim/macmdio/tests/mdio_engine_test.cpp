// The MDIO master model on its own: raw frames reach the simulated PHY, the
// start and busy bits, and the semaphore's three behaviours.
#include <gtest/gtest.h>

#include "macmdio/mdio_engine.h"

namespace {

using macsim::MdioEngine;

struct Fixture : ::testing::Test {
  simphy::Bus bus;
  MdioEngine engine{bus};
  void SetUp() override {
    bus.add(2).poke(0x1E, 0x20, 0xABCD);
    engine.write32(MdioEngine::kControl, 0);  // software drives the master
  }
  void frame(uint32_t op, uint32_t phy, uint32_t mmd) {
    engine.write32(MdioEngine::kCommand, MdioEngine::kStart | op << 12 | phy << 5 | mmd);
  }
};

TEST_F(Fixture, AddressThenReadFrameReturnsThePhyRegister) {
  engine.write32(MdioEngine::kAddress, 0x20);
  frame(MdioEngine::kOpAddress, 2, 0x1E);
  frame(MdioEngine::kOpRead, 2, 0x1E);
  EXPECT_EQ(engine.read32(MdioEngine::kResult), 0xABCDu);
  EXPECT_EQ(engine.read32(MdioEngine::kCommand) & MdioEngine::kStart, 0u) << "start clears";
  engine.write32(MdioEngine::kWriteData, 0x1234);
  frame(MdioEngine::kOpWrite, 2, 0x1E);
  EXPECT_EQ(bus.phy(2).peek(0x1E, 0x20), 0x1234);
  EXPECT_EQ(engine.frames().size(), 3u);
  EXPECT_TRUE(bus.violations().empty()) << bus.violations().text();
}

TEST_F(Fixture, BusyReadsAfterStartAndStuckBusy) {
  engine.config().busy_reads = 2;
  frame(MdioEngine::kOpAddress, 2, 0x1E);
  EXPECT_NE(engine.read32(MdioEngine::kCommand) & MdioEngine::kBusy, 0u);
  EXPECT_NE(engine.read32(MdioEngine::kCommand) & MdioEngine::kBusy, 0u);
  EXPECT_EQ(engine.read32(MdioEngine::kCommand) & MdioEngine::kBusy, 0u);
  engine.config().stuck_busy = true;
  for (int i = 0; i < 100; ++i) EXPECT_NE(engine.read32(MdioEngine::kCommand) & MdioEngine::kBusy, 0u);
}

TEST_F(Fixture, SemaphoreHeldForFiveReadsIsTakenOnTheSixth) {
  engine.config().semaphore = macsim::Semaphore::held_for_reads;
  engine.config().held_reads = 5;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(engine.read32(MdioEngine::kSemaphore), 0u);
  EXPECT_EQ(engine.read32(MdioEngine::kSemaphore), 1u);
  EXPECT_TRUE(engine.semaphore_taken());
  EXPECT_EQ(engine.read32(MdioEngine::kSemaphore), 0u) << "taken: reads 0";
  engine.write32(MdioEngine::kSemaphore, 1);
  EXPECT_FALSE(engine.semaphore_taken());
  EXPECT_TRUE(bus.violations().empty()) << bus.violations().text();
}

TEST_F(Fixture, SemaphoreHeldForGoodIsNeverTaken) {
  engine.config().semaphore = macsim::Semaphore::held_for_good;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(engine.read32(MdioEngine::kSemaphore), 0u);
  EXPECT_EQ(engine.acquisitions(), 0u);
}

TEST_F(Fixture, BrokenRulesAreRecorded) {
  engine.write32(MdioEngine::kSemaphore, 1);      // release without holding
  engine.write32(MdioEngine::kControl, MdioEngine::kFirmwareOwns);
  frame(MdioEngine::kOpAddress, 2, 0x1E);         // firmware drives the master
  engine.write32(MdioEngine::kControl, 0);
  frame(0, 2, 0x1E);                              // operation code 0
  EXPECT_EQ(bus.violations().list().size(), 3u) << bus.violations().text();
}

}  // namespace

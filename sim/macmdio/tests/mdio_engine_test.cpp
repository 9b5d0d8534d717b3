// The MDIO master model on its own: raw frames reach the simulated PHY, the
// start and busy bits, and the semaphore's three behaviours.
#include <gtest/gtest.h>

#include "macmdio/mdio_engine.h"

namespace {

using macsim::MdioEngine;

// A master over a bus with PHY 2, in the sound state a driver brings it to:
// semaphore held, clause-45 mode, software driving the master.
struct Master {
  simphy::Bus bus;
  MdioEngine engine{bus};
  Master() {
    bus.add(2).poke(0x1E, 0x20, 0xABCD);
    engine.read32(MdioEngine::kSemaphore);  // free: taken
    engine.write32(MdioEngine::kControl, MdioEngine::kClause45);
  }
  void frame(uint32_t op, uint32_t phy, uint32_t mmd) {
    engine.write32(MdioEngine::kCommand, MdioEngine::kStart | op << 12 | phy << 5 | mmd);
  }
};

struct Fixture : ::testing::Test, Master {};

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
  engine.write32(MdioEngine::kSemaphore, 1);
  engine.config().semaphore = macsim::Semaphore::held_for_reads;
  engine.config().held_reads = 1 + 5;  // counting the fixture's own read
  for (int i = 0; i < 5; ++i) EXPECT_EQ(engine.read32(MdioEngine::kSemaphore), 0u);
  EXPECT_EQ(engine.read32(MdioEngine::kSemaphore), 1u);
  EXPECT_TRUE(engine.semaphore_taken());
  EXPECT_EQ(engine.read32(MdioEngine::kSemaphore), 0u) << "taken: reads 0";
  engine.write32(MdioEngine::kSemaphore, 1);
  EXPECT_FALSE(engine.semaphore_taken());
  EXPECT_TRUE(bus.violations().empty()) << bus.violations().text();
}

TEST_F(Fixture, SemaphoreHeldForGoodIsNeverTaken) {
  engine.write32(MdioEngine::kSemaphore, 1);
  engine.config().semaphore = macsim::Semaphore::held_for_good;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(engine.read32(MdioEngine::kSemaphore), 0u);
  EXPECT_EQ(engine.acquisitions(), 1u);  // the fixture's own
}

// Each case breaks one rule on purpose, from the fixture's sound state
// (semaphore held, clause-45 mode, software driving, nothing latched).
TEST_F(Fixture, BrokenRulesAreRecorded) {
  using E = MdioEngine;
  struct Case {
    const char* rule;
    void (*act)(Master&);
    size_t violations;
  } const cases[] = {
      {"release without holding",
       [](Master& f) {
         f.engine.write32(E::kSemaphore, 1);
         f.engine.write32(E::kSemaphore, 1);
       },
       1},
      {"firmware drives the master",
       [](Master& f) {
         f.engine.write32(E::kControl, E::kFirmwareOwns | E::kClause45);
         f.frame(E::kOpAddress, 2, 0x1E);
       },
       1},
      {"operation code 0", [](Master& f) { f.frame(0, 2, 0x1E); }, 1},
      {"start without the semaphore",
       [](Master& f) {
         f.engine.write32(E::kSemaphore, 1);
         f.frame(E::kOpAddress, 2, 0x1E);
       },
       1},
      {"read with no address frame", [](Master& f) { f.frame(E::kOpRead, 2, 0x1E); }, 1},
      {"write with an address frame for another MMD only",
       [](Master& f) {
         f.frame(E::kOpAddress, 2, 0x1E);
         f.frame(E::kOpWrite, 2, 0x01);
       },
       1},
      {"clause-45 mode bit clear",
       [](Master& f) {
         f.engine.write32(E::kControl, 0);
         f.frame(E::kOpAddress, 2, 0x1E);
       },
       1},
      {"MMD 0", [](Master& f) { f.frame(E::kOpAddress, 2, 0); }, 1},
      {"fields rewritten while busy",
       [](Master& f) {
         f.engine.config().busy_reads = 1;
         f.frame(E::kOpAddress, 2, 0x1E);
         f.engine.write32(E::kAddress, 0x21);
         f.engine.write32(E::kWriteData, 1);
         f.engine.write32(E::kCommand, 0x1000 | 2 << 5 | 0x1E);
         f.engine.write32(E::kControl, 0);
       },
       4},
      {"start while busy (one record)",
       [](Master& f) {
         f.engine.config().busy_reads = 1;
         f.frame(E::kOpAddress, 2, 0x1E);
         f.frame(E::kOpAddress, 2, 0x1E);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Master f;  // a master of its own, bound while the case runs
    c.act(f);
    EXPECT_EQ(f.bus.violations().list().size(), c.violations) << f.bus.violations().text();
  }
}

// What the sound sequences may do while busy: read, and hand the master back
// to the firmware (0x0280 bit 14) after a time-out.
TEST_F(Fixture, ReadsAndTheMasterHandOverWhileBusyAreNoFault) {
  engine.config().stuck_busy = true;
  engine.read32(MdioEngine::kCommand);
  engine.read32(MdioEngine::kResult);
  engine.write32(MdioEngine::kControl, MdioEngine::kFirmwareOwns | MdioEngine::kClause45);
  engine.write32(MdioEngine::kSemaphore, 1);
  EXPECT_TRUE(bus.violations().empty()) << bus.violations().text();
}

}  // namespace

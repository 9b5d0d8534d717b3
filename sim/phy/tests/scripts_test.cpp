// The firmware busy script, latched counter pairs and the connection state
// setters of the PHY model.
#include <vector>

#include "merrowxcvr.h"
#include "simphy/busy.h"
#include "simphy/connection.h"
#include "simphy/counters.h"
#include "simphy/testing.h"

namespace simphy {
namespace {

constexpr std::uint32_t kAddr = 0x09;

class Scripts : public BusTest {
 protected:
  Phy& phy = bus.add(kAddr);
  std::uint16_t rd(std::uint32_t mmd, std::uint32_t reg) {
    return ZQ_API_MDIO_Read(kAddr, mmd, reg);
  }
  bool busyRead() { return rd(0x1E, 0xC831) & 0x8000; }
  void waitForPhy() {
    const ZQ_PortHandle h{1, kAddr};
    ZQ_API_Wait(1, &h);
  }
};

TEST_F(Scripts, BusyOnceForReadsUntilATimeOrForever) {
  BusyScript busy(phy);
  phy.poke(0x1E, 0xC831, 0x0123);
  EXPECT_EQ(rd(0x1E, 0xC831), 0x0123);  // clear, other bits as stored
  busy.forReads(2);
  EXPECT_EQ(rd(0x1E, 0xC831), 0x8123);
  EXPECT_TRUE(busyRead());
  EXPECT_FALSE(busyRead());
  busy.untilNs(bus.clock().nowNs() + 3 * 51200);
  EXPECT_TRUE(busyRead());
  EXPECT_TRUE(busyRead());
  EXPECT_FALSE(busyRead());  // read completes at the time
  busy.forever();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(busyRead());
  busy.clear();
  EXPECT_FALSE(busyRead());
  EXPECT_EQ(busy.busyReads(), 104u);
  phy.queueReads(0x1E, 0xC831, {0x8000});  // a queue still comes first
  EXPECT_TRUE(busyRead());
}

TEST_F(Scripts, BusyArmedAtEachPoll) {
  BusyScript busy(phy);
  busy.atEachPoll(Busy::reads(2));
  EXPECT_FALSE(busyRead());  // nothing armed before the first wait
  for (int poll = 0; poll < 3; ++poll) {
    waitForPhy();
    EXPECT_TRUE(busyRead());
    waitForPhy();  // re-armed, not added up
    EXPECT_TRUE(busyRead());
    EXPECT_TRUE(busyRead());
    EXPECT_FALSE(busyRead());
  }
  // A wait for another PHY does not arm this one.
  bus.add(0x0A);
  const ZQ_PortHandle other{1, 0x0A};
  ZQ_API_Wait(1, &other);
  EXPECT_FALSE(busyRead());
  EXPECT_EQ(busy.polls(), 6u);
}

TEST_F(Scripts, BusyPlanPerPoll) {
  BusyScript busy(phy);
  busy.perPoll({Busy::reads(1), Busy::forNs(2 * 51200), Busy::never()}, Busy::forever());
  waitForPhy();
  EXPECT_TRUE(busyRead());
  EXPECT_FALSE(busyRead());
  waitForPhy();  // busy for two reads' time from the end of the wait
  const std::uint64_t armed = bus.clock().nowNs();
  EXPECT_TRUE(busyRead());
  EXPECT_FALSE(busyRead());  // this read completes at armed + 2 x 51.2 us: not before
  EXPECT_EQ(bus.clock().nowNs(), armed + 2 * 51200);
  waitForPhy();
  EXPECT_FALSE(busyRead());
  waitForPhy();
  EXPECT_TRUE(busyRead());
  EXPECT_TRUE(busyRead());
}

TEST_F(Scripts, CounterPairLatchesInTheOrderOfBit13) {
  std::uint32_t count = 0x0001FFFF;
  LatchedCounter counter(phy, 0x03, 0xE820, 0xE821, [&] { return count; });
  for (bool highFirst : {false, true}) {
    phy.poke(0x1E, 0xC441, highFirst ? 0x2000 : 0);
    count = 0x0001FFFF;
    const std::uint32_t firstReg = highFirst ? 0xE821 : 0xE820;
    const std::uint32_t secondReg = highFirst ? 0xE820 : 0xE821;
    const std::uint32_t first = rd(0x03, firstReg);
    count += 1;  // traffic between the two reads
    const std::uint32_t second = rd(0x03, secondReg);
    const std::uint32_t value = highFirst ? first << 16 | second : second << 16 | first;
    EXPECT_EQ(value, 0x0001FFFFu);
    EXPECT_EQ(counter.latched(), 0x0001FFFFu);
    EXPECT_EQ(counter.tornReads(), 0u);
  }
  EXPECT_EQ(counter.latches(), 2u);
}

TEST_F(Scripts, CounterReadInTheWrongOrderIsTorn) {
  phy.poke(0x1E, 0xC441, 0x2000);  // high word first
  LatchedCounter counter(phy, 0x03, 0xE840, 0xE841, LatchedCounter::followingClock(0x00050005));
  const std::uint32_t low = rd(0x03, 0xE840);  // live, and latches the high word
  const std::uint32_t high = rd(0x03, 0xE841);
  EXPECT_EQ(counter.tornReads(), 1u);
  // Halves of two moments: the low word one access older than the high.
  EXPECT_NE(high << 16 | low, counter.latched());
  EXPECT_EQ(counter.latched(), 0x00050005u + 2 * 0x00010001u);  // second read: a latch
  // The right order gives one moment, and the latch moves with the clock.
  const std::uint32_t h2 = rd(0x03, 0xE841);
  const std::uint32_t l2 = rd(0x03, 0xE840);
  EXPECT_EQ(h2 << 16 | l2, counter.latched());
  EXPECT_EQ(counter.latched(), 0x00050005u + 3 * 0x00010001u);
  EXPECT_EQ(counter.tornReads(), 1u);
}

TEST_F(Scripts, ConnectionStateSettersChangeOnlyTheirBits) {
  phy.poke(0x07, 0xC800, 0xF0F1);
  phy.poke(0x07, 0xC810, 0xC1FF);
  phy.poke(0x1E, 0x0000, 0x0840);
  phy.poke(0x1E, 0xC001, 0x0301);
  setConnectionState(phy, ZQ_Connected5G);
  EXPECT_EQ(phy.peek(0x07, 0xC800), 0xF0FB);  // rate 5 in bits 3:1
  EXPECT_EQ(phy.peek(0x07, 0xC810), 0xC9FF);  // code 4 in bits 13:9
  EXPECT_EQ(phy.peek(0x1E, 0x0000), 0x0840);
  EXPECT_EQ(phy.peek(0x1E, 0xC001), 0x0300);
  setConnectionState(phy, ZQ_Reset);
  EXPECT_EQ(phy.peek(0x1E, 0x0000), 0x8840);
  EXPECT_EQ(phy.peek(0x07, 0xC810), 0xC9FF);
  setConnectionState(phy, ZQ_ProcessorHeld);
  EXPECT_EQ(phy.peek(0x1E, 0x0000), 0x0840);
  EXPECT_EQ(phy.peek(0x1E, 0xC001), 0x0341);
  setConnectionState(phy, ZQ_Invalid);
  EXPECT_EQ((phy.peek(0x07, 0xC810) >> 9) & 0x1F, 10);
  setFullDuplex(phy, false);
  EXPECT_EQ(phy.peek(0x07, 0xC800), 0xF0FA);
  EXPECT_EQ(bus.recorder().calls().size(), 0u);  // no hook call
}

}  // namespace
}  // namespace simphy

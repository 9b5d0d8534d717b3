// The PHY model through the hooks a test program defines.
#include <ctime>

#include "merrowxcvr.h"
#include "simphy/testing.h"

namespace simphy {
namespace {

constexpr std::uint32_t kAddr = 0x07;

// rd and wr go through the hooks as a driver would, while phy.peek and phy.poke reach the
// registers directly.
class SimPhy : public BusTest {
 protected:
  Phy& phy = bus.add(kAddr);
  std::uint16_t rd(std::uint32_t mmd, std::uint32_t reg) {
    return ZQ_API_MDIO_Read(kAddr, mmd, reg);
  }
  void wr(std::uint32_t mmd, std::uint32_t reg, std::uint32_t v) {
    ZQ_API_MDIO_Write(kAddr, mmd, reg, v);
  }
};

TEST_F(SimPhy, RegistersAreSparsePerMmd) {
  // The same register number in two MMDs must not share storage.
  wr(0x1E, 0xC831, 0x1234);
  wr(0x01, 0xC831, 0x5678);
  EXPECT_EQ(rd(0x1E, 0xC831), 0x1234);
  EXPECT_EQ(rd(0x01, 0xC831), 0x5678);
  EXPECT_EQ(rd(0x07, 0x0020), 0);  // never written
  EXPECT_EQ(phy.peek(0x1E, 0xC831), 0x1234);
  EXPECT_TRUE(phy.touched(0x01, 0xC831));
  EXPECT_FALSE(phy.touched(0x03, 0xC831));
}

TEST_F(SimPhy, QueuedReadsComeFirstThenTheRegister) {
  phy.poke(0x1E, 0xC831, 0x0000);
  // The callback would turn a queued 0x8000 into 0x8001, so the plain 0x8000 below shows that
  // queued values bypass it.
  phy.onRead(0x1E, 0xC831, [](std::uint16_t v) { return static_cast<std::uint16_t>(v | 1); });
  phy.queueReads(0x1E, 0xC831, {0x8000, 0x8000});
  EXPECT_EQ(rd(0x1E, 0xC831), 0x8000);
  EXPECT_EQ(phy.queuedReads(0x1E, 0xC831), 1u);
  EXPECT_EQ(rd(0x1E, 0xC831), 0x8000);
  EXPECT_EQ(rd(0x1E, 0xC831), 0x0001);  // queue empty: the callback on the stored value
}

TEST_F(SimPhy, WriteCallbackDecidesWhatIsStored) {
  std::vector<std::uint16_t> seen;
  // The callback does the storing itself with poke. The poke does not call it again, hence the
  // single entry in seen, and the raw 0x8041 must not land on top afterwards.
  phy.onWrite(0x1E, 0xC001, [&](std::uint16_t v) {
    seen.push_back(v);
    phy.poke(0x1E, 0xC001, v & 0x00FF);
  });
  wr(0x1E, 0xC001, 0x8041);
  EXPECT_EQ(seen, std::vector<std::uint16_t>{0x8041});
  EXPECT_EQ(rd(0x1E, 0xC001), 0x0041);
}

TEST_F(SimPhy, ClearOnReadBitsAreSeenOnce) {
  phy.poke(0x1E, 0xCC00, 0x0101);
  // Only bit 0 is in the mask: the first read returns it and then clears it, while bit 8 stays.
  phy.clearOnRead(0x1E, 0xCC00, 0x0001);
  EXPECT_EQ(rd(0x1E, 0xCC00), 0x0101);
  EXPECT_EQ(rd(0x1E, 0xCC00), 0x0100);
  phy.setBits(0x1E, 0xCC00, 0x0001);  // raised again
  EXPECT_EQ(rd(0x1E, 0xCC00), 0x0101);
}

TEST_F(SimPhy, LatchedPairGivesOneSnapshot) {
  // A 32-bit counter in two registers; reading the low half latches the high.
  std::uint32_t counter = 0x0001FFFF;
  // Both callbacks capture the counter by reference and so give its value at the moment they run.
  phy.onRead(0x03, 0xE800, [&](std::uint16_t) { return static_cast<std::uint16_t>(counter); });
  phy.onRead(0x03, 0xE801,
             [&](std::uint16_t) { return static_cast<std::uint16_t>(counter >> 16); });
  phy.latchOnRead(0x03, 0xE800, 0x03, 0xE801);
  const std::uint32_t low = rd(0x03, 0xE800);
  counter += 1;  // traffic between the two reads
  const std::uint32_t high = rd(0x03, 0xE801);
  // Without the latch the high half would come from 0x00020000, and the pair would read
  // 0x0002FFFF, a count that never existed.
  EXPECT_EQ(high << 16 | low, 0x0001FFFFu);
  EXPECT_EQ(rd(0x03, 0xE801), 0x0002);  // the latch serves one read
}

TEST_F(SimPhy, RecorderKeepsTheOrderOfAllHookCalls) {
  const ZQ_PortHandle h{3, kAddr};
  wr(0x1E, 0x0202, 0x3FFE);
  rd(0x1E, 0x0202);
  ZQ_API_Wait(7, &h);
  const auto& c = bus.recorder().calls();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(describe(c[0]), "W 07 1E.0202 <- 3FFE");
  EXPECT_EQ(describe(c[1]), "R 07 1E.0202 -> 3FFE");
  EXPECT_EQ(describe(c[2]), "T 7 kind 3 port 07");
  // Register calls are the write and the read; the wait is counted apart.
  EXPECT_EQ(bus.recorder().registerCalls(), 2u);
  EXPECT_EQ(bus.recorder().waits(), std::vector<std::uint32_t>{7});
  // Each access moves the virtual clock on, so the stamps rise with the call order.
  EXPECT_LT(c[0].timeNs, c[1].timeNs);
}

TEST_F(SimPhy, WideWriteValueIsAViolation) {
  // A negative 16-bit value widened to 32 bits looks like this. The low 16 bits are still stored,
  // and the record is the only sign.
  wr(0x1E, 0xC424, 0xFFFFFB00);
  EXPECT_EQ(phy.peek(0x1E, 0xC424), 0xFB00);
  ASSERT_EQ(bus.violations().list().size(), 1u);
  EXPECT_NE(bus.violations().list()[0].find("wider than 16 bits"), std::string::npos);
  bus.violations().clear();
}

TEST_F(SimPhy, AccessWithoutAPhyOrOutOfRangeIsAViolation) {
  // Nobody answers at address 8, so the read gives all ones. This read, the write after it, MMD
  // 0x20 and register 0x10000 make one record each, four in all.
  EXPECT_EQ(ZQ_API_MDIO_Read(0x08, 0x1E, 0x0000), 0xFFFF);
  ZQ_API_MDIO_Write(0x08, 0x1E, 0x0000, 1);
  EXPECT_EQ(rd(0x20, 0x0000), 0xFFFF);
  rd(0x1E, 0x10000);
  EXPECT_EQ(bus.violations().list().size(), 4u) << bus.violations().text();
  bus.violations().clear();
}

// No PHY answers an address above 31 (even one the bus holds) or MMD 0.
TEST_F(SimPhy, AddressAboveThirtyOneAndMmdZeroAreViolations) {
  struct Case {
    std::uint32_t address, mmd;
    const char* rule;
  } const cases[] = {
      {32, 0x1E, "above 31"},
      {0x27, 0x01, "above 31"},  // 7 + 32: not the PHY at 7
      {kAddr, 0, "MMD 0 is reserved"},
  };
  // A PHY really is added at 0x27, so the refusal must come from the address rule and not from an
  // empty slot. Its 0x1234 shows later that the 0x5555 write did not get through.
  bus.add(0x27).poke(0x01, 0x0000, 0x1234);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(ZQ_API_MDIO_Read(c.address, c.mmd, 0), 0xFFFF);
    ZQ_API_MDIO_Write(c.address, c.mmd, 0, 0x5555);
    // One record for the read and one for the write; the list is emptied at the end of each pass
    // to keep this count exact.
    ASSERT_EQ(bus.violations().list().size(), 2u) << bus.violations().text();
    for (const std::string& v : bus.violations().list())
      EXPECT_NE(v.find(c.rule), std::string::npos) << v;
    bus.violations().clear();
  }
  EXPECT_EQ(bus.phy(0x27).peek(0x01, 0x0000), 0x1234);
  EXPECT_EQ(phy.peek(0, 0), 0);
}

TEST_F(SimPhy, MailboxMovesTheAddressOnAfterEachCommand) {
  // The address is split over 0202 (high) and 0203 (low), the data over 0204 and 0205 likewise.
  // Writing 0x8000 to 0200 reads a word, 0xC000 writes one, and each adds 4 to the address.
  phy.memory().setWord(0x3FFE0100, 0xA1B2C3D4);
  phy.memory().setWord(0x3FFE0104, 0x01020304);
  wr(0x1E, 0x0202, 0x3FFE);
  wr(0x1E, 0x0203, 0x0100);
  wr(0x1E, 0x0200, 0x8000);
  EXPECT_EQ(rd(0x1E, 0x0204), 0xA1B2);
  EXPECT_EQ(rd(0x1E, 0x0205), 0xC3D4);
  EXPECT_EQ(rd(0x1E, 0x0203), 0x0104);
  wr(0x1E, 0x0204, 0x5566);
  wr(0x1E, 0x0205, 0x7788);
  wr(0x1E, 0x0200, 0xC000);  // writes at 0x3FFE0104
  EXPECT_EQ(phy.memory().word(0x3FFE0104), 0x55667788u);
  // Memory holds a word low byte first, so 0x88 is at the lowest address.
  EXPECT_EQ(phy.memory().read(0x3FFE0104, 4), (std::vector<std::uint8_t>{0x88, 0x77, 0x66, 0x55}));
  EXPECT_EQ(rd(0x1E, 0x0202), 0x3FFE);
  EXPECT_EQ(rd(0x1E, 0x0203), 0x0108);
  EXPECT_EQ(phy.mailbox().readCommands(), 1u);
  EXPECT_EQ(phy.mailbox().writeCommands(), 1u);
}

TEST_F(SimPhy, MailboxCrcRunsOverWrittenWordsHighByteFirst) {
  // 0x1000 zeroes the CRC, as the last check shows; the bit is dropped again before the words are
  // sent.
  wr(0x1E, 0x0200, 0x1000);
  wr(0x1E, 0x0200, 0x0000);
  for (std::uint32_t w : {0x31323334u, 0x35363738u}) {  // "1234", "5678"
    // The halves are cut to 16 bits because a wider value would be recorded as a violation.
    wr(0x1E, 0x0204, w >> 16);
    wr(0x1E, 0x0205, w & 0xFFFF);
    wr(0x1E, 0x0200, 0xC000);
  }
  EXPECT_EQ(rd(0x1E, 0x0201), 0x9015);  // CRC-16/XMODEM of "12345678"
  wr(0x1E, 0x0200, 0x1000);
  EXPECT_EQ(rd(0x1E, 0x0201), 0x0000);
}

TEST_F(SimPhy, MemoryWatchSeesCommandsOnItsWordOnly) {
  using A = MemoryMailbox::Access;
  std::vector<std::pair<A, std::uint32_t>> seen;
  // Firmware that answers each read of its word with a count of the reads.
  phy.mailbox().watch(0x3FFE0506, [&](A a, std::uint32_t word) {
    seen.emplace_back(a, word);
    // Byte 0x3FFE0507 is the top byte of the word at 0x3FFE0504, so a count of 1 reads back as
    // 0x0100 in the high half.
    if (a == A::Read) phy.memory().setByte(0x3FFE0507, static_cast<std::uint8_t>(seen.size()));
  });
  wr(0x1E, 0x0202, 0x3FFE);
  wr(0x1E, 0x0203, 0x0500);
  wr(0x1E, 0x0200, 0x8000);             // 0x3FFE0500: not watched
  wr(0x1E, 0x0200, 0x8000);             // 0x3FFE0504
  EXPECT_EQ(rd(0x1E, 0x0204), 0x0100);  // the watch ran before the fetch
  // The read has moved the address on to 0x0508, so it is set back to reach the watched word
  // again.
  wr(0x1E, 0x0203, 0x0504);
  wr(0x1E, 0x0204, 0x0004);
  wr(0x1E, 0x0200, 0xC000);
  // The watch was set on 0x3FFE0506, but the callback is given the address of the word that
  // contains it.
  EXPECT_EQ(seen, (std::vector<std::pair<A, std::uint32_t>>{{A::Read, 0x3FFE0504},
                                                            {A::Write, 0x3FFE0504}}));
  EXPECT_EQ(phy.memory().byte(0x3FFE0506), 0x04);
}

TEST_F(SimPhy, MailboxMisuseIsAViolation) {
  // Two rules are broken: 0x0102 is not a multiple of 4, and 0x4000 lacks the bit 15 that the read
  // and write commands carry.
  wr(0x1E, 0x0203, 0x0102);
  wr(0x1E, 0x0200, 0x4000);
  EXPECT_EQ(bus.violations().list().size(), 2u) << bus.violations().text();
  bus.violations().clear();
}

TEST_F(SimPhy, ClockAndTimeFollowTheBus) {
  const ZQ_PortHandle h{0, kAddr};
  EXPECT_EQ(std::clock(), 0);
  EXPECT_EQ(std::time(nullptr), VirtualClock::kEpoch);
  rd(0x1E, 0xC831);
  // std::clock counts whole microseconds here, so the fraction is cut off.
  EXPECT_EQ(std::clock(), 51);  // 51.2 us
  ZQ_API_Wait(1500, &h);        // 1.5 s at the default 1 ms a unit
  EXPECT_EQ(std::clock(), 51 + 1500000);
  std::time_t t = 0;
  // 1.5000512 s have passed, and std::time gives only the whole second.
  EXPECT_EQ(std::time(&t), VirtualClock::kEpoch + 1);
  EXPECT_EQ(t, VirtualClock::kEpoch + 1);
  timespec mono{};
  ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &mono), 0);
  EXPECT_EQ(mono.tv_sec, 1001);  // the monotonic base plus 1.5 s
  EXPECT_EQ(mono.tv_nsec, 500051200);
  bus.timing().accessNs = 1000;
  rd(0x1E, 0xC831);
  // The uncut total matters: 51.2 us plus 1 us is 52.2 us, which shows as 52.
  EXPECT_EQ(std::clock(), 52 + 1500000);
  timespec real{};
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &real), 0);
  EXPECT_GT(real.tv_sec, VirtualClock::kEpoch - 365 * 86400);  // the system's clock
}

TEST_F(SimPhy, WaitCallbackSeesTheHandle) {
  const ZQ_PortHandle h{4, kAddr};
  const ZQ_PortHandle* seen = nullptr;
  bus.onWait([&](std::uint32_t d, const ZQ_PortHandle* p) {
    EXPECT_EQ(d, 3u);
    seen = p;
  });
  ZQ_API_Wait(3, &h);
  // Comparing addresses shows that the caller's own handle is passed through and not a copy.
  EXPECT_EQ(seen, &h);
}

TEST(SimBus, LatestBusIsBoundAndTheOuterOneComesBack) {
  Bus outer;
  outer.add(1).poke(1, 1, 0x1111);
  {
    Bus inner;
    inner.add(1).poke(1, 1, 0x2222);
    EXPECT_EQ(ZQ_API_MDIO_Read(1, 1, 1), 0x2222);
  }
  EXPECT_EQ(ZQ_API_MDIO_Read(1, 1, 1), 0x1111);
  // Neither the read on the inner bus nor the pokes count here, only the one read after the inner
  // bus is gone.
  EXPECT_EQ(outer.recorder().calls().size(), 1u);
}

}  // namespace
}  // namespace simphy

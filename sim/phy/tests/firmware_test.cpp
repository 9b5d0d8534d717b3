// The firmware reactions of the transmit phase measurement: the phase taken
// from the list at a processor restart, the link's renegotiation on wait
// time, and the line counters that gather on the virtual clock.
#include <array>
#include <vector>

#include "merrowxcvr.h"
#include "simphy/busy.h"
#include "simphy/line_counters.h"
#include "simphy/link.h"
#include "simphy/processor.h"
#include "simphy/testing.h"
#include "simphy/tx_phase_firmware.h"

namespace simphy {
namespace {

constexpr std::uint32_t kAddr = 0x0B;

class Firmware : public BusTest {
 protected:
  std::uint16_t rd(std::uint32_t mmd, std::uint32_t reg) {
    return ZQ_API_MDIO_Read(kAddr, mmd, reg);
  }
  void wr(std::uint32_t mmd, std::uint32_t reg, std::uint32_t v) {
    ZQ_API_MDIO_Write(kAddr, mmd, reg, v);
  }
  void waitFor(std::uint32_t d) {
    const ZQ_PortHandle h{ZQ_KESH, kAddr};
    ZQ_API_Wait(d, &h);
  }
  void restart() {
    wr(0x1E, 0xC001, 0x8041);
    wr(0x1E, 0xC001, 0x0040);
  }
  // Three records of `size` bytes at `end` with the step value, and the end
  // moved past them.
  void appendRecords(std::uint32_t end, std::uint32_t size, std::uint16_t stepValue,
                     std::uint8_t lastType = 0x32) {
    const std::array<std::uint8_t, 3> types{0x23, 0x31, lastType};
    for (std::uint32_t i = 0; i < 3; ++i) {
      std::vector<std::uint8_t> r(size, 0x55);
      r[0] = 0x03;
      r[1] = types[i];
      r[2] = 0x20;
      r[3] = 0x00;
      for (std::uint8_t k : {4, 5, 6, 7})
        r[k] = std::array<std::uint8_t, 4>{0x84, 0x00, 0x11, 0xC4}[k - 4];
      r[8] = static_cast<std::uint8_t>(stepValue);
      r[9] = static_cast<std::uint8_t>(stepValue >> 8);
      phy.memory().write(0x3FFE0000 + end + i * size, r);
    }
    const std::uint32_t e1 = end + 3 * size;
    phy.memory().write(0x3FFE028C, std::vector<std::uint8_t>{static_cast<std::uint8_t>(e1),
                                                             static_cast<std::uint8_t>(e1 >> 8)});
  }

  Phy& phy = bus.add(kAddr);
};

TEST_F(Firmware, PhaseFromTheListShowsOnTheScriptedRead) {
  TxPhaseFirmware fw(phy, 0x1111);
  fw.confirmOnRead(2, 3);
  appendRecords(0x400, 12, 0x1A24);  // step field 2
  restart();
  EXPECT_EQ(rd(0x01, 0xC142), 0x1111);
  EXPECT_EQ(rd(0x01, 0xC142), 0x1111);
  EXPECT_EQ(rd(0x01, 0xC142), 0x0C84);
  EXPECT_EQ(rd(0x01, 0xC142), 0x0C84);
  ASSERT_EQ(fw.restarts().size(), 1u);
  EXPECT_EQ(fw.restarts()[0].recordSize, 12u);
  EXPECT_EQ(fw.restarts()[0].step, 2u);
  EXPECT_EQ(fw.restarts()[0].mask, 0x0020);

  // 32-byte records, step field 7, shown on the first read.
  appendRecords(0x400, 32, 0xACF4);
  restart();
  EXPECT_EQ(rd(0x01, 0xC142), 0xA62E);

  // A step never confirmed keeps the old value.
  fw.confirmOnRead(0);
  appendRecords(0x400, 32, 0xD104);
  restart();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rd(0x01, 0xC142), 0xA62E);

  // No records before the end (or a wrong header byte): the idle value at once.
  appendRecords(0x400, 12, 0xD104, 0x33);
  restart();
  EXPECT_EQ(phy.peek(0x01, 0xC142), 0x1111);
  EXPECT_FALSE(fw.restarts().back().step.has_value());
  EXPECT_EQ(fw.c142Reads(), 15u);
}

TEST_F(Firmware, LinkComesBackAfterTheScriptedWaitTime) {
  Link link(phy);
  BusyScript busy(phy);  // shares the PHY's waits with the link
  busy.atEachPoll(Busy::reads(1));
  link.script({{50, 5, 85}, Renegotiation::never()}, {10, 3, 79});
  phy.poke(0x1E, 0xC884, 0x1200);
  phy.poke(0x07, 0x0020, 0xC000);  // manual, master
  wr(0x07, 0x0000, 0x3200);
  EXPECT_EQ(phy.peek(0x07, 0x0000), 0x3000);  // restart bit clears itself
  EXPECT_EQ((rd(0x07, 0xC810) >> 9) & 0x1F, Link::kDownCode);
  waitFor(49);
  EXPECT_FALSE(link.isUp());
  waitFor(1);
  EXPECT_TRUE(busy.polls() == 2 && (rd(0x1E, 0xC831) & 0x8000));  // the busy script still arms
  EXPECT_TRUE(link.isUp());
  EXPECT_EQ((rd(0x07, 0xC810) >> 9) & 0x1F, 4);
  EXPECT_EQ((rd(0x07, 0xC800) >> 1) & 7, 5);
  EXPECT_EQ(rd(0x1E, 0xC884), 0x1255);
  EXPECT_EQ(rd(0x07, 0x0021) & 0x4000, 0x4000);

  wr(0x07, 0x0000, 0x0200);  // never comes back
  waitFor(100000);
  EXPECT_FALSE(link.isUp());

  phy.poke(0x07, 0x0020, 0x8000);  // manual, slave
  wr(0x07, 0x0000, 0x0200);        // afterwards: 10 units, metric 79
  waitFor(10);
  EXPECT_EQ(rd(0x1E, 0xC884), 0x124F);
  EXPECT_EQ(rd(0x07, 0x0021) & 0x4000, 0);
  EXPECT_EQ(link.renegotiations(), 3u);
}

TEST_F(Firmware, CountersGatherOnTheClockAndStartAgainWhenRead) {
  LineCounters counters(phy, ZQ_KESH);
  waitFor(10);  // 10 ms
  // Low word first while 1E.C441 bit 13 is clear.
  const std::uint32_t low = rd(0x03, 0xE820);
  const std::uint32_t high = rd(0x03, 0xE821);
  ASSERT_EQ(counters.pcsE820->taken().size(), 1u);
  EXPECT_EQ(low | high << 16, counters.pcsE820->taken()[0]);
  EXPECT_GE(counters.pcsE820->taken()[0], 90000u);  // 9000 a millisecond
  const std::uint16_t bin6 = rd(0x03, 0xE850);
  EXPECT_EQ(bin6, counters.bins[5]->taken().at(0));
  EXPECT_EQ(counters.bins[8], nullptr);  // KESH has no bins 9 and 10

  phy.poke(0x1E, 0xC441, 0x2000);  // high word first
  waitFor(1000);
  const std::uint32_t h2 = rd(0x03, 0xE841);
  const std::uint32_t l2 = rd(0x03, 0xE840);
  EXPECT_EQ(l2 | h2 << 16, counters.bins[0]->taken()[0]);
  EXPECT_GT(h2, 0u);
  EXPECT_EQ(counters.bins[0]->tornReads(), 0u);
  rd(0x03, 0xE840);  // the second word alone: a torn read
  EXPECT_EQ(counters.bins[0]->tornReads(), 1u);

  waitFor(100000);  // the 16-bit bins stop at their most
  EXPECT_EQ(rd(0x03, 0xE852), 0xFFFF);
}

TEST_F(Firmware, OtherFamiliesKeepBins9And10) {
  LineCounters counters(phy, ZQ_ULMA);
  waitFor(5);
  const std::uint16_t bin9 = rd(0x03, 0xE84D), bin6 = rd(0x03, 0xE84A);
  EXPECT_EQ(bin9, counters.bins[8]->taken().at(0));
  EXPECT_EQ(bin6, counters.bins[5]->taken().at(0));
  EXPECT_GT(bin9, 0u);
}

}  // namespace
}  // namespace simphy

// Raw register scripts against the NVR flash front end: what a host writes
// over MDIO, what the registers and the part show, which rules are reported.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "merrowxcvr.h"
#include "simphy/nvr_flash.h"
#include "simphy/processor.h"
#include "simphy/testing.h"
#include "simphy/tx_phase_firmware.h"
#include "spiflash/part_spec.h"

namespace simphy {
namespace {

using namespace nvr;

constexpr std::uint32_t kAddr = 0;

class NvrFlashTest : public BusTest {
 protected:
  void attach(const char* partName, NvrFlashConfig config = {}) {
    std::string error;
    const flashsim::PartSpec* part_spec = flashsim::find_part(partName);
    ASSERT_NE(part_spec, nullptr) << partName;
    ctx.time_scale = 0;
    store = flashsim::Store::open(*part_spec, {}, &error);
    ASSERT_TRUE(store) << error;
    part = flashsim::make_part(*part_spec, *store, ctx);
    nvr = std::make_unique<NvrFlash>(phy, ctx, *part, config);
  }
  std::uint16_t rd(std::uint32_t reg) { return ZQ_API_MDIO_Read(kAddr, kMmd, reg); }
  void wr(std::uint32_t reg, std::uint32_t v) { ZQ_API_MDIO_Write(kAddr, kMmd, reg, v); }
  void takeControl() {
    wr(kControl, 3);
    wr(kClock, 0x110);
  }
  void transfer(std::uint16_t word1, std::uint16_t word2) {
    wr(kCount, word2);
    wr(kCommand, word1);
  }
  void address(std::uint32_t a) {
    wr(kAddressHigh, a >> 16);
    wr(kAddressLow, a & 0xFFFF);
  }
  void data(std::uint32_t d) {
    wr(kDataHigh, d >> 16);
    wr(kDataLow, d & 0xFFFF);
  }
  std::uint32_t readData() {
    const std::uint32_t lo = rd(kDataLow);
    return std::uint32_t{rd(kDataHigh)} << 16 | lo;
  }
  std::span<std::uint8_t> array() { return store->array(); }

  Phy& phy = bus.add(kAddr);
  flashsim::SimContext ctx;
  std::unique_ptr<flashsim::Store> store;
  std::unique_ptr<flashsim::SpiPart> part;
  std::unique_ptr<NvrFlash> nvr;
};

TEST_F(NvrFlashTest, IdentifierBytesArriveLowRegisterFirst) {
  attach("W25Q32JV");
  takeControl();
  transfer(0x809F, 0x0400);
  EXPECT_EQ(rd(kDataLow), 0x70EF);
  EXPECT_EQ(rd(kDataHigh), 0x0016);
  // The AT25F512A answers only its own 0x15 read, two bytes.
  attach("AT25F512A");
  transfer(0x8015, 0x0200);
  EXPECT_EQ(rd(kDataLow), 0x651F);
  EXPECT_TRUE(ctx.violations().empty());
}

TEST_F(NvrFlashTest, ProgramsAWordAtTheAddressRegisters) {
  attach("GD25Q64C");
  takeControl();
  transfer(0x8006, 0);  // write enable
  wr(kCommand, 0x1000);  // programmed-data CRC on
  wr(kCount, 0x0403);
  address(0x012345);
  data(0x44332211);
  wr(kCommand, 0xC002);
  EXPECT_EQ(array()[0x012345], 0x11);
  EXPECT_EQ(array()[0x012348], 0x44);
  // CRC-16/XMODEM of 44 33 22 11, the word's bytes from bit 31 down.
  EXPECT_EQ(rd(kCrc), 0x5A0C);
  // Read back through a new transfer.
  transfer(0x8003, 0x0403);
  EXPECT_EQ(readData(), 0x44332211u);
  EXPECT_EQ(rd(kCommand) & 0xFF, 0x03);
}

TEST_F(NvrFlashTest, HoldKeepsChipSelectAcrossTransfers) {
  attach("GD25Q64C");
  takeControl();
  transfer(0x8006, 0);
  wr(kCount, 0x0403);
  address(0x100);
  data(0x04030201);
  wr(kCommand, 0xC402);  // program with hold: the address goes out once
  EXPECT_TRUE(nvr->transactionOpen());
  data(0x08070605);
  wr(kCommand, 0xC402);
  wr(kCount, 0x0203);  // the last transfer: two bytes, no hold
  data(0x00000A09);
  wr(kCommand, 0xC002);
  EXPECT_FALSE(nvr->transactionOpen());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(array()[0x100 + i], i + 1) << i;
  EXPECT_EQ(array()[0x10A], 0xFF);
  ASSERT_FALSE(ctx.commands().empty());
  EXPECT_EQ(ctx.commands().back().length, 14u);  // 02, 3 address bytes, 10 data bytes
}

// A transfer keeps the interface busy for its bytes' time at the SPI clock
// (base clock / 1E.C451 divider); every MDIO access is 51.2 us of bus time.
TEST_F(NvrFlashTest, BusyForTheTransfersTimeAtTheSpiClock) {
  struct Case {
    const char* name;
    std::uint64_t baseHz;
    std::uint16_t clock, word1, word2;
    unsigned busyReads;
  } const cases[] = {
      // 9Fh and 3 data bytes at 10 MHz: 3.2 us.
      {"default clock", NvrFlashConfig{}.spiBaseHz, 0x110, 0x809F, 0x0300, 0},
      // At 100 kHz: 320 us, over by the 7th read (358.4 us).
      {"slow clock", kSlowSpiBaseHz, 0x110, 0x809F, 0x0300, 6},
      // At 200 kHz: 160 us, over by the 4th read (204.8 us).
      {"slow clock, divider 8", kSlowSpiBaseHz, 0x108, 0x809F, 0x0300, 3},
      // One byte at 100 kHz: 80 us.
      {"slow clock, one byte", kSlowSpiBaseHz, 0x110, 0x8006, 0x0000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach("GD25Q64C", {.spiBaseHz = c.baseHz});
    wr(kControl, 3);
    wr(kClock, c.clock);
    transfer(c.word1, c.word2);
    unsigned busy = 0;
    while (rd(kCommand) & 0x100) ++busy;
    EXPECT_EQ(busy, c.busyReads);
    if (c.word1 == 0x809F) {
      EXPECT_EQ(readData() & 0xFFFFFF, 0x1740C8u);
    }
    EXPECT_TRUE(ctx.violations().empty()) << ctx.violations().front().text;
  }
}

// Busy is time, not a count of reads: a wait lets the transfer finish with
// no poll at all.
TEST_F(NvrFlashTest, TimePassedWithoutPollingEndsTheTransfer) {
  attach("GD25Q64C", {.spiBaseHz = kSlowSpiBaseHz});
  takeControl();
  transfer(0x809F, 0x0300);
  const ZQ_PortHandle port{ZQ_PIRN, kAddr};
  ZQ_API_Wait(1, &port);
  EXPECT_EQ(readData() & 0xFFFFFF, 0x1740C8u);
  EXPECT_EQ(rd(kCommand) & 0x100, 0);
  EXPECT_TRUE(ctx.violations().empty()) << ctx.violations().front().text;
}

// While a transfer runs, a start is refused and the data registers still
// show the previous transfer's bytes; both are recorded.
TEST_F(NvrFlashTest, StartOrDataReadWhileBusyIsRecorded) {
  attach("GD25Q64C", {.spiBaseHz = kSlowSpiBaseHz});
  takeControl();
  const ZQ_PortHandle port{ZQ_PIRN, kAddr};
  transfer(0x809F, 0x0300);
  ZQ_API_Wait(1, &port);
  EXPECT_EQ(rd(kDataLow), 0x40C8);

  array()[0] = 0x5A;
  address(0);
  const std::size_t commands = ctx.commands().size();
  transfer(0x8003, 0x0403);  // 8 bytes at 100 kHz: 640 us
  EXPECT_EQ(rd(kDataLow), 0x40C8);  // still the identifier
  EXPECT_TRUE(ctx.violated(flashsim::Rule::data_while_busy));
  ctx.clear_violations();

  transfer(0x809F, 0x0300);
  EXPECT_TRUE(ctx.violated(flashsim::Rule::transfer_while_busy));
  ctx.clear_violations();
  ZQ_API_Wait(1, &port);
  EXPECT_EQ(ctx.commands().size(), commands + 1);  // only the read reached the part
  EXPECT_EQ(rd(kDataLow) & 0xFF, 0x5A);
}

TEST_F(NvrFlashTest, TransfersOutsideTheBracketAreRefused) {
  struct Case {
    const char* name;
    std::uint16_t control, clock, processor;
    bool requireHalt;
  } const cases[] = {
      {"control_not_taken", 0, 0x110, 0x41, false},
      {"clock_off", 3, 0x010, 0x41, false},
      {"processor_running", 3, 0x110, 0x40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach("GD25Q64C", {.requireHalt = c.requireHalt});
    ctx.clear_violations();
    wr(kControl, c.control);
    wr(kClock, c.clock);
    wr(kProcessor, c.processor);
    transfer(0x809F, 0x0400);
    EXPECT_TRUE(ctx.violated(flashsim::Rule::outside_bracket));
    EXPECT_EQ(readData(), 0u);
  }
  ctx.clear_violations();
}

TEST_F(NvrFlashTest, PartBusyTimesRunOnTheBusClock) {
  attach("GD25Q64C");
  ctx.time_scale = 1;
  takeControl();
  transfer(0x8006, 0);
  transfer(0x80C7, 0);  // chip erase, seconds on the datasheet
  transfer(0x8005, 0x0100);
  EXPECT_EQ(rd(kDataLow) & 1, 1);  // WIP
  bus.clock().advanceNs(120'000'000'000ull);
  transfer(0x8005, 0x0100);
  EXPECT_EQ(rd(kDataLow) & 1, 0);
}

TEST_F(NvrFlashTest, ProcessorRestartIsCountedWhenItLeavesReset) {
  attach("GD25Q64C");
  for (std::uint16_t v : {0x41, 0x8041, 0x41, 0x40}) wr(kProcessor, v);
  EXPECT_EQ(nvr->processorRestarts(), 0u);  // released while still halted
  for (std::uint16_t v : {0x41, 0x8041, 0x40}) wr(kProcessor, v);
  EXPECT_EQ(nvr->processorRestarts(), 1u);
  EXPECT_EQ(rd(kProcessor), 0x40);
}

// The flash interface and the firmware watch one processor block: neither
// takes the other's 1E.C001 away, whichever comes first.
TEST_F(NvrFlashTest, ProcessorIsSharedWithTheFirmware) {
  TxPhaseFirmware before(phy);
  attach("GD25Q64C");
  TxPhaseFirmware after(phy);
  phy.memory().setByte(TxPhaseFirmware::kListEnd, 0x10);
  for (std::uint16_t v : {0x41, 0x8041, 0x40}) wr(kProcessor, v);
  EXPECT_EQ(nvr->processorRestarts(), 1u);
  EXPECT_EQ(before.restarts().size(), 1u);
  EXPECT_EQ(after.restarts().size(), 1u);
  EXPECT_EQ(after.restarts()[0].listEnd, 0x10u);
  EXPECT_EQ(&phy.processor(), &phy.processor());
  EXPECT_EQ(phy.processor().restarts(), 1u);
}

}  // namespace
}  // namespace simphy

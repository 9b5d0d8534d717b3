// Raw register scripts against the NVR flash front end: what a host writes
// over MDIO, what the registers and the part show, which rules are reported.
#include <gtest/gtest.h>

#include <memory>
#include <set>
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

TEST_F(NvrFlashTest, BusyBitShowsForTheConfiguredReads) {
  attach("GD25Q64C", {.busyReads = 2});
  takeControl();
  transfer(0x809F, 0x0400);
  EXPECT_EQ(rd(kCommand) & 0x100, 0x100);
  EXPECT_EQ(rd(kCommand) & 0x100, 0x100);
  EXPECT_EQ(rd(kCommand) & 0x100, 0);
  EXPECT_EQ(readData(), 0x001740C8u);
}

// A busy range: every transfer shows busy for its own count within it, and
// a start before busy clears is refused.
TEST_F(NvrFlashTest, BusyRangeDrawsACountForEachTransfer) {
  attach("GD25Q64C", {.busyReads = 1, .busyReadsMax = 20});
  takeControl();
  std::set<unsigned> counts;
  for (int i = 0; i < 100; ++i) {
    transfer(0x809F, 0x0400);
    unsigned busy = 0;
    while (rd(kCommand) & 0x100) ++busy;
    counts.insert(busy);
    EXPECT_EQ(readData(), 0x001740C8u);
  }
  EXPECT_EQ(*counts.begin(), 1u);
  EXPECT_EQ(*counts.rbegin(), 20u);
  EXPECT_GT(counts.size(), 10u);
  EXPECT_TRUE(ctx.violations().empty());
  transfer(0x809F, 0x0400);
  transfer(0x809F, 0x0400);  // at once: still busy
  EXPECT_TRUE(ctx.violated(flashsim::Rule::transfer_while_busy));
  ctx.clear_violations();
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

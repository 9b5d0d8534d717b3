// The cable-diagnostic firmware behind 1E.C470, driven register by register.
#include <vector>

#include "merrowxcvr.h"
#include "simphy/busy.h"
#include "simphy/cable_diags.h"
#include "simphy/testing.h"

namespace simphy {
namespace {

constexpr std::uint32_t kAddr = 0x0C;
using Diag = CableDiagFirmware::Test;

// Registers are reached in two ways: the API calls go through the bus and count as firmware polls,
// while phy.peek() looks at stored values without advancing anything.
class CableFirmware : public BusTest {
 protected:
  Phy& phy = bus.add(kAddr);
  BusyScript busy{phy};
  CableDiagFirmware fw{phy, busy};

  std::uint16_t control() { return ZQ_API_MDIO_Read(kAddr, 0x1E, 0xC470); }
  void setControl(std::uint16_t v) { ZQ_API_MDIO_Write(kAddr, 0x1E, 0xC470, v); }
  void waitForPhy() {
    const ZQ_PortHandle h{ZQ_PIRN, kAddr};
    ZQ_API_Wait(1, &h);
  }
  bool busyRead() { return ZQ_API_MDIO_Read(kAddr, 0x1E, 0xC831) & 0x8000; }
  // The firmware publishes the address of the current result block in two halves, high half in
  // C802.
  std::uint32_t blockAddress() {
    return std::uint32_t{phy.peek(0x1E, 0xC802)} << 16 | phy.peek(0x1E, 0xC804);
  }
};

TEST_F(CableFirmware, BasicTestRunsForScriptedReadsThenFillsItsRegisters) {
  fw.setBasic(0x1234, {0xA1B2, 0xC3D4, 0xE5F6, 0x0718});
  fw.setRunReads(3);
  setControl(0x0010);
  EXPECT_EQ(fw.running(), Diag::Basic);
  // Three reads still show the run bit and the fourth finds the test finished. The peek between
  // them is no bus read, so it does not use up one of the scripted reads, and it shows that
  // results are absent until completion.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(control(), 0x0010);
  EXPECT_EQ(phy.peek(0x1E, 0xC800), 0);
  EXPECT_EQ(control(), 0x0000);
  EXPECT_EQ(fw.running(), Diag::None);
  EXPECT_EQ(phy.peek(0x1E, 0xC800), 0x1234);
  EXPECT_EQ(phy.peek(0x1E, 0xC807), 0x0718);
}

TEST_F(CableFirmware, StartMakesTheFollowingPollBusy) {
  busy.atEachPoll(Busy::reads(1));
  // Overrides the busy script for one poll: five busy reads instead of one. The second
  // waitForPhy() shows the override is used up.
  fw.setStartBusy(Busy::reads(5));
  setControl(0x8010);
  waitForPhy();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(busyRead());
  EXPECT_FALSE(busyRead());
  waitForPhy();  // the next poll: the script's own setting again
  EXPECT_TRUE(busyRead());
  EXPECT_FALSE(busyRead());
}

TEST_F(CableFirmware, TdrPartsFollowEachRequest) {
  // The first word of each part is its own number, so a block holding another part's data would
  // fail the comparison.
  for (unsigned p = 0; p < 4; ++p)
    fw.setTdrPart(p, {std::vector<std::uint16_t>{static_cast<std::uint16_t>(p), 0x1234},
                      {0x5678, 0x9ABC},
                      {1, 2},
                      {3, 4}});
  fw.setRunReads(0);
  fw.setPartReads(1);
  setControl(0x8010);  // TDR
  EXPECT_EQ(fw.running(), Diag::Tdr);
  // With zero run reads, the first read already shows completion.
  EXPECT_EQ(control(), 0x0000);  // done: part 0 ready
  for (unsigned p = 0; p < 4; ++p) {
    const std::uint32_t a = blockAddress();
    EXPECT_EQ(a, CableDiagFirmware::kBlockBase + p * CableDiagFirmware::kBlockStride);
    // The block begins with part, mode and a little-endian 16-bit length, here p, 0 and 2. The
    // samples follow, low byte first, so 0x1234 appears as 34 12.
    EXPECT_EQ(phy.memory().read(a, 8),
              (std::vector<std::uint8_t>{static_cast<std::uint8_t>(p), 0, 2, 0,
                                         static_cast<std::uint8_t>(p), 0, 0x34, 0x12}));
    // Offset 16 is the 4-byte header plus three groups of two 16-bit samples (12 bytes), which
    // makes this the fourth group.
    EXPECT_EQ(phy.memory().read(a + 16, 4), (std::vector<std::uint8_t>{3, 0, 4, 0}));
    if (p == 3) break;
    // Bit 15 without the start bit 0x0010 asks for another part of the same test.
    setControl(0x8000);  // the next part
    EXPECT_EQ(control(), 0x8000);
    EXPECT_EQ(control(), 0x0000);
  }
  EXPECT_EQ(fw.partsLaid(), 4u);
  // After the last part the request bit stays set, so software that asks too often would keep
  // polling.
  setControl(0x8000);  // nothing more to come
  EXPECT_EQ(control(), 0x8000);
  EXPECT_EQ(control(), 0x8000);
  EXPECT_EQ(fw.partsLaid(), 4u);
}

TEST_F(CableFirmware, NoiseModeAndAnomaliesInTheHeader) {
  fw.setRunReads(0);
  // The overrides change the header alone. Part reads 2 although this is part 0, mode is left
  // unset and keeps the real 1, and length 1025 (0x0401) is stored as 01 04 though three samples
  // were given.
  fw.setNoisePart(0, {7, 8, 9}, {.part = 2, .mode = std::nullopt, .length = 1025});
  setControl(0xE010);  // noise, mode 1
  EXPECT_EQ(fw.running(), Diag::Noise1);
  control();
  const std::uint32_t a = blockAddress();
  EXPECT_EQ(phy.memory().read(a, 10), (std::vector<std::uint8_t>{2, 1, 0x01, 0x04, 7, 0, 8, 0, 9, 0}));
  // Sample 1024 is the last one the false length covers; it reads as zero.
  EXPECT_EQ(phy.memory().read(a + 4 + 2 * 1024, 2), (std::vector<std::uint8_t>{0, 0}));  // padded

  // Here part and length are left unset, so the header shows the real 5 and 1, with mode forced to
  // 3.
  fw.setRfi({0xBEEF}, {.part = std::nullopt, .mode = 3, .length = std::nullopt});
  setControl(0xA010);  // RFI
  control();
  EXPECT_EQ(blockAddress(), CableDiagFirmware::kBlockBase + 5 * CableDiagFirmware::kBlockStride);
  EXPECT_EQ(phy.memory().read(blockAddress(), 6),
            (std::vector<std::uint8_t>{5, 3, 1, 0, 0xEF, 0xBE}));
}

TEST_F(CableFirmware, SecondStartWhileATestRunsIsRecorded) {
  setControl(0x8010);  // TDR runs
  setControl(0x0010);  // the running bit kept, part request cleared: allowed
  EXPECT_TRUE(bus.violations().empty()) << bus.violations().text();
  setControl(0xC010);  // noise selected and started while TDR runs
  ASSERT_EQ(bus.violations().list().size(), 1u);
  EXPECT_NE(bus.violations().list()[0].find("while one runs"), std::string::npos);
  bus.violations().clear();
  EXPECT_EQ(fw.running(), Diag::Tdr);
  // The refused start is not counted, and the running test stays TDR.
  EXPECT_EQ(fw.starts(), 1u);
}

}  // namespace
}  // namespace simphy

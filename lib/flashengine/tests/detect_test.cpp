// Part detection, the parameter record and its SFDP path, and the two waits,
// against a small stand-in of the interface.
#include <gtest/gtest.h>

#include <algorithm>

#include "flashengine/clock.h"
#include "fake_flash.h"
#include "zq_flash.h"

namespace {

using flashtest::FakeFlashBus;

// Counts over the whole opcode record of the bus, so an opcode sent in an earlier step still
// matches; a test that asks whether something was not sent needs a bus of its own.
bool sent(const FakeFlashBus &bus, uint8_t opcode) {
  return std::count(bus.opcodes.begin(), bus.opcodes.end(), opcode) > 0;
}

// One row of the detection table: what the bus answers, then what detection must return, store and
// print. id is in the order the bytes arrive; type and message are checked for failing rows too,
// where type is 101.
struct DetectCase {
  const char *name;
  std::vector<uint8_t> id;
  uint16_t firstRead;
  bool sfdp;
  int result;
  uint32_t type;
  const char *message;
};

TEST(Detect, IdentifierTable) {
  // Several rows differ in one input only. 041E and 041D part at the fourth identifier byte, and
  // the 0xEF 0x40 0x18 pair at whether SFDP answers. The printed device number is bytes 1 and 2 as
  // 0x4018, but for an unknown Atmel part byte 1 alone, 0x99.
  const DetectCase cases[] = {
      {"041E", {0x1F, 0x24, 0x00, 0x01}, 0xFFFF, false, 0, 2,
       "FLASH type = Atmel AT45DB041E\n"},
      {"041D", {0x1F, 0x24, 0x00, 0x00}, 0xFFFF, false, 0, 1,
       "FLASH type = Atmel AT45DB041D\n"},
      {"641E", {0x1F, 0x28, 0x00, 0x01}, 0xFFFF, false, 0, 20,
       "FLASH type = Atmel AT45DB641E\n"},
      {"W25Q16DW", {0xEF, 0x60, 0x15, 0x00}, 0xFFFF, false, 0, 12,
       "FLASH type = Winbond W25Q16DW\n"},
      {"W25Q32JV", {0xEF, 0x70, 0x16, 0x00}, 0xFFFF, false, 0, 17,
       "FLASH type = Winbond W25Q32JV\n"},
      {"MT25QU", {0x20, 0xBB, 0x21, 0x00}, 0xFFFF, false, 0, 19, "FLASH type = Micron MT25QU\n"},
      {"GD25Q64C", {0xC8, 0x40, 0x17, 0x00}, 0xFFFF, false, 0, 16, "FLASH type = ELM GD25Q64C\n"},
      {"first read", {0xEF, 0x70, 0x16, 0x00}, 0x651F, false, 0, 0,
       "FLASH type = Atmel AT25F512A\n"},
      {"SFDP", {0xEF, 0x40, 0x18, 0x00}, 0xFFFF, true, 0, 90,
       "FLASH type = Standard Discoverable\n"},
      {"unknown without SFDP", {0xEF, 0x40, 0x18, 0x00}, 0xFFFF, false, 205, 101,
       "FLASH type = Unknown; manufacturerID = 0xef; deviceID = 0x4018\n"},
      {"unknown Atmel compares b2", {0x1F, 0x99, 0x12, 0x00}, 0xFFFF, false, 205, 101,
       "FLASH type = Unknown; manufacturerID = 0x1f; deviceID = 0x99\n"},
      {"absent", {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, true, 205, 101,
       "FLASH type = Unknown; manufacturerID = 0xff; deviceID = 0xffff\n"},
  };
  for (const DetectCase &c : cases) {
    // A new bus for each row keeps the opcodes of one row out of the checks of the next. use is
    // declared after bus and so is destroyed before it.
    FakeFlashBus bus;
    flashtest::UseBus use(bus);
    bus.jedecId = c.id;
    bus.firstRead = c.firstRead;
    if (c.sfdp) bus.sfdp = flashtest::sfdpArea(1, 0, {0xFFF920E5, 0x01FFFFFF});
    const ZQ_PortHandle t{5, 20};
    // Start values that no row expects, so an output that detection forgets to store fails the
    // comparison.
    uint32_t type = 12345, raw = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZQ_API_DetermineFLASH_Type(&t, &type, &raw), c.result) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    // The read answered by firstRead is judged before the identifier: 0x651F settles the type and
    // 9Fh is not sent. That row carries the W25Q32JV identifier, so a wrong order would give 17
    // instead of 0.
    EXPECT_EQ(sent(bus, 0x9F), c.firstRead != 0x651F) << c.name;
    // An all-ones identifier never leads to an SFDP read.
    if (c.id[0] == 0xFF) {
      // The absent row does have an SFDP area on the bus, so a probe here would find a table and
      // report type 90 for a missing part.
      EXPECT_FALSE(sent(bus, 0x5A)) << c.name;
    }
    // The raw value holds the first byte lowest: 1F 24 00 01 becomes 0x0100241F. When the first
    // read decides, raw is that 16-bit answer instead.
    const uint32_t id = uint32_t(c.id[0] | c.id[1] << 8 | c.id[2] << 16 | c.id[3] << 24);
    EXPECT_EQ(raw, c.firstRead == 0x651F ? 0x651Fu : id) << c.name;
  }
}

// Kind 0 is answered from the handle alone: the message and type 100 come without one access to
// the interface. The null last argument shows that the raw identifier is optional.
TEST(Detect, KindZeroIsADcSlave) {
  FakeFlashBus bus;
  flashtest::UseBus use(bus);
  const ZQ_PortHandle t{0, 20};
  uint32_t type = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ZQ_API_DetermineFLASH_Type(&t, &type, nullptr), ZQ_FLASH_NOT_PRESENT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "FLASH type = This (TARVO) PHY is a DC Slave\n");
  EXPECT_EQ(type, 100u);
  EXPECT_TRUE(bus.log.empty());
}

TEST(Detect, OtherKindsReadZeroAndFindNothing) {
  FakeFlashBus bus;
  flashtest::UseBus use(bus);
  const ZQ_PortHandle t{3, 20};
  uint32_t type = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ZQ_API_DetermineFLASH_Type(&t, &type, nullptr), ZQ_FLASH_NOT_PRESENT);
  // Fetching the text also ends the capture, which must happen before another one can start; the
  // message itself is not compared.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(type, 101u);
  EXPECT_TRUE(bus.log.empty());
}

TEST(Detect, BusyInterface) {
  FakeFlashBus bus;
  flashtest::UseBus use(bus);
  bus.stuckBusy = true;
  const ZQ_PortHandle t{5, 21};
  uint32_t type = 77;
  const uint64_t before = flashTicks();
  testing::internal::CaptureStdout();
  EXPECT_EQ(ZQ_API_DetermineFLASH_Type(&t, &type, nullptr), ZQ_FLASH_INTERFACE_TIMEOUT);
  // The first ready check fails quietly and leaves the type alone.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(type, 77u);
  const uint64_t waited = flashTicks() - before;
  // The lower bound catches a wait that gives up early, the upper one (2.1 s) a second full wait
  // added after the first has failed.
  EXPECT_GE(waited, 2 * flash::kTicksPerSecond);
  EXPECT_LT(waited, 2 * flash::kTicksPerSecond + flash::kTicksPerSecond / 10);
}

TEST(Wait, FlashStatusTimesOutAfterThePartsTimeout) {
  FakeFlashBus bus;
  flashtest::UseBus use(bus);
  bus.status = 0x01;  // write in progress, for ever
  const ZQ_PortHandle t{5, 22};
  FlashParameters p;
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 17, &p), 0);
  const uint64_t before = flashTicks();
  EXPECT_EQ(waitFlashStatus(&t, &p), ZQ_FLASH_TIMEOUT);
  const uint64_t waited = flashTicks() - before;
  // The limit is the 50 s of the record for type 17, not a constant of the wait; one more second
  // is allowed for overhead.
  EXPECT_GE(waited, 50 * flash::kTicksPerSecond);
  EXPECT_LT(waited, 51 * flash::kTicksPerSecond);
  bus.status = 0;
  EXPECT_EQ(waitFlashStatus(&t, &p), ZQ_FLASH_STATUS_REACHED);
  // DataFlash polarity: ready when bit 7 is set.
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 2, &p), 0);
  bus.status = 0x80;
  EXPECT_EQ(waitFlashStatus(&t, &p), ZQ_FLASH_STATUS_REACHED);
}

TEST(Parameters, DefaultCommandWords) {
  const ZQ_PortHandle t{5, 23};
  FlashParameters p;
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 17, &p), 0);
  // The order must match got below, entry for entry. The low byte of a first word is the opcode,
  // as in 0x8006 for 06h or 0x80C7 for C7h.
  const uint16_t want[] = {0x8006, 0,      0x80C7, 0,      0x8001, 1,      0x8005, 0x0100,
                           0x8003, 0x0403, 0x8403, 0x0403, 0xC402, 0x0403, 0x8003, 0x0103,
                           0x4002, 0xC002, 0x803D, 3};
  const uint16_t got[] = {p.writeEnableWord1,    p.writeEnableWord2,  p.chipEraseWord1,
                          p.chipEraseWord2,      p.writeStatusWord1,  p.writeStatusWord2,
                          p.readStatusWord1,     p.readStatusWord2,   p.readWord1,
                          p.readWord2,           p.readBurstWord1,    p.readBurstWord2,
                          p.programBurstWord1,   p.programBurstWord2, p.readByteWord1,
                          p.readByteWord2,       p.programLastWord,   p.programLastStartWord,
                          p.pageSizeSwitchWord1, p.pageSizeSwitchWord2};
  // The length comes from want alone, so got must have at least as many entries; add new words to
  // both arrays.
  EXPECT_TRUE(std::equal(std::begin(want), std::end(want), std::begin(got)));
  EXPECT_EQ(p.capacity, 0x400000u);
  EXPECT_EQ(p.timeoutSeconds, 50);
}

// The same record is reused for row after row, so a lookup must also clear what the previous part
// left. Type 0, without erase units, is read after type 6, which has a D8h one.
TEST(Parameters, PartRows) {
  const ZQ_PortHandle t{5, 23};
  FlashParameters p;
  // DataFlash: no write enable or status write, chip erase with address bytes.
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 1, &p), 0);
  EXPECT_EQ(p.writeEnableWord1, 0);
  EXPECT_EQ(p.writeStatusWord1, 0);
  EXPECT_EQ(p.writeStatusWord2, 0);
  // A second word of 3 goes with a chip erase that sends address bytes; type 17, whose C7h stands
  // alone, has 0 here.
  EXPECT_EQ(p.chipEraseWord2, 3);
  EXPECT_EQ(p.readStatusWord1, 0x80D7);
  EXPECT_EQ(p.pageBufferPart, 1);
  // The D series has no 02h: it programs through its buffer with 82h.
  EXPECT_EQ(p.programOpcode, 0x82);
  // The default words with only the opcode byte exchanged: 0xC402 becomes 0xC482 and 0x4002
  // becomes 0x4082.
  EXPECT_EQ(p.programBurstWord1, 0xC482);
  EXPECT_EQ(p.programLastWord, 0x4082);
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 2, &p), 0);
  EXPECT_EQ(p.programBurstWord1, 0xC402);
  // The multi-die part's die erase carries an address.
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 19, &p), 0);
  EXPECT_EQ(p.chipEraseWord1, 0x80C4);
  EXPECT_EQ(p.chipEraseWord2, 3);
  EXPECT_EQ(p.capacity, 0x8000000u);
  // No small erase units.
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 6, &p), 0);
  EXPECT_EQ(p.erase1Pages, 0);
  EXPECT_EQ(p.erase2Pages, 0);
  EXPECT_EQ(p.erase3Opcode, 0xD8);
  for (uint32_t type : {0u, 3u, 4u}) {
    ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, type, &p), 0);
    // Page counts cannot be negative, so the sum is zero only if all three units are absent.
    EXPECT_EQ(p.erase1Pages + p.erase2Pages + p.erase3Pages, 0) << type;
  }
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 0, &p), 0);
  EXPECT_EQ(p.pageSize, 128);
  EXPECT_EQ(p.chipEraseOpcode, 0x62);
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 15, &p), 0);
  EXPECT_EQ(p.erase1Opcode, 0xD7);
  // Unusable and unknown types.
  EXPECT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 100, &p), ZQ_FLASH_TYPE_UNUSABLE);
  EXPECT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 101, &p), ZQ_FLASH_TYPE_UNUSABLE);
  // An unlisted type still returns 0. The capacity of 0 is what tells a caller that the part is
  // not known.
  EXPECT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 55, &p), 0);
  EXPECT_EQ(p.capacity, 0u);
  // Other kinds get no command words.
  const ZQ_PortHandle phy{2, 0};
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&phy, 17, &p), 0);
  EXPECT_EQ(p.readWord1, 0);
  EXPECT_EQ(p.capacity, 0x400000u);
}

// DWORD 1: 4 KiB erase opcode 0x20 (bits 1:0 = 01); DWORD 2: 2^25 bits.
constexpr uint32_t kDword1 = 0xFFF920E5, kDword2 = 0x80000019;

// Runs the SFDP path, type 90, over the given area and returns the record by value, so it outlives
// the local bus. The check is EXPECT because ASSERT needs a function that returns void.
FlashParameters sfdpParameters(const std::vector<uint8_t> &area) {
  FakeFlashBus bus;
  flashtest::UseBus use(bus);
  bus.sfdp = area;
  const ZQ_PortHandle t{5, 24};
  FlashParameters p;
  EXPECT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&t, 90, &p), 0);
  return p;
}

TEST(Sfdp, Revision10) {
  const auto p = sfdpParameters(flashtest::sfdpArea(1, 0, {kDword1, kDword2}));
  EXPECT_EQ(p.pageSize, 256);
  EXPECT_EQ(p.timeoutSeconds, 60);
  EXPECT_EQ(p.writeEnableOpcode, 0x06);
  EXPECT_EQ(p.writeEnableWord1, 0x8006);
  EXPECT_EQ(p.capacity, 0x400000u);
  EXPECT_EQ(p.erase1Opcode, 0x20);
  // Erase units are held in pages: 4096 / 256 = 16.
  EXPECT_EQ(p.erase1Pages, 16);
  EXPECT_EQ(p.chipEraseOpcode, 0xC7);
  EXPECT_EQ(p.readStatusWord1, 0x8005);
}

TEST(Sfdp, EraseTypes) {
  // Word 8: 4 KiB with 0x20 (skipped), 32 KiB with 0x52; word 9: 64 KiB with
  // 0xD8, 256 KiB with 0xDC (ignored).
  const auto p = sfdpParameters(flashtest::sfdpArea(
      1, 0, {kDword1, kDword2, 0, 0, 0, 0, 0, 0x520F200C, 0xDC12D810}));
  // Each half word is a size exponent with its opcode above it: 0x520F is 2^15 bytes with 52h, or
  // 128 pages of 256, and 0xD810 is 2^16 bytes with D8h, or 256 pages.
  EXPECT_EQ(p.erase2Opcode, 0x52);
  EXPECT_EQ(p.erase2Pages, 128);
  EXPECT_EQ(p.erase3Opcode, 0xD8);
  EXPECT_EQ(p.erase3Pages, 256);
}

// Bit 3 of DWORD 1 changes writeEnableOpcode but not writeEnableWord1. The two fields may differ,
// so neither can be derived from the other.
TEST(Sfdp, VolatileStatusEnableIsOnlyForStatusWrites) {
  const auto p = sfdpParameters(flashtest::sfdpArea(1, 0, {kDword1 | 1 << 3, kDword2}));
  EXPECT_EQ(p.writeEnableOpcode, 0x50);
  // Erase and program enable with 06.
  EXPECT_EQ(p.writeEnableWord1, 0x8006);
}

// The parameters use the table's numbering from 1, the vector counts from 0: dword10 goes to d[9].
// Dwords not set here stay zero, including the erase types in 8 and 9.
std::vector<uint32_t> newerTable(uint32_t dword10, uint32_t dword11, uint32_t dword14,
                                 uint32_t dword16) {
  std::vector<uint32_t> d(16, 0);
  d[0] = kDword1;
  d[1] = kDword2;
  d[9] = dword10;
  d[10] = dword11;
  d[13] = dword14;
  d[15] = dword16;
  return d;
}

TEST(Sfdp, NewerTable) {
  // Page 2^8; chip erase typical (3 + 1) x 4 s = 16 s; multiplier 2 + 1.
  const auto p = sfdpParameters(
      flashtest::sfdpArea(1, 6, newerTable(2, 2u << 29 | 3u << 24 | 8 << 4, 1 << 3, 1 << 2)));
  EXPECT_EQ(p.pageSize, 256);
  // Typical time, times 2, times (2 + 1): 96 s. Bit 3 of DWORD 14 selects polling with 70h, and
  // bit 2 of DWORD 16 the 50h enable, as bit 3 of DWORD 1 is clear here.
  EXPECT_EQ(p.timeoutSeconds, 16 * 2 * 3);
  EXPECT_EQ(p.readStatusOpcode, 0x70);
  EXPECT_EQ(p.readyMask, 0x80);
  EXPECT_EQ(p.readyPolarity, 1);
  EXPECT_EQ(p.writeEnableOpcode, 0x50);
  EXPECT_EQ(p.writeEnableWord1, 0x8006);
}

TEST(Sfdp, TimeoutsAreComputedWideAndNeverZero) {
  // 32 x 64 s typical: past what 16 bits of milliseconds hold.
  auto p = sfdpParameters(
      flashtest::sfdpArea(1, 6, newerTable(0, 3u << 29 | 31u << 24 | 8 << 4, 0, 0)));
  EXPECT_EQ(p.timeoutSeconds, 2048 * 2);
  p = sfdpParameters(
      flashtest::sfdpArea(1, 6, newerTable(15, 3u << 29 | 31u << 24 | 8 << 4, 0, 0)));
  // 2048 s x 2 x (15 + 1) is 65536, one more than fits; cut to 16 bits it would become a timeout
  // of 0.
  EXPECT_EQ(p.timeoutSeconds, 0xFFFF);  // clamped to the record's width
  // 16 ms rounds to 0 s.
  p = sfdpParameters(flashtest::sfdpArea(1, 6, newerTable(0, 0u << 24 | 8 << 4, 0, 0)));
  // A zero would make the wait expire at once, so the default of 60 s takes its place.
  EXPECT_EQ(p.timeoutSeconds, 60);
}

// With bit 31 set the rest is an exponent: 2^31 bits are 0x10000000 bytes. With it clear the value
// is the bit count less one, so 0x7FFFFFFF gives the same size, and 0x00FFFFFF gives 0x1000000
// bits or 0x200000 bytes. The count of 2^31 bits does not fit a signed 32-bit integer.
TEST(Sfdp, Capacity) {
  auto p = sfdpParameters(flashtest::sfdpArea(1, 0, {kDword1, 0x8000001F}));
  EXPECT_EQ(p.capacity, 0x10000000u);
  p = sfdpParameters(flashtest::sfdpArea(1, 0, {kDword1, 0x7FFFFFFF}));
  EXPECT_EQ(p.capacity, 0x10000000u);
  p = sfdpParameters(flashtest::sfdpArea(1, 0, {kDword1, 0x00FFFFFF}));
  EXPECT_EQ(p.capacity, 0x200000u);
}

TEST(Sfdp, NoBasicTableLeavesTheDefaults) {
  auto area = flashtest::sfdpArea(1, 0, {kDword1, kDword2});
  // Byte 8 opens the first parameter header, after the 8-byte SFDP header. The signature stays
  // valid, so the area is still recognised and only the search for the basic table fails; the
  // lookup returns 0 even so.
  area[8] = 0x81;  // another table's identifier
  const auto p = sfdpParameters(area);
  EXPECT_EQ(p.capacity, 0u);
  EXPECT_EQ(p.timeoutSeconds, 60);
}

}  // namespace

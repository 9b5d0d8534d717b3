// Four entries of the flash interface that imagewright's main does not call,
// through their C names on the simulated parts: detectFlashType,
// sfdpFlashParameters, checkMailboxCrc and modifyKeepSectors.  What they
// report is checked against the part's datasheet, SFDP bytes built here, a
// CRC computed here and the part's contents.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "sim_flash.h"

namespace {

using Bytes = std::vector<uint8_t>;
using flashtest::CaptureOutput;
using flashtest::SimFlash;

flashsim::PartSpec modelled(std::string_view name) {
  const flashsim::PartSpec *part = flashsim::find_part(name);
  if (!part) throw std::runtime_error("no simulated part " + std::string(name));
  return *part;
}

// Control of the interface taken with the processor halted for the life of
// the object.
struct Control {
  explicit Control(SimFlash &sim) : sim(sim) {
    ZQ_TakeControlOfFLASH(&sim.target, &saved[0], &saved[1], &saved[2], &saved[3], 1, 16);
  }
  ~Control() {
    ZQ_ReturnControlOfFLASH(&sim.target, &saved[0], &saved[1], &saved[2], &saved[3]);
  }
  Control(const Control &) = delete;
  Control &operator=(const Control &) = delete;
  SimFlash &sim;
  uint16_t saved[4] = {};
};

// ---- detectFlashType ------------------------------------------------------

struct DetectCase {
  const char *name;
  flashsim::PartSpec part;
  uint32_t kind;
  int result;
  uint32_t type;
  const char *message;
};

flashsim::PartSpec withoutSfdp(std::string_view name) {
  flashsim::PartSpec part = modelled(name);
  part.sfdp = {};
  return part;
}

TEST(DetectFlashType, ModelledUnknownAndAbsentParts) {
  const DetectCase cases[] = {
      {"W25Q32JV", modelled("W25Q32JV"), 5, 0, 17, "FLASH type = Winbond W25Q32JV\n"},
      {"AT25F512A", modelled("AT25F512A"), 5, 0, 0, "FLASH type = Atmel AT25F512A\n"},
      {"AT45DB041D", modelled("AT45DB041D"), 5, 0, 1, "FLASH type = Atmel AT45DB041D\n"},
      {"AT45DB041E on the other interface", modelled("AT45DB041E"), 6, 0, 2,
       "FLASH type = Atmel AT45DB041E\n"},
      {"not named, with SFDP", modelled("W25Q128FV"), 5, 0, ZQ_FLASH_TYPE_SFDP,
       "FLASH type = Standard Discoverable\n"},
      {"not named, without SFDP", withoutSfdp("W25Q128FV"), 5, ZQ_FLASH_NOT_PRESENT,
       ZQ_FLASH_TYPE_UNKNOWN, "FLASH type = Unknown; manufacturerID = 0xef; deviceID = 0x4018\n"},
      {"absent", modelled("absent"), 5, ZQ_FLASH_NOT_PRESENT, ZQ_FLASH_TYPE_UNKNOWN,
       "FLASH type = Unknown; manufacturerID = 0xff; deviceID = 0xffff\n"},
      {"kind 0", modelled("W25Q32JV"), 0, ZQ_FLASH_NOT_PRESENT, ZQ_FLASH_TYPE_NO_FLASH,
       "FLASH type = This (TARVO) PHY is a DC Slave\n"},
  };
  for (const DetectCase &c : cases) {
    SCOPED_TRACE(c.name);
    flashtest::SimOptions options;
    options.mac.require_halt = true;  // a transfer with the processor running is a violation
    options.mac.variant = c.kind == 6 ? flashsim::MacVariant::kind6 : flashsim::MacVariant::kind5;
    SimFlash sim(c.part, options);
    // The interface as its owner left it: processor running, its own clock
    // and transfer count.
    const uint32_t clock = c.kind == 6 ? 0x0155 : 0x0122;
    sim.write32(SimFlash::kPort, 0x0404, 0);
    sim.write32(SimFlash::kPort, 0x0534, clock);
    sim.write32(SimFlash::kPort, 0x0530, 0x0123);
    const ZQ_PortHandle target{c.kind, SimFlash::kPort};
    uint32_t type = 12345;
    CaptureOutput out;
    EXPECT_EQ(detectFlashType(&target, &type), c.result);
    EXPECT_EQ(out.text(), c.message);
    EXPECT_EQ(type, c.type);
    if (c.kind == 0) {
      EXPECT_TRUE(sim.opcodes().empty());
    }
    // Control is returned: the owner's registers hold what they held.
    EXPECT_EQ(sim.read32(SimFlash::kPort, 0x0404), 0u);
    EXPECT_EQ(sim.read32(SimFlash::kPort, 0x0534), clock);
    EXPECT_EQ(sim.read32(SimFlash::kPort, 0x0530), 0x0123u);
  }
}

// ---- sfdpFlashParameters --------------------------------------------------

// The record field by field, so that a difference names its field.
std::vector<std::pair<std::string, uint32_t>> fieldsOf(const FlashParameters &p) {
  return {{"type", p.type},
          {"chipEraseOpcode", p.chipEraseOpcode},
          {"writeEnableOpcode", p.writeEnableOpcode},
          {"writeStatusOpcode", p.writeStatusOpcode},
          {"statusValue", p.statusValue},
          {"readStatusOpcode", p.readStatusOpcode},
          {"readyMask", p.readyMask},
          {"readyPolarity", p.readyPolarity},
          {"readOpcode", p.readOpcode},
          {"programOpcode", p.programOpcode},
          {"erase1Opcode", p.erase1Opcode},
          {"erase2Opcode", p.erase2Opcode},
          {"erase3Opcode", p.erase3Opcode},
          {"pageSize", p.pageSize},
          {"pageBufferPart", p.pageBufferPart},
          {"erase1Pages", p.erase1Pages},
          {"erase2Pages", p.erase2Pages},
          {"erase3Pages", p.erase3Pages},
          {"timeoutSeconds", p.timeoutSeconds},
          {"writeEnableWord1", p.writeEnableWord1},
          {"writeEnableWord2", p.writeEnableWord2},
          {"chipEraseWord1", p.chipEraseWord1},
          {"chipEraseWord2", p.chipEraseWord2},
          {"writeStatusWord1", p.writeStatusWord1},
          {"writeStatusWord2", p.writeStatusWord2},
          {"readStatusWord1", p.readStatusWord1},
          {"readStatusWord2", p.readStatusWord2},
          {"readWord1", p.readWord1},
          {"readWord2", p.readWord2},
          {"readBurstWord1", p.readBurstWord1},
          {"readBurstWord2", p.readBurstWord2},
          {"programBurstWord1", p.programBurstWord1},
          {"programBurstWord2", p.programBurstWord2},
          {"readByteWord1", p.readByteWord1},
          {"readByteWord2", p.readByteWord2},
          {"programLastWord", p.programLastWord},
          {"programLastStartWord", p.programLastStartWord},
          {"pageSizeSwitchWord1", p.pageSizeSwitchWord1},
          {"pageSizeSwitchWord2", p.pageSizeSwitchWord2},
          {"capacity", p.capacity}};
}

// A part described by SFDP with the standard opcodes: chip erase C7h, write
// enable 06h, status write 01h, read status 05h ready when bit 0 is clear,
// read 03h, program 02h, and their command words.
FlashParameters standardSfdpRecord() {
  FlashParameters p{};
  p.type = ZQ_FLASH_TYPE_SFDP;
  p.chipEraseOpcode = 0xC7;
  p.writeEnableOpcode = 0x06;
  p.writeStatusOpcode = 0x01;
  p.readStatusOpcode = 0x05;
  p.readyMask = 0x01;
  p.readOpcode = 0x03;
  p.programOpcode = 0x02;
  p.pageSize = 256;
  p.timeoutSeconds = 60;
  p.writeEnableWord1 = 0x8006;
  p.chipEraseWord1 = 0x80C7;
  p.writeStatusWord1 = 0x8001;
  p.writeStatusWord2 = 1;
  p.readStatusWord1 = 0x8005;
  p.readStatusWord2 = 0x0100;
  p.readWord1 = 0x8003;
  p.readWord2 = 0x0403;
  p.readBurstWord1 = 0x8403;
  p.readBurstWord2 = 0x0403;
  p.programBurstWord1 = 0xC402;
  p.programBurstWord2 = 0x0403;
  p.readByteWord1 = 0x8003;
  p.readByteWord2 = 0x0103;
  p.programLastWord = 0x4002;
  p.programLastStartWord = 0xC002;
  p.pageSizeSwitchWord1 = 0x803D;
  p.pageSizeSwitchWord2 = 3;
  return p;
}

void put32(Bytes &area, size_t at, uint32_t v) {
  if (area.size() < at + 4) area.resize(at + 4, 0xFF);
  for (int i = 0; i < 4; ++i) area[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An SFDP area written out by hand: three parameter headers, of which the
// first and the second name the basic flash parameter table (the later one
// describes the part) and the third a vendor table.
//   0x30: revision 1.5, 11 dwords: 4 KiB erase 20h throughout, status
//         register volatile after 50h, 2^23 bits, erase types 4 KiB 20h,
//         32 KiB 52h, 64 KiB D8h and 256 KiB DCh, erase-time multiplier 3,
//         512-byte pages, chip erase typically (4 + 1) x 256 ms.
//   0x80: revision 1.0, 9 dwords, 2 MiB: superseded by the header after it.
const Bytes &handBuiltSfdp() {
  static const Bytes area = [] {
    Bytes a;
    put32(a, 0x00, 0x50444653);  // "SFDP"
    put32(a, 0x04, 0xFF020106);  // revision 1.6, 3 headers
    put32(a, 0x08, 0x09010000);  // basic table, revision 1.0, 9 dwords
    put32(a, 0x0C, 0xFF000080);
    put32(a, 0x10, 0x0B010500);  // basic table, revision 1.5, 11 dwords
    put32(a, 0x14, 0xFF000030);
    put32(a, 0x18, 0x02010084);  // vendor table 84h, revision 1.0
    put32(a, 0x1C, 0xFF0000C0);
    const uint32_t current[11] = {0xFFF1202D, 0x80000017, 0x6B08EB44, 0xBB423B08, 0xFFFFFFEE,
                                  0xFF00FFFF, 0xFF00FFFF, 0x520F200C, 0xDC12D810, 0x00000003,
                                  0x24000090};
    for (size_t i = 0; i < 11; ++i) put32(a, 0x30 + 4 * i, current[i]);
    const uint32_t superseded[9] = {0xFFF120E5, 0x00FFFFFF, 0, 0, 0, 0, 0, 0x520F200C,
                                    0x0000D810};
    for (size_t i = 0; i < 9; ++i) put32(a, 0x80 + 4 * i, superseded[i]);
    put32(a, 0xC0, 0x000FFFFF);
    put32(a, 0xC4, 0xDCD8525C);
    return a;
  }();
  return area;
}

flashsim::PartSpec withSfdpArea(std::string_view name, const Bytes &area) {
  flashsim::PartSpec part = modelled(name);
  part.sfdp_area = area;
  return part;
}

// The two modelled 128 Mbit parts: 4 KiB 20h, 32 KiB 52h and 64 KiB D8h
// erases in 256-byte pages.
void sixteenMegabytes(FlashParameters &p) {
  p.erase1Opcode = 0x20, p.erase1Pages = 16;
  p.erase2Opcode = 0x52, p.erase2Pages = 128;
  p.erase3Opcode = 0xD8, p.erase3Pages = 256;
  p.capacity = 16 << 20;
}

struct SfdpCase {
  const char *name;
  flashsim::PartSpec part;
  std::function<void(FlashParameters &)> differences;  // from standardSfdpRecord()
};

TEST(SfdpFlashParameters, RecordFromTheTable) {
  const SfdpCase cases[] = {
      // Revision 1.0: the 4/32/64 KiB erase set, 128 Mbit, 256-byte pages
      // and 60 s for want of timing dwords.
      {"W25Q128FV", modelled("W25Q128FV"), sixteenMegabytes},
      // Revision 1.6: busy is polled through the flag status register (70h,
      // bit 7 set when ready); the chip erase is typically 38 s, which the
      // table holds as 10 x 4 s, and the maximum is 2 x (1 + 1) times that.
      {"MT25QU128", modelled("MT25QU128"),
       [](FlashParameters &p) {
         sixteenMegabytes(p);
         p.readStatusOpcode = 0x70, p.readyMask = 0x80, p.readyPolarity = 1;
         p.readStatusWord1 = 0x8070;
         p.timeoutSeconds = 160;
       }},
      // The later basic table: 512-byte pages, so the units are 8, 64 and
      // 128 pages; 1280 ms is 1 s, times 2 x (3 + 1); 50h before a status
      // write, while erase and program keep 06h, which sets the latch.
      {"hand-built", withSfdpArea("W25Q128FV", handBuiltSfdp()),
       [](FlashParameters &p) {
         p.pageSize = 512;
         p.erase1Opcode = 0x20, p.erase1Pages = 8;
         p.erase2Opcode = 0x52, p.erase2Pages = 64;
         p.erase3Opcode = 0xD8, p.erase3Pages = 128;
         p.timeoutSeconds = 8;
         p.writeEnableOpcode = 0x50;
         p.capacity = 1 << 20;
       }},
  };
  for (const SfdpCase &c : cases) {
    SCOPED_TRACE(c.name);
    SimFlash sim(c.part);
    Control control(sim);
    uint32_t type = 0;
    {
      CaptureOutput quiet;
      ASSERT_EQ(ZQ_API_DetermineFLASH_Type(&sim.target, &type, nullptr), 0);
    }
    ASSERT_EQ(type, uint32_t{ZQ_FLASH_TYPE_SFDP});
    // A record that held another part's values, a DataFlash one, is filled
    // anew.
    FlashParameters p;
    ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&sim.target, 1, &p), 0);
    sfdpFlashParameters(&sim.target, &p);
    FlashParameters want = standardSfdpRecord();
    c.differences(want);
    const auto got = fieldsOf(p), wanted = fieldsOf(want);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], wanted[i]);
  }
}

// ---- checkMailboxCrc ------------------------------------------------------

// CRC-16/XMODEM, bit by bit.
uint16_t xmodem(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t byte : bytes) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// What the programmed-data CRC takes in: the whole little-endian 32-bit
// words, each most significant byte first; a last partial word is left out.
Bytes inWordOrder(std::span<const uint8_t> bytes) {
  Bytes out;
  for (size_t w = 0; w + 4 <= bytes.size(); w += 4)
    for (int k = 3; k >= 0; --k) out.push_back(bytes[w + k]);
  return out;
}

struct MailboxCase {
  const char *name;
  uint32_t length;
  int flipAt;  // a byte changed in the image handed to the check; -1 none
  int result;
};

std::string mailboxLine(const char *verdict, unsigned reported, unsigned computed) {
  char line[160];
  std::snprintf(line, sizeof line,
                "%s CRC for loaded flash image (mailBoxCrc == 0x%X and crc16Calculated == 0x%X)\n",
                verdict, reported, computed);
  return line;
}

TEST(CheckMailboxCrc, RegisterAgainstTheImage) {
  const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  ASSERT_EQ(xmodem(digits), 0x31C3);  // the CRC's check value
  const MailboxCase cases[] = {
      {"whole words", 12, -1, 1},
      {"a partial last word", 10, -1, 1},
      {"pages and a partial word", 1002, -1, 1},
      {"a byte that differs", 1002, 517, 0},
      {"a differing byte in the partial word", 10, 9, 1},
  };
  for (const MailboxCase &c : cases) {
    SCOPED_TRACE(c.name);
    SimFlash sim("W25Q32JV");
    Control control(sim);
    FlashParameters p;
    ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&sim.target, 17, &p), 0);
    const Bytes image = flashtest::randomBytes(c.length, c.length);
    {
      CaptureOutput quiet;
      ASSERT_EQ(ZQ_API_ChipErase(&sim.target, &p), 0);
      // The interface's CRC starts when bit 12 of the command register is set.
      flashRegWrite(SimFlash::kPort, 0x0100, flashRegRead(SimFlash::kPort, 0x0100) | 0x1000);
      uint32_t written = 0;
      ASSERT_EQ(ZQ_API_ProgramKnownFLASH(&sim.target, &p, nullptr, 0, c.length, image.data(),
                                         &written),
                0);
    }
    ASSERT_TRUE(std::equal(image.begin(), image.end(), sim.array().begin()));
    const uint16_t programmed = xmodem(inWordOrder(image));
    Bytes handed = image;
    if (c.flipAt >= 0) handed[c.flipAt] ^= 0x40;
    const uint16_t computed = xmodem(inWordOrder(handed));

    CaptureOutput out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(checkMailboxCrc(handed.data(), c.length, &sim.target), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out.text(), mailboxLine(c.result ? "Correct" : "Incorrect", programmed, computed));
  }
}

// ---- modifyKeepSectors ----------------------------------------------------

struct KeepCase {
  const char *name;
  const char *part;
  uint32_t type;
  uint32_t from, to;
  int result;
  std::vector<uint32_t> erased;  // the sectors erased, by address
  flashtest::SimOptions options{};
};

// The addresses of the commands with OPCODE.
std::vector<uint32_t> addressesOf(const SimFlash &sim, uint8_t opcode) {
  std::vector<uint32_t> out;
  for (const Bytes &c : sim.commandsWith(opcode))
    if (c.size() >= 4) out.push_back(uint32_t(c[1] << 16 | c[2] << 8 | c[3]));
  return out;
}

TEST(ModifyKeepSectors, OnlyTheRangeIsLeftErased) {
  const KeepCase cases[] = {
      {"inside one sector", "W25Q32JV", 17, 0x1010, 0x1020, 0, {0x1000}},
      {"across sectors", "W25Q32JV", 17, 0x1FF0, 0x3010, 0, {0x1000, 0x2000, 0x3000}},
      {"sector-aligned", "W25Q32JV", 17, 0x2000, 0x4000, 0, {0x2000, 0x3000}},
      {"up to the end of the part", "W25Q32JV", 17, 0x3FFF00, 0x400000, 0, {0x3FF000}},
      {"DataFlash blocks", "AT45DB041E", 2, 0x7F0, 0x1010, 0, {0x000, 0x800, 0x1000},
       {.dataflashBinaryPages = true}},
      {"from equal to to", "W25Q32JV", 17, 0x1010, 0x1010, 0, {}},
      {"from above to", "W25Q32JV", 17, 0x2000, 0x1000, 0, {}},
      {"no sector unit", "M25P40", 6, 0x10010, 0x10020, ZQ_MODIFY_PARTIAL_BLOCK, {}},
      {"past the end of the part", "W25Q32JV", 17, 0x3FFFF0, 0x400010,
       ZQ_MODIFY_START_BEYOND_END, {}},
  };
  for (const KeepCase &c : cases) {
    SCOPED_TRACE(c.name);
    SimFlash sim(c.part, c.options);
    flashtest::fillPattern(sim);
    const Bytes before(sim.array().begin(), sim.array().end());
    Control control(sim);
    FlashParameters p;
    ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&sim.target, c.type, &p), 0);
    CaptureOutput out;
    EXPECT_EQ(modifyKeepSectors(&sim.target, &p, nullptr, c.from, c.to), c.result);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(addressesOf(sim, p.erase1Opcode), c.erased);
    Bytes want = before;
    if (c.result == 0 && c.from < c.to) std::fill(want.begin() + c.from, want.begin() + c.to, 0xFF);
    if (c.result != 0 || c.from >= c.to) {
      EXPECT_FALSE(sim.erasedAnything());
    }
    EXPECT_TRUE(std::equal(want.begin(), want.end(), sim.array().begin()))
        << "first difference at 0x" << std::hex
        << (std::mismatch(want.begin(), want.end(), sim.array().begin()).first - want.begin());
  }
}

}  // namespace

// Detection, the library's part numbering, the control bracket, the kinds the
// interface serves, word-by-word reads on KESH, and the modify's buffers.
#include <algorithm>
#include <cstring>
#include <functional>

#include "flash_fixture.h"

namespace flashlib {
namespace {

using namespace simphy::nvr;

class FlashParts : public FlashTest {
 protected:
  // Counts the 0x03 opcodes that reached the part. A burst stays under one opcode however many
  // words it moves, so the count tells single-word reads from a burst: 251 against 1 for the same
  // 1001 bytes.
  long readCommands() const {
    const auto ops = opcodes();
    return std::count(ops.begin(), ops.end(), 0x03);
  }
};

// The type is set on failure too: an absent part leaves 101, while a PHY whose state rules flash
// out leaves 100, as DcSlavePhyHasNoFlash checks.
TEST_F(FlashParts, IdentifiersGiveThisBuildsTypes) {
  struct Case {
    const char* part;
    int result;
    std::uint32_t type;
  } const cases[] = {
      {"W25Q32JV", 0, 17},
      {"AT25F512A", 0, 0},
      {"AT45DB041D", 0, 1},
      {"AT45DB641E", 0, 19},    // 1F 28 00 01
      {"MT25QU01G", 0, 90},     // 20 BB 21 is not known here: found by its SFDP table
      {"absent", ZQ_FLASH_NOT_PRESENT, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    attach(c.part);
    const Control control(handle);
    std::uint32_t type = 0, raw = 0;
    EXPECT_EQ(ZQ_API_DetermineFLASH_Type(&handle, &type, &raw), c.result);
    EXPECT_EQ(type, c.type);
  }
}

TEST_F(FlashParts, ParameterRecordsOfThisBuild) {
  attach("W25Q32JV");
  FlashParameters p;
  // The record follows the type number, not the attached part: type 19 is the AT45DB641E of the
  // table above, though a W25Q32JV is on the interface.
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&handle, 19, &p), 0);
  EXPECT_EQ(p.capacity, 0x800000u);
  EXPECT_EQ(p.pageSize, 256);
  EXPECT_EQ(p.erase3Opcode, 0x7C);
  EXPECT_EQ(p.erase3Pages, 1024);
  EXPECT_EQ(p.programOpcode, 0x82);
  // The three program words share opcode 0x82 in the low byte and differ in two bits: 0x4082 with
  // bit 15 gives 0xC082, and with bit 10 as well 0xC482. Bit 15 starts the transfer, bit 10 holds
  // the burst open.
  EXPECT_EQ(p.programBurstWord1, 0xC482);
  EXPECT_EQ(p.programLastWord, 0x4082);
  EXPECT_EQ(p.programLastStartWord, 0xC082);
  EXPECT_EQ(p.chipEraseWord2, 3);
  EXPECT_EQ(p.writeEnableWord1, 0);
  // Success does not promise a usable size: both types return 0 with a capacity of 0, while the
  // status command word is still filled in.
  for (std::uint32_t type : {20u, 21u}) {
    ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&handle, type, &p), 0);
    EXPECT_EQ(p.capacity, 0u);
    EXPECT_EQ(p.readStatusWord1, 0x8005);
  }
  EXPECT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&handle, 100, &p), ZQ_FLASH_TYPE_UNUSABLE);
  // The command words exist only for the PHY families.
  const ZQ_PortHandle mac{5, 0};
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&mac, 17, &p), 0);
  EXPECT_EQ(p.readStatusWord1, 0);
  EXPECT_EQ(p.capacity, 0x400000u);
}

// C840 value 0x2000 rules flash out on PIRN and KESH whatever C851 says here, but not on TARVO,
// which is refused with 0x6000, or with 0x0000 and C851 clear.
TEST_F(FlashParts, DcSlavePhyHasNoFlash) {
  struct Case {
    std::uint32_t kind;
    std::uint16_t c840, c851;
    int result;
  } const cases[] = {
      {ZQ_PIRN, 0x2000, 1, ZQ_FLASH_NOT_PRESENT},
      {ZQ_PIRN, 0x4000, 0, 0},  // C851 means nothing here
      {ZQ_KESH, 0x2000, 1, ZQ_FLASH_NOT_PRESENT},
      {ZQ_TARVO, 0x6000, 1, ZQ_FLASH_NOT_PRESENT},
      {ZQ_TARVO, 0x2000, 1, 0},
      {ZQ_TARVO, 0x4000, 1, 0},
      {ZQ_TARVO, 0x0000, 0, ZQ_FLASH_NOT_PRESENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " C840 " << std::hex << c.c840
                                    << " C851 " << c.c851);
    attach("W25Q32JV");
    handle.kind = c.kind;
    phy.poke(0x1E, kFlashState, c.c840);
    phy.poke(0x1E, kFlashReachable, c.c851);
    const Control control(handle);
    // Both logs are emptied after control is taken, so the zero counts below speak of detection
    // alone.
    ctx.clear_commands();
    bus.recorder().clear();
    std::uint32_t type = 0;
    EXPECT_EQ(ZQ_API_DetermineFLASH_Type(&handle, &type, nullptr), c.result);
    if (c.result == ZQ_FLASH_NOT_PRESENT) {
      EXPECT_EQ(type, 100u);
      EXPECT_TRUE(ctx.commands().empty());
      EXPECT_EQ(bus.recorder().count(simphy::Op::Write), 0u);  // nothing else of the flash
    } else {
      EXPECT_EQ(type, 17u);
    }
  }
}

TEST_F(FlashParts, ControlBracketRegisters) {
  attach("W25Q32JV");
  phy.poke(0x1E, kProcessor, 0x0040);
  phy.poke(0x1E, kCount, 0x0403);
  phy.poke(0x1E, kClock, 0x0102);
  phy.poke(0x1E, kCommand, 0x0003);
  std::uint16_t s[4] = {};
  ZQ_TakeControlOfFLASH(&handle, &s[0], &s[1], &s[2], &s[3], 1, 0x1F0);
  EXPECT_EQ((std::vector<std::uint16_t>(s, s + 4)),
            (std::vector<std::uint16_t>{0x0003, 0x0403, 0x0102, 0x0040}));
  const auto& calls = bus.recorder().calls();
  ASSERT_FALSE(calls.empty());
  // Ownership comes before any register is saved or changed. The value 3 has bits 0 and 1 set; the
  // return leaves 2, with bit 0 cleared.
  EXPECT_EQ(calls.front().reg, kControl);
  EXPECT_EQ(calls.front().value, 3u);
  EXPECT_EQ(bus.recorder().values(simphy::Op::Write, 0x1E, kProcessorReset),
            (std::vector<std::uint32_t>{0x8000, 0x0000}));  // a pulse on bit 15
  EXPECT_EQ(bus.recorder().values(simphy::Op::Write, 0x1E, kResetHold),
            (std::vector<std::uint32_t>{0x4000, 0x0000}));
  EXPECT_EQ(bus.recorder().countWrites(0x1E, kProcessorRam, 0), 64u);
  EXPECT_EQ(phy.peek(0x1E, kClock), 0x01F0);  // divider bits 7:0, bit 8 set
  EXPECT_EQ(phy.peek(0x1E, kProcessor), 0x0041);
  bus.recorder().clear();
  ZQ_ReturnControlOfFLASH(&handle, &s[0], &s[1], &s[2], &s[3]);
  std::vector<std::uint32_t> order;
  for (const auto& c : bus.recorder().calls())
    if (c.op == simphy::Op::Write) order.push_back(c.reg);
  // The interface registers go back while they are still owned, then the processor is released.
  // Ownership is dropped last, so nothing is written after it.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{kCommand, kClock, kCount, kProcessor, kControl}));
  EXPECT_EQ(phy.peek(0x1E, kControl), 2);
  EXPECT_EQ(phy.peek(0x1E, kProcessor), 0x0040);
}

TEST_F(FlashParts, KindAboveFourMakesNoHookCall) {
  attach("W25Q32JV");
  handle.kind = 5;
  const auto image = withTrailer(randomBytes(64, 8));
  const std::uint32_t size = static_cast<std::uint32_t>(image.size());
  std::uint8_t buffer[64];
  std::uint32_t type = 0, count = 0, written = 0, start = 0, length = 16;
  std::uint16_t s[4] = {}, status = 0, w1 = 1, w2 = 1;
  FlashParameters p;
  FlashInformation info;
  ZQ_TakeControlOfFLASH(&handle, &s[0], &s[1], &s[2], &s[3], 1, 16);
  EXPECT_EQ(ZQ_API_DetermineFLASH_Type(&handle, &type, nullptr), ZQ_FLASH_NOT_PRESENT);
  EXPECT_EQ(type, 101u);
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&handle, 17, &p), 0);
  // Both words start at 1, so a result of 0 shows that the call writes them for an unserved kind
  // instead of leaving them alone.
  ZQ_API_SetupFlashCommandWords(&handle, 0x9F, 0, 0, 0, 0, 4, &w1, &w2);
  EXPECT_EQ(w1 | w2, 0);
  ZQ_API_ExecuteNvrOperation(&handle, &p, 0x8006, 0, nullptr);
  ZQ_API_GetStatusRegister_Common(&handle, 0x8005, 0x100, &status);
  ZQ_API_GetStatusRegister_16(&handle, &p, &status);
  ZQ_API_IsPageSizePower2(&handle, &p);
  ZQ_API_SetPageSizePower2(&handle, &p);
  ZQ_API_Erase(&handle, &p, 0x20, 0);
  ZQ_API_ChipErase(&handle, &p);
  ZQ_API_ProgramKnownFLASH(&handle, &p, nullptr, 0, 64, image.data(), &written);
  ZQ_API_WriteAndVerifyFlashImageOfKnownFLASH(&handle, 17, 64, image.data(), nullptr, 1, 0, 1);
  ZQ_API_VerifyFlashImageOfKnownFLASH(&handle, 17, 64, image.data(), nullptr);
  // The trailer is valid, so this refusal comes from detection and not from the image check.
  EXPECT_EQ(ZQ_API_WriteAndVerifyFlashImage(&handle, &size, image.data()), ZQ_FLASH_NOT_PRESENT);
  ZQ_API_VerifyFlashImage(&handle, &size, image.data());
  ZQ_API_ReadFlashImage(&handle, &start, &length, buffer);
  ZQ_API_ReadFlashImageOfKnownFLASH(&handle, 17, 0, 64, buffer, &count);
  ZQ_API_GetFlashInformation(&handle, &info);
  ZQ_API_ModifyKnownFLASH(&handle, 17, 0, 0x1010, 16, image.data(), &written);
  ZQ_ReturnControlOfFLASH(&handle, &s[0], &s[1], &s[2], &s[3]);
  EXPECT_EQ(bus.recorder().registerCalls(), 0u) << trace();
  // No wait either, although the busy poll of the frame tests waits once even for a kind above
  // four.
  EXPECT_EQ(bus.recorder().count(simphy::Op::Wait), 0u);
}

TEST_F(FlashParts, KeshReadsWordByWord) {
  attach("W25Q32JV");
  const auto body = randomBytes(1001, 9);
  std::copy(body.begin(), body.end(), array().begin() + 0x300);
  handle.kind = ZQ_KESH;
  std::vector<std::uint8_t> buffer(1001);
  const std::uint32_t start = 0x300, length = 1001;
  ASSERT_EQ(ZQ_API_ReadFlashImage(&handle, &start, &length, buffer.data()), 0);
  EXPECT_EQ(buffer, body);
  // One read command a word: 250 whole words and the last transfer of 1 byte.
  EXPECT_EQ(readCommands(), 251);
  const auto cmd = bus.recorder().values(simphy::Op::Write, 0x1E, kCommand);
  EXPECT_FALSE(std::any_of(cmd.begin(), cmd.end(), [](std::uint32_t v) {
    return (v & 0xFF) == 0x03 && (v & 0x0400);  // no held burst
  }));
  // The same read on a PIRN PHY is one burst.
  handle.kind = ZQ_PIRN;
  // Without this the KESH read's 251 commands would still be in the count.
  ctx.clear_commands();
  ASSERT_EQ(ZQ_API_ReadFlashImage(&handle, &start, &length, buffer.data()), 0);
  EXPECT_EQ(buffer, body);
  EXPECT_EQ(readCommands(), 1);
}

// Register names for readable sequences: "W0100=8006", "R0105".
std::vector<std::string> sequence(const simphy::Recorder& r) {
  std::vector<std::string> out;
  char text[24];
  for (const auto& c : r.calls()) {
    if (c.op == simphy::Op::Write)
      std::snprintf(text, sizeof text, "W%04X=%04X", c.reg, c.value);
    else
      std::snprintf(text, sizeof text, "R%04X", c.reg);
    out.push_back(text);
  }
  return out;
}

// The register sequences of a page program, a verify and a read: the
// interface is polled in the status waits and before the data of a read's
// last transfer, and nowhere else (not after the write enable, not after a
// burst transfer, not between a read command and its data).
TEST_F(FlashParts, ProgramVerifyAndReadSequencesOfThisBuild) {
  attach("GD25Q64C");  // shipped unprotected: programs without a status write
  const Control control(handle);
  FlashParameters p;
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&handle, 16, &p), 0);
  const std::uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::uint16_t crc8 = calculateCRC(data, 0, 8);
  using Steps = std::vector<std::string>;
  // One status round: poll, count, opcode 05 with the start bit, poll, data. C450 holds the data
  // bytes of a transfer in its high byte and the address bytes in its low byte: 0100 is one status
  // byte, 0403 a word behind a 3-byte address.
  const Steps statusWait{"R0100", "WC450=0100", "W0100=8005", "R0100", "R0105"};
  struct Case {
    const char* name;
    std::function<int()> run;
    Steps steps;  // after a status wait; `program` ends with another
    bool program;
  } const cases[] = {
      {"program 10 bytes",
       [&] {
         // Ten bytes go as 4 + 4 + 2. The first two words start with C402 and stay in the burst.
         // The last is prepared as 4002 without the start bit, gets its data and the count 0203
         // for two bytes, and starts as C002 once the interface is idle. 0104 is not written for
         // it, since two bytes fit in 0105.
         std::uint32_t written = 0;
         const int r = ZQ_API_ProgramKnownFLASH(&handle, &p, nullptr, 0, 10, data, &written);
         EXPECT_EQ(written, 10u);
         return r;
       },
       {"WC450=0000", "W0100=8006", "WC450=0403", "W0102=0000", "W0103=0000", "W0104=0403",
        "W0105=0201", "W0100=C402", "W0104=0807", "W0105=0605", "W0100=C402", "W0100=4002",
        "W0105=0A09", "RC450", "WC450=0203", "R0100", "W0100=C002"},
       true},
      {"verify 8 bytes",
       [&] { return ZQ_API_VerifyFlashImageOfKnownFLASH(&handle, 16, 8, data, &crc8); },
       {"WC450=0403", "W0102=0000", "W0103=0000", "W0100=8403", "R0105", "R0104", "R0100",
        "W0100=0003", "W0102=0000", "W0103=0004", "R0100", "W0100=8003", "R0100", "R0105",
        "R0104"},
       false},
      {"read 10 bytes",
       [&] {
         // Two words come with 8403, then the last transfer writes its address, 8, and starts as
         // 8003 without the hold bit. Both data registers are read even for its two bytes.
         std::uint8_t back[10] = {};
         std::uint32_t count = 0;
         const int r = ZQ_API_ReadFlashImageOfKnownFLASH(&handle, 16, 0, 10, back, &count);
         EXPECT_EQ(count, 10u);
         EXPECT_TRUE(std::equal(data, data + 10, back));
         return r;
       },
       {"WC450=0403", "W0102=0000", "W0103=0000", "W0100=8403", "R0105", "R0104", "W0100=8403",
        "R0105", "R0104", "R0100", "W0100=0003", "W0102=0000", "W0103=0008", "R0100",
        "W0100=8003", "R0100", "R0105", "R0104"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.recorder().clear();
    // A failure ends the test here because the verify and the read need the bytes the first case
    // programmed.
    ASSERT_EQ(c.run(), 0);
    Steps want = statusWait;
    want.insert(want.end(), c.steps.begin(), c.steps.end());
    if (c.program) want.insert(want.end(), statusWait.begin(), statusWait.end());
    EXPECT_EQ(sequence(bus.recorder()), want);
  }
  EXPECT_TRUE(std::equal(data, data + 10, array().begin()));
}

// The range 0x1010 to 0x101F lies inside the 4 KiB sector at 0x1000, so erasing it would lose 0x10
// bytes before and 0xFE0 after. These are what the two buffers keep.
TEST_F(FlashParts, ModifyKeepsNeighboursInTrackedBuffers) {
  attach("W25Q32JV");
  const auto old = randomBytes(0x3000, 10);
  std::copy(old.begin(), old.end(), array().begin());
  const std::vector<std::uint8_t> data(16, 0x33);
  const Control control(handle);
  const std::size_t allocations = quillet_allocation_count();
  const std::size_t live = quillet_outstanding_total();
  std::uint32_t written = 0;
  ASSERT_EQ(ZQ_API_ModifyKnownFLASH(&handle, 17, 0, 0x1010, 16, data.data(), &written), 0);
  EXPECT_EQ(written, 16u);
  EXPECT_EQ(quillet_allocation_count() - allocations, 2u);  // head and tail of the sector
  EXPECT_EQ(quillet_outstanding_total(), live);              // both given back
  std::vector<std::uint8_t> want = old;
  std::copy(data.begin(), data.end(), want.begin() + 0x1010);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), array().begin()));
}

TEST_F(FlashParts, ModifyWithoutBuffersErasesNothing) {
  // A range of whole 64 KiB blocks with partly covered sectors on both sides.
  const std::uint32_t start = 0x0F010, length = 0x22000;
  // The range ends at 0x31010, so 0x10 bytes from 0xF000 and 0xFF0 bytes from 0x31010 must be
  // kept. Failing the first or the second allocation must stop the modify before its first erase,
  // or bytes not yet saved would be gone.
  for (unsigned failing : {1u, 2u}) {
    SCOPED_TRACE(failing);
    attach("W25Q32JV");
    const auto old = randomBytes(0x40000, 11);
    std::copy(old.begin(), old.end(), array().begin());
    const std::vector<std::uint8_t> data(length, 0x5A);
    const Control control(handle);
    std::uint32_t written = 7;
    quillet_fail_nth(failing);
    EXPECT_EQ(ZQ_API_ModifyKnownFLASH(&handle, 17, 0, start, length, data.data(), &written),
              ZQ_FAILED);
    quillet_fail_nth(0);
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(erasedAnything());
    EXPECT_TRUE(std::equal(old.begin(), old.end(), array().begin()));
  }
}

TEST_F(FlashParts, InformationFromTheVersionBlock) {
  attach("W25Q32JV");
  const auto a = array();
  // 0x10 << 12 gives the base. The high nibble of byte 9 is set on purpose: the base is right only
  // if it is masked off.
  a[8] = 0x10;  // base 0x010000: byte 9 bits 3:0 << 20 | byte 8 << 12
  a[9] = 0xF0;
  // PIRN: the pointer block at base + 0x300, its pointer relative to the base.
  a[0x10300 + 10] = 0x00;
  // The three pointer bytes are low byte first: 00 40 00 is 0x4000, which added to the base gives
  // 0x14000. The version block lies 0x200 beyond it.
  a[0x10300 + 11] = 0x40;
  a[0x10300 + 12] = 0x00;
  const char text[] = "PIRN firmware 5.2.0";
  // The copy includes the terminating zero, which ends the text long before the version bytes at
  // 0x3D.
  std::memcpy(&a[0x14200], text, sizeof text);
  // The version bytes are not stored in the order they are reported: 0x3E and 0x3F give version[0]
  // and version[1], and 0x3D gives version[2].
  a[0x14200 + 0x3D] = 0;
  a[0x14200 + 0x3E] = 5;
  a[0x14200 + 0x3F] = 2;
  FlashInformation info;
  ASSERT_EQ(ZQ_API_GetFlashInformation(&handle, &info), 0);
  EXPECT_EQ(info.type, 17u);
  EXPECT_EQ(info.imagePresent, 1u);
  EXPECT_STREQ(info.versionText, text);
  EXPECT_EQ(info.version[0], 5);
  EXPECT_EQ(info.version[1], 2);
  EXPECT_EQ(info.version[2], 0);
}

}  // namespace
}  // namespace flashlib

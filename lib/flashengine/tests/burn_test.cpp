// Burning and verifying whole images on the simulated parts.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim_flash.h"

namespace {

using flashtest::SimFlash;
using flashtest::SimOptions;

// Burns images into a simulated flash part through the C interface, then judges the return code,
// the printed text, the erase state, the model's list of violations and, after a success, the
// array itself. A table of cases drives one parameterized test; the separate tests after it
// inspect the opcodes and command bytes that the model recorded. Each test builds its own
// SimFlash, so no recorded traffic carries over. The size handed to the engine counts the two
// trailer bytes, while the capacity limit and the flash contents concern only the body before
// them.
enum class Image { Random, CapacityPlusOne, BadTrailer };

// Rows fill this aggregate by position, so a new field belongs at the end, with a default that
// suits the existing rows. Fields a row leaves out describe a successful burn that erased
// something.
struct BurnCase {
  const char *name;
  const char *part;
  size_t bytes;  // image bytes before the trailer
  Image image = Image::Random;
  SimOptions options{};
  // Last argument of burnImage. With 0 a failed verify must still return its code, but without the
  // mismatch lines.
  int flag = 1;
  int result = 0;
  std::vector<const char *> lines{};     // expected in the output
  std::vector<const char *> absent{};    // not expected in the output
  bool erases = true;                    // anything erased at all
};

// The list must be one that parse_faults accepts, because its result is dereferenced without a
// test.
SimOptions faults(const char *list) {
  SimOptions o;
  o.faults = *flashsim::parse_faults(list);
  return o;
}

// Neighbouring rows often differ in one condition. The 041D stops after the page-size change
// because its part entry needs a power cycle, while the 041E goes on to burn. A body of 0x10000
// bytes exactly fills the AT25F512A, although the size passed is 0x10002. The fault
// crcpreserve@100 leaves the CRC matching, so only the byte comparison finds offset 0x64; flip@100
// breaks the CRC as well.
const std::vector<BurnCase> &burnCases() {
  static const std::vector<BurnCase> cases = {
      {"W25Q32JV", "W25Q32JV", 100003, Image::Random, {}, 1, 0,
       {"FLASH type = Winbond W25Q32JV\n", "CRC check good on image file (0x",
        "Erase duration ", "Bytes in file 0x186A3\n", "Program duration ",
        "Correct CRC for loaded flash image (mailBoxCrc == 0x", "Verifying the flash image\n",
        "\nStarting read of FLASH data\n", "Read duration ", "OK (CRC 0x"}},
      {"capacity + 1", "W25Q32JV", 0x400001, Image::CapacityPlusOne, {}, 1,
       ZQ_IMAGE_TOO_LARGE, {}, {"Erase duration"}, false},
      {"exactly the capacity", "AT25F512A", 0x10000, Image::Random, {}, 1, 0, {"OK (CRC"}},
      {"bad trailer", "W25Q32JV", 5000, Image::BadTrailer, {}, 1, ZQ_IMAGE_CRC_FAILED, {},
       {"CRC check good"}, false},
      {"041E in 264-byte mode", "AT45DB041E", 70001, Image::Random, {}, 1, 0,
       {"FLASH type = Atmel AT45DB041E\n",
        "Device page size is set to 264 /528 bytes\n  - setting page size to 256 /512bytes\n",
        "Device page size is now set to 256 /512 bytes\n", "OK (CRC"},
       {"cycling the FLASH power"}},
      {"041D in 264-byte mode", "AT45DB041D", 4096, Image::Random, {}, 1,
       ZQ_FLASH_NEEDS_POWER_CYCLE,
       {"Device page size is now set to 256 /512 bytes\n"
        "  - complete this operation by cycling the FLASH power supply\n"},
       {"Erase duration"}, false},
      {"041D in 256-byte mode", "AT45DB041D", 70001, Image::Random,
       {.dataflashBinaryPages = true}, 1, 0,
       {"FLASH type = Atmel AT45DB041D\n", "Erase duration ", "OK (CRC"}, {"page size"}},
      {"SFDP only", "W25Q128FV", 40000, Image::Random, {}, 1, 0,
       {"FLASH type = Standard Discoverable\n", "OK (CRC"}},
      {"SFDP volatile status enable", "SFDP-VSR", 40000, Image::Random, {}, 1, 0,
       {"FLASH type = Standard Discoverable\n", "OK (CRC"}},
      {"first-read part", "AT25F512A", 30000, Image::Random, {}, 1, 0,
       {"FLASH type = Atmel AT25F512A\n", "OK (CRC"}},
      {"GD25Q64C", "GD25Q64C", 30000, Image::Random, {}, 1, 0, {"FLASH type = ELM GD25Q64C\n"}},
      {"M25P40", "M25P40", 30000, Image::Random, {}, 1, 0, {"OK (CRC"}},
      {"multi-die part past 16 MiB", "MT25QU01G", 0x1000001, Image::Random, {}, 1,
       ZQ_IMAGE_TOO_LARGE, {}, {}, false},
      {"absent", "absent", 1000, Image::Random, {}, 1, ZQ_FLASH_NOT_PRESENT,
       {"FLASH type = Unknown; manufacturerID = 0xff; deviceID = 0xffff\n"}, {}, false},
      {"stuck busy", "W25Q32JV", 1000, Image::Random, faults("stuck-busy"), 1,
       ZQ_FLASH_INTERFACE_TIMEOUT, {}, {"FLASH type"}, false},
      {"WIP stuck", "W25Q32JV", 1000, Image::Random, faults("wip-stuck"), 1, ZQ_FLASH_TIMEOUT,
       {}, {"Erase duration"}, false},
      {"CRC-preserving corruption", "W25Q32JV", 1000, Image::Random, faults("crcpreserve@100"),
       1, ZQ_FLASH_VERIFY_FAILED, {") is OK but images differ\n", "  Mismatch on byte 0x64: "},
       {"OK (CRC"}},
      {"flipped bit", "W25Q32JV", 1000, Image::Random, faults("flip@100"), 1,
       ZQ_FLASH_VERIFY_FAILED, {"  Mismatch on byte 0x64: Read 0x"}, {"is OK but", "OK (CRC"}},
      {"flipped bit, quiet", "W25Q32JV", 1000, Image::Random, faults("flip@100"), 0,
       ZQ_FLASH_VERIFY_FAILED, {}, {"Mismatch"}},
  };
  return cases;
}

// Burns BODY with its trailer; the output is dropped.
int burnQuietly(SimFlash &sim, size_t bytes, uint32_t seed) {
  auto image = flashtest::withTrailer(flashtest::randomBytes(bytes, seed));
  uint32_t size = static_cast<uint32_t>(image.size());
  // Has to be a named object: a temporary would be destroyed before the burn prints anything.
  flashtest::CaptureOutput out;
  return burnImage(&sim.target, &size, image.data(), 16, 1);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BurnCase. Without it, failures would show the parameter as raw bytes.
void PrintTo(const BurnCase &c, std::ostream *os) { *os << c.name; }

class Burn : public testing::TestWithParam<BurnCase> {};

TEST_P(Burn, Case) {
  const BurnCase &c = GetParam();
  SimFlash sim(c.part, c.options);
  // Kept apart from the image because the array is later compared with the body alone.
  std::vector<uint8_t> body = flashtest::randomBytes(c.bytes, 17);
  std::vector<uint8_t> image = flashtest::withTrailer(body);
  // Flipping one bit of the last trailer byte guarantees that the stored CRC differs from the one
  // computed over the body.
  if (c.image == Image::BadTrailer) image.back() ^= 0x40;
  uint32_t size = static_cast<uint32_t>(image.size());

  // The capture ends before the first expectation, so failure messages reach the real output and
  // can quote the captured text.
  testing::internal::CaptureStdout();
  const int r = burnImage(&sim.target, &size, image.data(), 16, c.flag);
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(r, c.result) << out;
  // The size goes in by pointer; the burn must leave it unchanged.
  EXPECT_EQ(size, image.size());
  // Plain substring searches: the order of the lines is not checked.
  for (const char *line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  for (const char *line : c.absent) EXPECT_EQ(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(sim.erasedAnything(), c.erases);
  // Also applies to the failing cases: an aborted burn must still keep to the model's rules.
  EXPECT_EQ(sim.violations(), "");
  // Time-outs run on the model's virtual time: the real 2 s or 50 s waits
  // take a fraction of a second here (CTest's time-out catches a real wait).
  if (r == 0) {
    const auto a = sim.array();
    EXPECT_TRUE(std::equal(body.begin(), body.end(), a.begin())) << "image bytes";
    // Starts right after the body, so it also shows that the trailer is not programmed: with 30000
    // body bytes, offsets 30000 and 30001 must read 0xFF. For a body that fills the part the range
    // is empty and passes.
    EXPECT_TRUE(std::all_of(a.begin() + body.size(), a.end(), [](uint8_t b) { return b == 0xFF; }))
        << "the rest is erased";
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, Burn, testing::ValuesIn(burnCases()),
                         [](const testing::TestParamInfo<BurnCase> &info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // names must stay unique after the replacement: "capacity + 1" becomes
                           // "capacity___1". The cast matters because isalnum is undefined for
                           // negative char values.
                           for (char &ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(BurnImage, SizesBelowTwoAreRefusedBeforeAnyErase) {
  // Neither size can hold the two-byte trailer, so there is no CRC to check against.
  for (uint32_t size : {0u, 1u}) {
    SimFlash sim("W25Q32JV");
    uint8_t byte = 0x5A;
    uint32_t s = size;
    testing::internal::CaptureStdout();
    EXPECT_EQ(burnImage(&sim.target, &s, &byte, 16, 1), ZQ_IMAGE_CRC_FAILED);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(sim.erasedAnything());
    // The other two entry points must refuse the same sizes with the same code.
    EXPECT_EQ(ZQ_API_WriteAndVerifyFlashImage(&sim.target, &s, &byte), ZQ_IMAGE_CRC_FAILED);
    EXPECT_EQ(ZQ_API_VerifyFlashImage(&sim.target, &s, &byte), ZQ_IMAGE_CRC_FAILED);
  }
}

TEST(BurnImage, TwoBytesIsAnEmptyImage) {
  SimFlash sim("W25Q32JV");
  auto image = flashtest::withTrailer({});
  // Written as a literal to pin the smallest accepted size: a trailer with no body.
  uint32_t size = 2;
  testing::internal::CaptureStdout();
  EXPECT_EQ(burnImage(&sim.target, &size, image.data(), 16, 1), 0);
  testing::internal::GetCapturedStdout();
}

TEST(BurnImage, ProtectionBitsAreClearedAndStayCleared) {
  SimFlash sim("W25Q32JV");  // shipped with its block-protect bits set
  ASSERT_EQ(burnQuietly(sim, 600, 3), 0);
  // Write enable and status write 0 twice, then write enable, then the erase.
  std::vector<uint8_t> ops;
  // Status reads are dropped because their number depends on how long the part stays busy, which
  // would shift the positions compared below.
  for (uint8_t op : sim.opcodes())
    if (op != 0x05) ops.push_back(op);
  const std::vector<uint8_t> head(ops.begin() + 2, ops.begin() + 8);  // after 15h and 9Fh
  EXPECT_EQ(head, (std::vector<uint8_t>{0x06, 0x01, 0x06, 0x01, 0x06, 0xC7}));
  // A nonzero value in any status write could set protection bits again after the erase.
  for (const auto &wrsr : sim.commandsWith(0x01))
    EXPECT_EQ(wrsr, (std::vector<uint8_t>{0x01, 0x00}));
}

TEST(BurnImage, DieEraseCarriesItsAddress) {
  SimFlash sim("MT25QU01G");
  ASSERT_EQ(burnQuietly(sim, 5000, 4), 0);
  // The 5000 bytes lie in the first 0x4000000-byte die, so exactly one die erase is expected, with
  // a three-byte address of 0.
  EXPECT_EQ(sim.commandsWith(0xC4), (std::vector<std::vector<uint8_t>>{{0xC4, 0, 0, 0}}));
}

TEST(BurnImage, VolatileStatusEnableOnlyBeforeStatusWrites) {
  SimFlash sim("SFDP-VSR");
  ASSERT_EQ(burnQuietly(sim, 3000, 5), 0);
  std::vector<uint8_t> ops;
  // With the polls removed, each enable stands directly before the command it serves, which the
  // look-back below relies on.
  for (uint8_t op : sim.opcodes())
    if (op != 0x05) ops.push_back(op);
  // Makes sure the volatile enable was used at all before its position is judged.
  ASSERT_FALSE(sim.commandsWith(0x50).empty());
  // Starts at 1 because each check looks at the preceding opcode.
  for (size_t i = 1; i < ops.size(); ++i) {
    if (ops[i] == 0x01) {
      EXPECT_EQ(ops[i - 1], 0x50) << i;
    }
    if (ops[i] == 0xC7 || ops[i] == 0x02) {
      EXPECT_EQ(ops[i - 1], 0x06) << i;
    }
  }
}

TEST(BurnImage, DataflashChipEraseHasNoWriteEnable) {
  SimFlash sim("AT45DB041E", {.dataflashBinaryPages = true});
  ASSERT_EQ(burnQuietly(sim, 3000, 6), 0);
  // DataFlash chip erase is a four-byte sequence; the opcode alone would not start it.
  EXPECT_EQ(sim.commandsWith(0xC7),
            (std::vector<std::vector<uint8_t>>{{0xC7, 0x94, 0x80, 0x9A}}));
  // Covers the whole burn, page programs included, not just the erase.
  EXPECT_TRUE(sim.commandsWith(0x06).empty());
  EXPECT_TRUE(sim.commandsWith(0x3D).empty());  // already in binary pages
}

TEST(BurnImage, BothInterfaceVariantsWithTheProcessorHalted) {
  for (auto variant : {flashsim::MacVariant::kind5, flashsim::MacVariant::kind6}) {
    flashtest::SimOptions options;
    options.mac.variant = variant;
    options.mac.require_halt = true;
    options.mac.busy_reads = 2;  // the interface shows busy after each start
    SimFlash sim("W25Q32JV", options);
    // The target must name the same interface kind as the model simulates, and must do so before
    // the burn starts.
    sim.target.kind = variant == flashsim::MacVariant::kind5 ? 5 : 6;
    ASSERT_EQ(burnQuietly(sim, 9000, 8), 0) << sim.target.kind;
    EXPECT_EQ(sim.violations(), "") << sim.target.kind;
  }
}

}  // namespace

// Whole-image writes over the NVR interface: the firmware update tool's entry
// with handle {3, 0}, DataFlash handling, and the failures the interface and
// the part can cause.
#include <algorithm>
#include <chrono>

#include "flash_fixture.h"
#include "quillet.h"

namespace flashlib {
namespace {

using namespace simphy::nvr;

class ImageWrite : public FlashTest {
 protected:
  int writeImage(const std::vector<std::uint8_t>& image) {
    const std::uint32_t size = static_cast<std::uint32_t>(image.size());
    return ZQ_API_WriteAndVerifyFlashImage(&handle, &size, image.data());
  }
  // Values written to 1E.C001, in order.
  std::vector<std::uint32_t> processorWrites() {
    return bus.recorder().values(simphy::Op::Write, 0x1E, kProcessor);
  }
};

TEST_F(ImageWrite, FirmwareImageIsWrittenVerifiedAndStarted) {
  attach("W25Q32JV");
  phy.poke(0x1E, kCount, 0x0123);
  phy.poke(0x1E, kClock, 0x0004);
  const auto body = randomBytes(200 * 1024, 1);
  const auto image = withTrailer(body);
  const std::size_t allocations = quillet_allocation_count();
  ASSERT_EQ(writeImage(image), 0);
  EXPECT_EQ(quillet_allocation_count(), allocations);  // only a modify allocates
  EXPECT_TRUE(std::equal(body.begin(), body.end(), array().begin()));
  EXPECT_TRUE(std::all_of(array().begin() + body.size(), array().end(),
                          [](std::uint8_t b) { return b == 0xFF; }));  // not the trailer
  EXPECT_TRUE(sent(0xC7));
  // Held for the work, restarted after the verify, the saved value back last.
  const std::vector<std::uint32_t> tail{0x41, 0x8041, 0x40, 0x40};
  const auto c001 = processorWrites();
  ASSERT_GE(c001.size(), 5u);
  EXPECT_EQ(c001.front(), 0x41u);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), c001.end() - 4));
  EXPECT_EQ(nvr->processorRestarts(), 1u);
  EXPECT_EQ(bus.recorder().countWrites(0x1E, kProcessorRam, 0), 128u);  // halt and restart
  // Control returned: the saved interface registers back, the ownership bit clear.
  EXPECT_EQ(phy.peek(0x1E, kCount), 0x0123);
  EXPECT_EQ(phy.peek(0x1E, kClock), 0x0004);
  EXPECT_EQ(phy.peek(0x1E, kControl) & 1, 0);
  EXPECT_FALSE(nvr->transactionOpen());
}

// The update tool's call on the interface's own timing, the part busy for its
// datasheet times: at the default SPI clock every transfer has ended before
// the next MDIO access, so the sequence never meets a busy interface; at a
// clock slower than one access the same sequence starts a transfer while the
// last one still runs.
TEST_F(ImageWrite, SequenceMeetsNoBusyInterfaceAtTheDefaultSpiClock) {
  struct Case {
    const char* name;
    std::uint64_t spiBaseHz;
    std::size_t bytes;  // few where every transfer breaks the rule
    bool slow;
  } const cases[] = {
      {"default SPI clock", simphy::NvrFlashConfig{}.spiBaseHz, 0x3000, false},
      {"SPI clock slower than an MDIO access", kSlowSpiBaseHz, 16, true},
  };
  bus.recorder().setEnabled(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = randomBytes(c.bytes, 8);
    nvrConfig.spiBaseHz = c.spiBaseHz;
    attach("W25Q32JV");
    ctx.time_scale = 1;
    ctx.keep_commands = false;
    const int result = writeImage(withTrailer(body));
    if (c.slow) {
      EXPECT_TRUE(ctx.violated(flashsim::Rule::transfer_while_busy));
      ctx.clear_violations();
      continue;
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(ctx.violations().empty()) << ctx.violations().front().text;
    EXPECT_TRUE(std::equal(body.begin(), body.end(), array().begin()));
    EXPECT_EQ(ctx.counters.busy_interface_reads, 0u);
  }
}

TEST_F(ImageWrite, SizeBelowTwoIsRefusedAfterDetection) {
  attach("W25Q32JV");
  const std::uint8_t one = 0x5A;
  const std::uint32_t size = 1;
  EXPECT_EQ(ZQ_API_WriteAndVerifyFlashImage(&handle, &size, &one), ZQ_IMAGE_CRC_FAILED);
  EXPECT_EQ(size, 1u);
  EXPECT_TRUE(sent(0x9F));
  EXPECT_FALSE(erasedAnything());
  EXPECT_EQ(phy.peek(0x1E, kControl) & 1, 0);
  EXPECT_EQ(nvr->processorRestarts(), 0u);
}

TEST_F(ImageWrite, RefusedImagesEraseNothing) {
  struct Case {
    const char* name;
    std::size_t bodyBytes;
    bool corruptTrailer;
    int result;
  } const cases[] = {
      {"bad_trailer", 1000, true, ZQ_IMAGE_CRC_FAILED},
      {"larger_than_part", 0x200001, false, ZQ_IMAGE_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach("W25Q16DW");
    auto image = withTrailer(randomBytes(c.bodyBytes, 2));
    if (c.corruptTrailer) image.back() ^= 1;
    EXPECT_EQ(writeImage(image), c.result);
    EXPECT_FALSE(erasedAnything());
  }
}

TEST_F(ImageWrite, DataflashInStandardPagesIsSwitchedAndProgrammedWithBuiltInErase) {
  attach("AT45DB041E", "", false);
  const auto body = randomBytes(3000, 3);
  ASSERT_EQ(writeImage(withTrailer(body)), 0);
  EXPECT_TRUE(sawSequence({0x3D, 0x2A, 0x80, 0xA6}));
  EXPECT_TRUE(sent(0x82));
  EXPECT_FALSE(sent(0xC7));
  EXPECT_FALSE(sent(0x02));
  EXPECT_TRUE(std::equal(body.begin(), body.end(), array().begin()));
}

TEST_F(ImageWrite, Dataflash041DNeedsAPowerCycleAndNothingIsErased) {
  attach("AT45DB041D", "", false);
  std::fill(array().begin(), array().end(), 0xA5);
  EXPECT_EQ(writeImage(withTrailer(randomBytes(3000, 4))), ZQ_FLASH_NEEDS_POWER_CYCLE);
  EXPECT_TRUE(sawSequence({0x3D, 0x2A, 0x80, 0xA6}));
  EXPECT_FALSE(erasedAnything());
  EXPECT_TRUE(std::all_of(array().begin(), array().end(), [](std::uint8_t b) { return b == 0xA5; }));
}

TEST_F(ImageWrite, InterfaceStuckBusyEndsAfter21Reads) {
  attach("W25Q32JV", "stuck-busy");
  const Control control(handle);
  bus.recorder().clear();
  std::uint32_t type = 0x77;
  EXPECT_EQ(ZQ_API_DetermineFLASH_Type(&handle, &type, nullptr), ZQ_FLASH_INTERFACE_TIMEOUT);
  EXPECT_EQ(reads(kCommand), 21u);
  EXPECT_EQ(type, 0x77u);  // the first poll failed before any command
}

TEST_F(ImageWrite, PartThatNeverFinishesTimesOutOnTheVirtualClock) {
  attach("W25Q16DW", "wip-stuck");  // a 10-second part
  bus.recorder().setEnabled(false);
  const auto started = std::chrono::steady_clock::now();
  const std::uint64_t before = bus.clock().nowNs();
  EXPECT_EQ(writeImage(withTrailer(randomBytes(1000, 5))), ZQ_FLASH_TIMEOUT);
  const double seconds = (bus.clock().nowNs() - before) / 1e9;
  EXPECT_GE(seconds, 9.0);   // whole seconds: between 9 and 10 after the first one
  EXPECT_LT(seconds, 11.0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(phy.peek(0x1E, kControl) & 1, 0);
  ctx.clear_violations();  // commands sent to the stuck part are refused
}

TEST_F(ImageWrite, FlippedBitIsAVerifyFailure) {
  attach("W25Q32JV", "flip@0x1234");
  EXPECT_EQ(writeImage(withTrailer(randomBytes(0x2000, 6))), ZQ_FLASH_VERIFY_FAILED);
  EXPECT_EQ(nvr->processorRestarts(), 0u);
}

TEST_F(ImageWrite, ProgrammedDataCrcIsReadButNotCompared) {
  attach("W25Q32JV");
  const auto body = randomBytes(1001, 7);
  const auto image = withTrailer(body);
  const std::uint16_t crc = static_cast<std::uint16_t>(image[1001] << 8 | image[1002]);
  const Control control(handle);
  std::uint32_t type = 0;
  ASSERT_EQ(ZQ_API_DetermineFLASH_Type(&handle, &type, nullptr), 0);
  EXPECT_EQ(ZQ_API_WriteAndVerifyFlashImageOfKnownFLASH(&handle, type, 1001, image.data(), &crc,
                                                        1, 0, 1),
            0);
  EXPECT_EQ(reads(kCrc), 1u);
  const auto cmd = bus.recorder().values(simphy::Op::Write, 0x1E, kCommand);
  EXPECT_TRUE(std::any_of(cmd.begin(), cmd.end(), [](std::uint32_t v) { return v & 0x1000; }));
}

}  // namespace
}  // namespace flashlib

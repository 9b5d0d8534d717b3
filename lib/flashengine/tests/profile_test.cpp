// The engine under another profile: the policies in which the PHY library's
// build differs (silent, DataFlash programmed with its built-in erase and no
// chip erase, the status wait after each page, no ready polls inside the
// program loop or before read data, a ready poll bounded by reads, time-outs
// in whole seconds, word-by-word reads), here over the MAC back end and the
// simulated parts.
#include <gtest/gtest.h>

#include "flashengine/clock.h"
#include "mac_backend.h"
#include "mac_profile.h"
#include "sim_flash.h"

namespace {

using flashtest::SimFlash;

flash::Profile quietProfile() {
  flash::Profile p = flash::kMacProfile;
  p.log = nullptr;
  p.dataflashProgramOpcode = 0x82;
  p.chipEraseDataflash = false;
  p.statusWaitAfterPage = true;
  p.pollInsideProgram = false;
  p.pollBeforeData = false;
  p.readyPollMaxReads = 21;
  p.readyPollLimitTicks = 0;
  p.readyPollSpinTicks = 0;
  p.timeoutInWholeSeconds = true;
  p.compareProgrammedCrc = false;
  return p;
}

struct ProfileTest : testing::Test {
  flash::Profile profile = quietProfile();
  flash::MacBackend backend;
  flash::Engine engine{profile, backend};

  int burn(SimFlash &sim, const std::vector<uint8_t> &image) {
    flash::SavedControl saved;
    engine.takeControl(sim.target, saved, true, 16);
    uint32_t type = 0;
    int r = engine.determineType(sim.target, type, nullptr);
    const uint16_t crc = crc16Bytes(image.data(), 0, static_cast<uint32_t>(image.size()));
    if (r == 0) r = engine.writeAndVerify(sim.target, type, image, &crc, true, false, true);
    engine.returnControl(sim.target, saved);
    return r;
  }
};

TEST_F(ProfileTest, DataflashWithBuiltInEraseAndNoMessages) {
  SimFlash sim("AT45DB041E", {.dataflashBinaryPages = true});
  const auto a = sim.array();
  std::fill(a.begin(), a.end(), 0x00);  // programmed with 82h, no erase needed first
  const auto image = flashtest::randomBytes(5000, 21);
  flashtest::CaptureOutput out;
  ASSERT_EQ(burn(sim, image), 0);
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(sim.commandsWith(0xC7).empty());
  EXPECT_FALSE(sim.commandsWith(0x82).empty());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), a.begin()));
  EXPECT_EQ(sim.violations(), "");
}

TEST_F(ProfileTest, NorPartBurnsAndVerifiesWordByWord) {
  profile.wordReadKinds = 1u << 5;
  SimFlash sim("W25Q32JV");
  const auto image = flashtest::randomBytes(70001, 22);
  ASSERT_EQ(burn(sim, image), 0);
  EXPECT_EQ(sim.commandsWith(0x03).size(), 70001u / 4 + 1);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), sim.array().begin()));
  EXPECT_EQ(sim.violations(), "");
}

TEST_F(ProfileTest, ReadyPollEndsAfter21Reads) {
  SimFlash sim("W25Q32JV", {.faults = *flashsim::parse_faults("stuck-busy")});
  const uint64_t before = sim.context.counters.reg_reads;
  EXPECT_EQ(engine.waitInterfaceReady(sim.target), ZQ_FLASH_INTERFACE_TIMEOUT);
  EXPECT_EQ(sim.context.counters.reg_reads - before, 21u);
}

}  // namespace

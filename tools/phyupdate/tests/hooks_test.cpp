// The MII hooks in this process over libmiisim: what reaches the ioctl, and
// how failed accesses and the socket's life are handled.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "mii_hooks.h"
#include "testsupport.h"

// Ends libmiisim's simulation; the next socket starts a new one.
extern "C" void miisim_reset() noexcept;

namespace {

class HooksTest : public testing::Test {
 protected:
  // Each case gets a fresh simulated PHY, set up from the environment at its
  // first socket, whether the cases run in one process or one each.
  HooksTest() : dir_(testsupport::make_temp_dir("hooks")) {
    miisim_reset();
    for (const char* fault : {"MIISIM_FAIL_READ_AT", "MIISIM_FAIL_WRITE_AT"}) unsetenv(fault);
    setenv("MIISIM_LOG", log_path().c_str(), 1);
  }
  ~HooksTest() override {
    miisim_reset();
    testsupport::remove_tree(dir_);
  }
  std::string log_path() const { return dir_ + "/miisim.log"; }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::read_file(log_path()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string dir_;
};

std::string line(const char* op, unsigned phyId, unsigned reg, unsigned value) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s phy_id=0x%04x reg=0x%04x value=0x%04x", op, phyId, reg, value);
  return buf;
}

TEST_F(HooksTest, PhyIdFoldsAddressesAboveThreeAndCarriesTheMmd) {
  struct Case {
    std::uint32_t address, mmd;
    std::uint16_t phyId;
  };
  const Case cases[] = {
      {0, 0x1E, 0x001E}, {1, 0x01, 0x0021}, {3, 0x1E, 0x007E}, {4, 0x01, 0x0001},
      {5, 0x01, 0x0021}, {5, 0x1E, 0x003E}, {7, 0x00, 0x0060},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mwr570_phy_id(c.address, c.mmd), c.phyId) << c.address << "/" << c.mmd;
  }
}

TEST_F(HooksTest, OnlyTheLow16BitsOfRegisterAndValueAreSent) {
  ASSERT_EQ(mwr570_init(), 0);
  EXPECT_EQ(ZQ_API_MDIO_Write(5, 1, 0x12345, 0xABCDE), 0);
  EXPECT_EQ(ZQ_API_MDIO_Write(0, 0x1E, 0x0020, 0x0102), 0);
  EXPECT_EQ(ZQ_API_MDIO_Read(0, 0x1E, 0x70020), 0x0102u);
  EXPECT_EQ(mwr570_access_failed(), 0);
  ZQ_PortHandle port{ZQ_PIRN, 0};
  ZQ_API_Wait(15000, &port);  // returns at once
  EXPECT_EQ(mwr570_exit(), 0);
  const std::vector<std::string> got = log();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[1], line("write", 0x0021, 0x2345, 0xBCDE));
  EXPECT_EQ(got[2], line("write", 0x001E, 0x0020, 0x0102));
  EXPECT_EQ(got[3], line("read", 0x001E, 0x0020, 0x0102));
  EXPECT_EQ(got[0].rfind("socket fd=", 0), 0u);
  EXPECT_EQ(got[4].rfind("close fd=", 0), 0u);
}

TEST_F(HooksTest, FailedReadGivesAllOnesAndIsRemembered) {
  setenv("MIISIM_FAIL_READ_AT", "1", 1);
  ASSERT_EQ(mwr570_init(), 0);
  EXPECT_EQ(ZQ_API_MDIO_Read(0, 0x1E, 0x0100), 0xFFFFu);
  EXPECT_EQ(mwr570_access_failed(), 1);
  EXPECT_EQ(ZQ_API_MDIO_Read(0, 0x1E, 0x0100), 0u);  // the next one succeeds
  EXPECT_EQ(mwr570_access_failed(), 1);
  EXPECT_EQ(mwr570_exit(), 0);
  // A new socket starts with a clean record.
  ASSERT_EQ(mwr570_init(), 0);
  EXPECT_EQ(mwr570_access_failed(), 0);
  EXPECT_EQ(mwr570_exit(), 0);
}

// A register whose read failed never receives the failed read's all-ones
// value: that write could only pass the failure on (a save restored).
TEST_F(HooksTest, FailedReadValueIsNotWrittenBack) {
  setenv("MIISIM_FAIL_READ_AT", "2", 1);
  ASSERT_EQ(mwr570_init(), 0);
  EXPECT_EQ(ZQ_API_MDIO_Read(0, 0x1E, 0xC001), 0x0000u);
  EXPECT_EQ(ZQ_API_MDIO_Read(0, 0x1E, 0x0100), 0xFFFFu);  // fails
  EXPECT_EQ(ZQ_API_MDIO_Write(0, 0x1E, 0x0100, 0x0041), 0);    // other values go out
  EXPECT_EQ(ZQ_API_MDIO_Read(0, 0x1E, 0x0100), 0x0041u);
  EXPECT_EQ(ZQ_API_MDIO_Write(0, 0x1E, 0x0100, 0xFFFF), -1);   // held back, even now
  EXPECT_EQ(ZQ_API_MDIO_Write(0, 0x1E, 0xC001, 0xFFFF), 0);    // read well: goes out
  EXPECT_EQ(ZQ_API_MDIO_Write(4, 0x1E, 0x0100, 0xFFFF), -1);   // address 4 is the same PHY
  EXPECT_EQ(ZQ_API_MDIO_Write(1, 0x1E, 0x0100, 0xFFFF), 0);    // another PHY
  EXPECT_NE(mii_sock, -1) << "nothing failed on the socket";
  EXPECT_EQ(mwr570_exit(), 0);
  // A new socket starts with a clean record.
  ASSERT_EQ(mwr570_init(), 0);
  EXPECT_EQ(ZQ_API_MDIO_Write(0, 0x1E, 0x0100, 0xFFFF), 0);
  EXPECT_EQ(mwr570_exit(), 0);
  std::vector<std::string> writes;
  for (const auto& l : log())
    if (l.rfind("write ", 0) == 0) writes.push_back(l);
  EXPECT_EQ(writes, (std::vector<std::string>{
                        line("write", 0x001E, 0x0100, 0x0041), line("write", 0x001E, 0xC001, 0xFFFF),
                        line("write", 0x003E, 0x0100, 0xFFFF), line("write", 0x001E, 0x0100, 0xFFFF)}));
}

TEST_F(HooksTest, FailedWriteClosesTheSocketOnce) {
  setenv("MIISIM_FAIL_WRITE_AT", "2", 1);
  ASSERT_EQ(mwr570_init(), 0);
  EXPECT_EQ(ZQ_API_MDIO_Write(0, 0x1E, 0x0100, 1), 0);
  EXPECT_EQ(ZQ_API_MDIO_Write(0, 0x1E, 0x0100, 2), 0);  // the close's result
  EXPECT_EQ(mii_sock, -1);
  EXPECT_EQ(mwr570_access_failed(), 1);
  // Every later access fails without reaching a descriptor.
  EXPECT_EQ(ZQ_API_MDIO_Write(0, 0x1E, 0x0100, 3), -1);
  EXPECT_EQ(ZQ_API_MDIO_Read(0, 0x1E, 0x0100), 0xFFFFu);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mwr570_exit(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error in  the socket: Bad file descriptor\n");
  std::size_t closes = 0, writes = 0;
  for (const auto& l : log()) {
    closes += l.rfind("close ", 0) == 0;
    writes += l.rfind("write ", 0) == 0;
  }
  EXPECT_EQ(closes, 1u);
  EXPECT_EQ(writes, 2u);  // the third write never reached the PHY
}

}  // namespace

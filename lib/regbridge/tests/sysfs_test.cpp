// Configuration space through the real libbarmap, on a fake
// "/sys/bus/pci/devices" inside tests/nsrun.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "fakepci.h"
#include "regbridge.h"
#include "testsupport.h"
#include "vendor_ids.h"

namespace {

using regtest::kVendor;
using regtest::kOtherVendor;
const std::string kName = "0000:03:00.0";

class ConfigSpaceSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_NSRUN();
    active_ = true;
    fakepci::build({fakepci::nic(kName, kVendor, 0x00B1),
                    fakepci::nic("0000:04:00.0", kOtherVendor, 0x1234)});
    // Status word: a latched bit that a write of 1 would clear.
    put(6, 0x0010);
    ASSERT_EQ(HW_Initialize(), 1u) << HW_Error();
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, where nothing was built and the plug-in was not
    // initialised.
    if (!active_) return;
    HW_Close();
    fakepci::clear();
  }
  static void put(off_t at, uint16_t v) {
    int fd = ::open(fakepci::path(kName, "config").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &v, sizeof v, at), ssize_t(sizeof v));
    ::close(fd);
  }
  static std::string config_bytes(size_t at, size_t n) {
    return testsupport::read_file(fakepci::path(kName, "config")).substr(at, n);
  }

 private:
  bool active_ = false;
};

TEST_F(ConfigSpaceSysfs, SingleReadsAndWrites) {
  // The vendor is the low half of the first word and the device the high half; no adapter has to
  // be opened for these calls.
  EXPECT_EQ(HW_ConfigSpaceRead(0, 0), kVendor | 0x00B1u << 16);
  EXPECT_EQ(HW_Fail(), 0u);
  // Only the bits under the mask 0xFFFF change: the low half becomes 0x0006 and the status half
  // keeps 0x0010, so the bytes are 06 00 10 00 and the word reads back as 0x00100006.
  HW_ConfigSpaceWrite(0, 4, 0x0000FFFF, 0x00000006);
  EXPECT_EQ(HW_Fail(), 0u) << HW_Error();
  EXPECT_EQ(config_bytes(4, 4), std::string("\x06\x00\x10\x00", 4));
  EXPECT_EQ(HW_ConfigSpaceRead(0, 4), 0x00100006u);
  // 0x1000 is the first offset past the 4 KiB of configuration space and is refused with code 38.
  EXPECT_EQ(HW_ConfigSpaceRead(0, 0x1000), 0u);
  EXPECT_EQ(HW_Fail(), 38u);
  // The fake config file holds 256 bytes: libbarmap refuses the rest.
  EXPECT_EQ(HW_ConfigSpaceRead(0, 0x100), 0u);
  EXPECT_NE(HW_Fail(), 0u);
  EXPECT_STREQ(HW_Error(), "Unable to read data from 0 in HW_ConfigSpaceRead_Abstracted()\n");
  HW_ConfigSpaceWrite(0, 0x100, 0xFF, 1);
  EXPECT_NE(HW_Fail(), 0u);
  EXPECT_STREQ(HW_Error(), "Unable to write data in HW_ConfigSpaceWrite_Abstracted()");
}

TEST_F(ConfigSpaceSysfs, QueuedOnAnOpenAdapter) {
  ASSERT_EQ(HW_OpenAdapter(0), 1u) << HW_Error();
  HW_BlockConfigSpaceWrite(0x3C, 0x000000FF, 0x0000000A);
  HW_BlockConfigSpaceRead(0x3C);
  HW_BlockConfigSpaceRead(0x00);
  uint32_t* r = HW_BlockOperationExecute(0);
  ASSERT_NE(r, nullptr) << HW_Error();
  // Three operations were queued but only the two reads give results, in the order they were
  // queued.
  ASSERT_EQ(HW_BlockReadQueueSize(), 2u);
  // Only the low byte was written, so only it is compared.
  EXPECT_EQ(r[0] & 0xFF, 0x0Au);
  EXPECT_EQ(r[1], kVendor | 0x00B1u << 16);
  EXPECT_EQ(config_bytes(0x3C, 1), "\x0A");
}

}  // namespace

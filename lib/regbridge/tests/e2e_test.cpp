// imagewright through the real plug-in and the real libbarmap, on a fake PCI
// tree inside tests/nsrun.  The test-only interposer libbarmodel.so gives the
// controller's BAR 0 the MAC flash interface's behaviour; the flash contents
// land in a file the test reads back.
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fakepci.h"
#include "vendor_ids.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

using regtest::kOtherVendor;
using regtest::kVendor;

// Random image bytes.  The runs pass -n: the image's own NCB check is the
// flash tool's business, not the plug-in's.
Bytes firmware_image(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes image(size);
  for (auto& b : image) b = static_cast<uint8_t>(random());
  return image;
}

class Imagewright : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_NSRUN();
    dir_ = testsupport::make_temp_dir("rbe2e");
  }
  void TearDown() override {
    if (!dir_.empty()) testsupport::remove_tree(dir_);
    fakepci::clear();
  }

  std::string store() const { return dir_ + "/flash.bin"; }

  // Runs imagewright (after the `prefix` words: valgrind, setpriv) on the image.
  testsupport::RunResult run(const std::vector<std::string>& args, const std::string& image,
                             const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(IMAGEWRIGHT);
    argv.push_back("-n");
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(image);
    testsupport::RunOptions options;
    // The real plug-in first: no other libregbridge.so may be found.
    options.env["LD_LIBRARY_PATH"] = REGBRIDGE_DIR;
    options.env["LD_PRELOAD"] = BARMODEL_SO;
    options.env["BARMODEL_STORE"] = store();
    options.unset_env = {"FLASHSIM_STORE", "FLASHSIM_ADAPTERS"};
    auto r = testsupport::run(argv, options);
    EXPECT_EQ(r.err.find("rule violated"), std::string::npos) << r.err;
    return r;
  }

  std::string write_image(const Bytes& data) {
    std::string path = dir_ + "/fw.bin";
    testsupport::write_file(path, std::string(data.begin(), data.end()));
    return path;
  }

  // The flash holds `data` from address 0 and is erased after it.
  void expect_flash_holds(const Bytes& data) {
    std::string text = testsupport::read_file(store());
    Bytes flash(text.begin(), text.end());
    ASSERT_GE(flash.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + static_cast<long>(data.size()), flash.end(),
                            [](uint8_t b) { return b == 0xFF; }));
  }

  std::string dir_;
};

TEST_F(Imagewright, BurnsAndVerifiesThroughTheRealPlugin) {
  fakepci::build({fakepci::nic("0000:01:00.0", kOtherVendor, 0x1234),
                  fakepci::nic("0000:03:00.0", kVendor, 0x00B1)});
  Bytes data = firmware_image(20000, 7);
  auto r = run({"-d", "3:0.0"}, write_image(data));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Device burned and verified\n"), std::string::npos) << r.out;

  expect_flash_holds(data);
  // Opening the adapter enabled memory decoding.
  std::string config = testsupport::read_file(fakepci::path("0000:03:00.0", "config"));
  ASSERT_GE(config.size(), 6u);
  EXPECT_EQ(static_cast<uint8_t>(config[4]) & 0x02, 0x02);
}

TEST_F(Imagewright, ReportsMissingControllersAndDevices) {
  struct Case {
    const char* what;
    std::vector<fakepci::Function> tree;
    const char* device;
    int status;
    const char* out;
  } cases[] = {
      {"no function of the vendor", {fakepci::nic("0000:03:00.0", kOtherVendor, 0x1234)}, "3:0.0",
       35,
       "Error: Failed to initialize HW Interface: Cannot find devices in HW_Initialize()\n"
       "Error: Failed to load HW Interface 'libregbridge.so' for device '3:0.0'\n"},
      {"device absent", {fakepci::nic("0000:03:00.0", kVendor, 0x00B1)}, "4:0.0", 35,
       "Error: Attempting to reference a non-existent device name in HW_DeviceNumber()\n"
       "Error: Failed to connect to device '4:0.0'\n"},
  };
  const std::string image = write_image(firmware_image(1000, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakepci::build(c.tree);
    auto r = run({"-d", c.device}, image);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("imagewright 3.10.0\n"), std::string::npos) << r.out;
  }
}

// As an unprivileged user the BAR file cannot be opened.  Memory decoding is
// already on, so no configuration write comes first.
TEST_F(Imagewright, UnprivilegedUserIsDeniedTheBar) {
  fakepci::Function nic = fakepci::nic("0000:03:00.0", kVendor, 0x00B1);
  nic.command = 0x0006;
  nic.bars[0].mode = 0600;
  fakepci::build({nic});
  const std::string image = write_image(firmware_image(1000, 1));
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(image.c_str(), 0644), 0);
  auto r = run({"-d", "3:0.0"}, image,
               {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(r.status, 7) << r.out << r.err;
  EXPECT_NE(r.out.find("Error: Failed to open device: Access Denied\n"
                       "Note: Try to run application as Administrator\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Error: Failed to connect to device '3:0.0'\n"), std::string::npos);
}

// The plug-in runs under RTLD_DEEPBIND, which the sanitizer build cannot
// load: check the burn for memory errors and leaks under valgrind.
TEST_F(Imagewright, BurnIsCleanUnderValgrind) {
  if (testsupport::sh("command -v valgrind >/dev/null").status != 0)
    GTEST_SKIP() << "valgrind is not installed";
  fakepci::build({fakepci::nic("0000:03:00.0", kVendor, 0x00B1)});
  Bytes data = firmware_image(3000, 3);
  auto r = run({"-d", "3:0.0"}, write_image(data),
               {"valgrind", "-q", "--error-exitcode=99", "--leak-check=full",
                "--errors-for-leak-kinds=definite"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  expect_flash_holds(data);
}

}  // namespace

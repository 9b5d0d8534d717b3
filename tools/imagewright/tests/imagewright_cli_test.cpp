// The imagewright program up to the burn: command line, plug-in load,
// connection and image file, run against the fake plug-ins (which log every
// call, so a test sees that the adapter was closed, the plug-in unloaded and
// the flash never touched).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// Most tests compare the whole standard output, so a change to the program's banner or usage text
// has to be repeated here exactly. The banner comes first even when the command line is rejected.
const std::string kBanner = "imagewright 3.10.0\n\n";
const std::string kUsage =
    "A utility to write a firmware image to FLASH\n\n"
    "Usage: imagewright -d DEVICE [-t TYPE] [-n] FIRMWARE\n\n"
    "Options:\n\n"
    "    -h, --help Print usage information and exit.\n\n"
    "    -d DEVICE  (REQUIRED) Device name of the network controller.\n"
    "    -t TYPE    Device type. One of the following: PCI, PX9, BB, TCP.\n"
    "    -n         Do not check CRC in NCB.\n"
    "    FIRMWARE   (REQUIRED) The image file to write to FLASH.\n";

// Gives each test its own temporary directory for the call log and image files, removed again
// afterwards, so no log lines carry over from one test to another.
class ImagewrightCli : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir("iwcli"); }
  void TearDown() override { testsupport::remove_tree(dir_); }

  // Runs imagewright with the fake plug-ins of `variant` on the search path.
  testsupport::RunResult run(std::vector<std::string> args, const std::string& variant = "pci",
                             std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), IMAGEWRIGHT);
    testsupport::RunOptions options;
    options.env = std::move(env);
    // Set after the caller's variables are moved in, so these two entries win over anything in
    // `env`. The program asks for a plug-in by bare file name, and this directory decides which
    // build of it is found.
    options.env["LD_LIBRARY_PATH"] = std::string(FAKEPLUG_DIR) + "/" + variant;
    options.env["FAKE_PLUGIN_LOG"] = log();
    return testsupport::run(args, options);
  }
  std::string log() const { return dir_ + "/calls.log"; }
  std::string calls() const {
    // The fake creates the log with its first line, so a missing file means that nothing was
    // logged and gives an empty string, not a read error.
    return access(log().c_str(), F_OK) == 0 ? testsupport::read_file(log()) : "";
  }
  std::string file(const std::string& name, const std::string& data) {
    testsupport::write_file(dir_ + "/" + name, data);
    return dir_ + "/" + name;
  }
  std::string dir_;
};

TEST_F(ImagewrightCli, UsageAndCommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // Options are handled from left to right: "--help" before "-t Pci" prints the usage, while "-t
  // Pci" before "-h" is an error. An extra argument is reported before a missing device name, and
  // a missing device name before a missing firmware file. No arguments at all count as a request
  // for help, with status 0.
  const std::vector<Case> cases = {
      {{}, 0, kBanner + kUsage},
      {{"-h"}, 0, kBanner + kUsage},
      {{"--help", "-t", "Pci"}, 0, kBanner + kUsage},
      {{"-d", "x", "-h"}, 0, kBanner + kUsage},
      {{"-t", "Pci", "-h"}, 1, kBanner + "Error: Unrecognized device type - 'Pci'\n"},
      {{"-t", "usb", "-d", "x", "f"}, 1, kBanner + "Error: Unrecognized device type - 'usb'\n"},
      {{"a", "b"}, 1, kBanner + "Error: Got an extra argument 'b'\n"},
      {{"-d", "x", "a", "b"}, 1, kBanner + "Error: Got an extra argument 'b'\n"},
      {{"-d", "x", "a", "--", "b"}, 1, kBanner + "Error: Got an extra argument 'b'\n"},
      {{"-n"}, 1, kBanner + "Error: Device name is not specified\n"},
      {{"fw.bin"}, 1, kBanner + "Error: Device name is not specified\n"},
      {{"-d", "x"}, 1, kBanner + "Error: Firmware file is not specified\n"},
      {{"-q", "-d", "x", "f"}, 1, kBanner},
      {{"-d"}, 1, kBanner},
  };
  for (const Case& c : cases) {
    auto r = run(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.status, c.status) << line;
    EXPECT_EQ(r.out, c.out) << line;
    // The log is not removed between cases because none of them should create it; a leftover line
    // would also fail the cases after it.
    EXPECT_EQ(calls(), "") << line << ": nothing is loaded";
  }
  auto unknown = run({"-q", "-d", "x", "f"});
  // The message for an unknown option goes to standard error, which is why the table expects only
  // the banner on standard output. Only a fragment is matched, as the rest contains the program's
  // name.
  EXPECT_NE(unknown.err.find("invalid option"), std::string::npos) << unknown.err;
}

TEST_F(ImagewrightCli, PluginMissingARequiredNameIsRefusedAndClosed) {
  auto r = run({"-d", "01:00.0", "fw.bin"}, "no_read64");
  EXPECT_EQ(r.status, 63);
  EXPECT_EQ(r.out, kBanner +
                       "Error: Failed to load function HW_Read64 from library\n"
                       "Error: Failed to load HW Interface 'libregbridge.so' for device "
                       "'01:00.0'\n");
  // HW_Initialize is absent: the names are looked up before the plug-in is initialized, yet
  // HW_Close is still called when a lookup fails.
  EXPECT_EQ(calls(), "HW_Close\n");
}

TEST_F(ImagewrightCli, MissingPluginGives62) {
  // The "no_read64" directory serves here as one without regbridge_net.so, so the load itself
  // fails. The text after the colon comes from the dynamic linker and varies by system, hence the
  // search for parts of the output instead of an exact comparison.
  auto r = run({"-t", "TCP", "-d", "TCP[h,d]", "fw.bin"}, "no_read64");
  EXPECT_EQ(r.status, 62);
  EXPECT_NE(r.out.find("Error: Failed to load library 'regbridge_net.so': "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Error: Failed to load HW Interface 'regbridge_net.so' for device "
                       "'TCP[h,d]'\n"),
            std::string::npos);
}

// Every failure after the load closes what was opened and unloads the plug-in.
TEST_F(ImagewrightCli, ConnectionFailures) {
  // `fail` goes into FAKE_PLUGIN_FAIL, and `calls` is the complete log expected, so an additional
  // or missing logged call fails the case.
  struct Case {
    std::vector<std::string> args;
    std::string fail;
    int status;
    std::string out;
    std::string calls;
  };
  // The logs show how far each attempt got. "0-100:0.0" fails to parse after HW_Initialize but
  // before any lookup. "7:0.0" is looked up as 0000-07:00.0, which is not among the fake's default
  // adapters, and the fake's code 32 becomes the exit status. An adapter that did not open is not
  // closed, so HW_CloseAdapter is missing after the failed HW_OpenAdapter. For TCP names the
  // server comes first, so HW_Initialize does not appear when it cannot be opened or the name
  // cannot be parsed.
  const std::vector<Case> cases = {
      {{"-d", "0-100:0.0", "f"}, "", 64,
       "Error: Failed to parse PCI device name '0-100:0.0': 'Invalid bus number'\n"
       "Error: Failed to connect to device '0-100:0.0'\n",
       "HW_Initialize libregbridge.so\nHW_Close\n"},
      {{"-d", "7:0.0", "f"}, "", 32,
       "Error: Device not found\nError: Failed to connect to device '7:0.0'\n",
       "HW_Initialize libregbridge.so\nHW_DeviceNumber 0000-07:00.0\nHW_Close\n"},
      {{"-d", "1:0.0", "f"}, "open", 35,
       "Error: Failed to open device: Cannot open adapter\n"
       "Error: Failed to connect to device '1:0.0'\n",
       "HW_Initialize libregbridge.so\nHW_DeviceNumber 0000-01:00.0\nHW_OpenAdapter 0\n"
       "HW_Close\n"},
      {{"-d", "TCP[bad,0000-01:00.0]", "f"}, "", 60,
       "Error: Failed to open server 'bad' for TCP HW Interface\n"
       "Error: Failed to connect to device 'TCP[bad,0000-01:00.0]'\n",
       "OpenTargetServer bad\nHW_Close\n"},
      {{"-d", "TCP[a]", "f"}, "", 64,
       "Error: Failed to parse TCP device name 'TCP[a]'\n"
       "Error: Failed to connect to device 'TCP[a]'\n",
       "HW_Close\n"},
      {{"-t", "TCP", "-d", "pci", "f"}, "", 64,
       "Error: Failed to parse TCP device name 'pci'\n"
       "Error: Failed to connect to device 'pci'\n",
       "HW_Close\n"},
      {{"-d", "1:0.0", "f"}, "init", 35,
       "Error: Failed to initialize HW Interface: Cannot find devices in HW_Initialize()\n"
       "Error: Failed to load HW Interface 'libregbridge.so' for device '1:0.0'\n",
       "HW_Initialize libregbridge.so\nHW_Close\n"},
  };
  for (const Case& c : cases) {
    // The fake appends to its log, so lines of the previous case would spoil the exact comparison.
    // In the first pass there is no file yet, and the failed removal does no harm.
    std::remove(log().c_str());
    // An empty `fail` sets the variable to an empty list, which matches no failure.
    auto r = run(c.args, "pci", {{"FAKE_PLUGIN_FAIL", c.fail}});
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.out, kBanner + c.out) << c.args[1];
    EXPECT_EQ(calls(), c.calls) << c.args[1];
  }
}

// Codes that do not fit an exit status exit 255, never 0.
TEST_F(ImagewrightCli, LargeResultCodesExit255) {
  // An exit status keeps only the low eight bits: 256 and 0x80000000 would become 0 and look like
  // success, and 300 would become 44.
  for (const char* code : {"256", "300", "0x80000000"}) {
    auto r = run({"-d", "1:0.0", "f"}, "pci",
                 {{"FAKE_PLUGIN_FAIL", "open"}, {"FAKE_PLUGIN_ERROR_CODE", code}});
    EXPECT_EQ(r.status, 255) << code;
  }
}

// Image file failures: the adapter is closed, the plug-in unloaded, and no
// flash register is touched.
TEST_F(ImagewrightCli, ImageFileFailures) {
  // Opening a FIFO for reading normally waits for a writer, and the test provides none, so a
  // program that waited would hang here instead of ending with 86.
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string big = dir_ + "/big.bin";
  {
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extends the file without writing data, so the test needs almost no disk space for 128 MiB
    // and one byte.
    ASSERT_EQ(ftruncate(fd, 0x8000001), 0);  // sparse: one byte over the largest part
    close(fd);
  }
  std::string empty = file("empty.bin", "");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // Status 85 means the file could not be opened; 86 covers what opens but gives no usable data,
  // such as a directory or an empty file. The empty file fails with and without -n, so that check
  // does not depend on the CRC option.
  const std::vector<Case> cases = {
      {{"-d", "pci", "/nonexistent/fw.bin"}, 85,
       "Error: Unable to open source file '/nonexistent/fw.bin'\n"},
      {{"-d", "pci", dir_}, 86, "Error: Failed to read source file '" + dir_ + "'\n"},
      {{"-d", "pci", fifo}, 86, "Error: Failed to read source file '" + fifo + "'\n"},
      {{"-d", "pci", "-n", empty}, 86, "Error: Failed to read source file '" + empty + "'\n"},
      {{"-d", "pci", empty}, 86, "Error: Failed to read source file '" + empty + "'\n"},
      {{"-d", "pci", "-n", big}, 208, "Image size is larger than FLASH\n"},
  };
  for (const Case& c : cases) {
    std::remove(log().c_str());
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    // "pci" names no particular adapter: the program takes adapter 0 and prints its name, the
    // first of the fake's default list.
    EXPECT_EQ(r.out, kBanner + "Connected to device '0000-01:00.0'\n" + c.out) << c.args.back();
    // There is no HW_DeviceNumber line because a keyword needs no lookup. The fake logs its 32-bit
    // register reads and writes, so any of them would show up here. The adapter has to be closed
    // before HW_Close.
    EXPECT_EQ(calls(),
              "HW_Initialize libregbridge.so\nHW_OpenAdapter 0\nHW_SetDefaultAdapter 0\n"
              "HW_DeviceList\nHW_CloseAdapter 0\nHW_Close\n")
        << c.args.back();
  }
}

}  // namespace

// imagewright end to end: the real program burns images into the simulated
// flash behind the simulated plug-in (found through LD_LIBRARY_PATH and
// configured by FLASHSIM_* variables, which only the simulator reads).  The
// simulator checks the device rules and reports any breach on standard error.
// The plug-in is also preloaded, so the program's clock is the simulator's
// virtual clock: the parts are busy for their datasheet times, and the
// interface shows busy for a few reads after every transfer.
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// CRC-16/XMODEM, bit by bit (independent of the program's table).
uint16_t crc16(const Bytes& data, size_t begin, size_t end) {
  uint16_t crc = 0;
  for (size_t i = begin; i < end; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

Bytes randomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes data(size);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  return data;
}

// A firmware image whose NCB block (its first 0x100 bytes) is intact.
Bytes firmwareImage(size_t size, unsigned seed) {
  Bytes image = randomBytes(size, seed);
  const uint16_t end = 0x100;
  image[8] = end & 0xFF;
  image[9] = end >> 8;
  uint16_t crc = crc16(image, 4, end);
  image[0] = crc & 0xFF;
  image[1] = crc >> 8;
  return image;
}

// Register reads and writes in a simulator trace ("R 0100 ..." / "W 0100 ...").
size_t registerAccesses(const std::string& trace) {
  std::istringstream lines(trace);
  size_t count = 0;
  for (std::string line; std::getline(lines, line);)
    count += line.starts_with("R ") || line.starts_with("W ");
  return count;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class ImagewrightSim : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir("iwsim"); }
  void TearDown() override { testsupport::remove_tree(dir_); }

  std::string store() const { return dir_ + "/flash.bin"; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string image(const std::string& name, const Bytes& data) {
    testsupport::write_file(path(name), text(data));
    return path(name);
  }
  Bytes flash() const {
    std::string s = testsupport::read_file(store());
    return Bytes(s.begin(), s.end());
  }

  testsupport::RunResult run(std::vector<std::string> args,
                             std::map<std::string, std::string> env = {},
                             const std::string& variant = "lib",
                             const std::string& plugin = "libregbridge.so") {
    args.insert(args.begin(), IMAGEWRIGHT);
    testsupport::RunOptions options;
    options.env = std::move(env);
    const std::string dir = std::string(SIM_PLUGIN_DIR) + "/" + variant;
    options.env["LD_LIBRARY_PATH"] = dir;
    options.env["LD_PRELOAD"] = dir + "/" + plugin;
    options.env["FLASHSIM_STORE"] = store();
    options.env.try_emplace("FLASHSIM_PART", "W25Q32JV");
    options.env.try_emplace("FLASHSIM_BUSY_READS", "2");
    auto r = testsupport::run(args, options);
    EXPECT_EQ(r.err.find("rule violated"), std::string::npos) << r.err;
    return r;
  }

  // The value of one line "name value" of the simulator's statistics file.
  uint64_t stat(const std::string& name) {
    std::istringstream lines(testsupport::read_file(path("stats")));
    std::string key;
    uint64_t value = 0;
    while (lines >> key >> value)
      if (key == name) return value;
    ADD_FAILURE() << "no " << name << " in the statistics";
    return 0;
  }

  // The flash holds `data` from address 0 and is erased after it.
  void expectFlashHolds(const Bytes& data) {
    Bytes contents = flash();
    ASSERT_GE(contents.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), contents.begin()));
    EXPECT_TRUE(std::all_of(contents.begin() + static_cast<long>(data.size()), contents.end(),
                            [](uint8_t b) { return b == 0xFF; }));
  }

  std::string dir_;
};

// The lines of `out` that begin with the given texts, in this order.
void expectLinesInOrder(const std::string& out, const std::vector<std::string>& starts) {
  size_t at = 0;
  for (const std::string& start : starts) {
    size_t found = out.find("\n" + start, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << start << "\n" << out;
    at = found + 1;
  }
}

TEST_F(ImagewrightSim, BurnsAndVerifiesAGoodImage) {
  Bytes data = firmwareImage(70001, 1);
  auto r = run({"-d", "1:0.0", image("fw.bin", data)});
  EXPECT_EQ(r.status, 0) << r.out;
  expectLinesInOrder(r.out, {"Correct CRC for NCB block", "FLASH type = Winbond W25Q32JV",
                             "CRC check good on image file", "Bytes in file 0x11171",
                             "Program duration", "Correct CRC for loaded flash image",
                             "Verifying the flash image", "OK (CRC 0x",
                             "Device burned and verified"});
  EXPECT_TRUE(r.out.ends_with("Device burned and verified\n")) << r.out;
  expectFlashHolds(data);
}

// Only the NCB check keeps a bad file out; -n lets it through.  A file of
// zeros has an NCB end offset of 0, a CRC over nothing, which must not pass.
TEST_F(ImagewrightSim, CorruptFirmwareIsRefusedBeforeTheFlashIsTouched) {
  struct Case {
    const char* name;
    Bytes file;
    std::string tail;
  };
  const Case cases[] = {
      {"noise", randomBytes(5000, 3), "\nError: Firmware is corrupted\n"},
      {"zeros", Bytes(0x10000, 0),
       "\nIncorrect NCB block inside image file (image size 0x10002, NCB end offset 0x0)\n"
       "Error: Firmware is corrupted\n"},
  };
  Bytes good = firmwareImage(4096, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(
        run({"-d", "pci", image("good.bin", good)}, {{"FLASHSIM_TRACE", path("trace")}}).status,
        0);
    EXPECT_GT(registerAccesses(testsupport::read_file(path("trace"))), 1000u);
    auto r = run({"-d", "pci", image("bad.bin", c.file)}, {{"FLASHSIM_TRACE", path("trace")}});
    EXPECT_EQ(r.status, 92);
    EXPECT_TRUE(r.out.ends_with(c.tail)) << r.out;
    EXPECT_EQ(registerAccesses(testsupport::read_file(path("trace"))), 0u);
    expectFlashHolds(good);
    EXPECT_EQ(run({"-n", "-d", "pci", path("bad.bin")}).status, 0);
    expectFlashHolds(c.file);
  }
}

TEST_F(ImagewrightSim, InterfaceResetAfterTimeoutThenSucceeds) {
  Bytes data = firmwareImage(1000, 4);
  auto r = run({"-d", "pci", image("fw.bin", data)},
               {{"FLASHSIM_FAULT", "busy-until-reset"}, {"FLASHSIM_TRACE", path("trace")}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.out.ends_with("Device burned and verified\n")) << r.out;
  EXPECT_EQ(r.out.find("FLASH interface timeout"), std::string::npos);
  std::string trace = testsupport::read_file(path("trace"));
  size_t resets = 0;
  for (size_t at = trace.find("interface reset"); at != std::string::npos;
       at = trace.find("interface reset", at + 1))
    ++resets;
  EXPECT_EQ(resets, 1u);
  expectFlashHolds(data);
}

TEST_F(ImagewrightSim, FlashFailuresGiveTheirResult) {
  struct Case {
    std::map<std::string, std::string> env;
    int status;
    std::string last;
  };
  const std::vector<Case> cases = {
      {{{"FLASHSIM_FAULT", "stuck-busy"}}, 203, "FLASH interface timeout\n"},
      {{{"FLASHSIM_PART", "absent"}}, 205, "Device not recognized or present\n"},
      // A byte that does not program: the verify finds it.
      {{{"FLASHSIM_FAULT", "unprogrammed@0x100"}}, 209,
       "CRC check on loaded image failed (i.e. the image did not load correctly)\n"},
  };
  Bytes data = firmwareImage(1000, 5);
  ASSERT_NE(data[0x100], 0xFF);
  std::string fw = image("fw.bin", data);
  for (const Case& c : cases) {
    auto r = run({"-d", "pci", fw}, c.env);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(r.out.ends_with(c.last)) << r.out;
  }
}

// The pin adapter's plug-in checks that every register access uses port 121.
TEST_F(ImagewrightSim, PinAdapterBurnsThroughPort121) {
  Bytes data = firmwareImage(3000, 6);
  std::string fw = image("fw.bin", data);
  for (std::vector<std::string> args : {std::vector<std::string>{"-t", "BB", "-d", "BB", fw},
                                        std::vector<std::string>{"-d", "1:0", fw}}) {
    std::remove(store().c_str());
    auto r = run(args, {{"FLASHSIM_ADAPTERS", "1:0"}, {"FLASHSIM_TRACE", path("trace")}}, "lib",
                 "regbridge_pin.so");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(testsupport::read_file(path("trace")).find("load regbridge_pin.so"),
              std::string::npos);
    expectFlashHolds(data);
  }
}

// The paths the sanitizer build cannot run (the plug-in is loaded with
// RTLD_DEEPBIND): memory errors and leaks under valgrind.
TEST_F(ImagewrightSim, CleanUnderValgrind) {
  if (testsupport::sh("command -v valgrind >/dev/null").status != 0)
    GTEST_SKIP() << "valgrind is not installed";
  std::string fw = image("fw.bin", firmwareImage(2000, 7));
  struct Case {
    std::string variant;
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c : {Case{"lib", {"-d", "pci", fw}, 0},
                        Case{"lib", {"-d", "0-100:0.0", fw}, 64},
                        Case{"no_read64", {"-d", "pci", fw}, 63}}) {
    std::vector<std::string> args = {"valgrind", "-q", "--error-exitcode=99",
                                     "--leak-check=full", "--errors-for-leak-kinds=definite",
                                     IMAGEWRIGHT};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testsupport::RunOptions options;
    // Parts ready at once: without the preloaded clock, busy times would
    // cost real polling under valgrind.
    options.env = {{"LD_LIBRARY_PATH", std::string(SIM_PLUGIN_DIR) + "/" + c.variant},
                   {"FLASHSIM_STORE", store()},
                   {"FLASHSIM_TIME_SCALE", "0"}};
    auto r = testsupport::run(args, options);
    EXPECT_EQ(r.status, c.status) << c.variant << " " << c.args[1] << "\n" << r.err;
  }
}

// The AT45DB041D has no 02h program: it is programmed through its buffer with
// the built-in erase, fresh in 256-byte pages, and as shipped (264-byte
// pages) once the switch has taken effect with a power cycle.
TEST_F(ImagewrightSim, At45db041dIsBurnedAndVerified) {
  Bytes data = firmwareImage(20001, 10);
  std::string fw = image("fw.bin", data);
  auto r = run({"-d", "pci", fw}, {{"FLASHSIM_PART", "AT45DB041D"}, {"FLASHSIM_AT45_MODE", "256"}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("FLASH type = Atmel AT45DB041D\n"), std::string::npos) << r.out;
  expectFlashHolds(data);

  std::remove(store().c_str());
  std::remove((store() + ".nv").c_str());
  r = run({"-d", "pci", fw}, {{"FLASHSIM_PART", "AT45DB041D"}});
  EXPECT_EQ(r.status, 210);
  EXPECT_TRUE(r.out.ends_with("Device set to 264 byte page size - power cycle the target system\n"))
      << r.out;
  expectFlashHolds({});
  r = run({"-d", "pci", fw}, {{"FLASHSIM_PART", "AT45DB041D"}, {"FLASHSIM_POWER_CYCLE", "1"}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("page size"), std::string::npos) << r.out;
  expectFlashHolds(data);
}

// The parts' datasheet busy times on the virtual clock and an interface that
// stays busy after each transfer: the program waits for both.
TEST_F(ImagewrightSim, BusyPartAndBusyInterfaceAreWaitedFor) {
  Bytes data = firmwareImage(50000, 11);
  auto r = run({"-d", "pci", image("fw.bin", data)},
               {{"FLASHSIM_BUSY_READS", "3"}, {"FLASHSIM_STATS", path("stats")}});
  EXPECT_EQ(r.status, 0) << r.out;
  expectFlashHolds(data);
  EXPECT_GT(stat("busy_status_reads"), 0u);
  EXPECT_GT(stat("busy_interface_reads"), stat("transfers"));
  EXPECT_GT(stat("virtual_ns"), 10'000'000'000u);  // the chip erase alone takes 10 s
  EXPECT_EQ(stat("violations"), 0u);
}

TEST_F(ImagewrightSim, PluginWithoutARequiredNameIsClosedAgain) {
  auto r = run({"-d", "01:00.0", "fw.bin"}, {{"FLASHSIM_TRACE", path("trace")}}, "no_read64");
  EXPECT_EQ(r.status, 63);
  EXPECT_TRUE(r.out.ends_with("Error: Failed to load function HW_Read64 from library\n"
                              "Error: Failed to load HW Interface 'libregbridge.so' for device "
                              "'01:00.0'\n"))
      << r.out;
  EXPECT_NE(testsupport::read_file(path("trace")).find("call HW_Close"), std::string::npos);
}

}  // namespace

// regfields_gen refuses a register map that departs from the counts it states
// or breaks the map's rules, so a slip in a map fails the build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

const std::vector<std::string> kMaps = {"3000.map", "2000.map", "4000-41FC.map",
                                        "4200-43FC.map", "4400-4FE0.map"};

struct Slip {
  const char* what;
  const char* map;
  std::string from;
  std::string to;
  const char* complaint;  // part of the message on standard error
};

class MapCheck : public ::testing::Test {
 protected:
  void SetUp() override { copyMaps(); }
  void TearDown() override { testsupport::remove_tree(dir_); }

  // A fresh copy of the maps as they stand.
  void copyMaps() {
    if (!dir_.empty()) testsupport::remove_tree(dir_);
    dir_ = testsupport::make_temp_dir("maps");
    for (const std::string& map : kMaps)
      testsupport::write_file(dir_ + "/" + map,
                              testsupport::read_file(std::string(REGFIELDS_MAPS_DIR) + "/" + map));
  }

  testsupport::RunResult check() {
    std::vector<std::string> argv = {REGFIELDS_GEN, "--check"};
    for (const std::string& map : kMaps) argv.push_back(dir_ + "/" + map);
    return testsupport::run(argv);
  }

  void change(const std::string& map, const std::string& from, const std::string& to) {
    std::string path = dir_ + "/" + map;
    std::string text = testsupport::read_file(path);
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    testsupport::write_file(path, text.replace(at, from.size(), to));
  }

  std::string dir_;
};

TEST_F(MapCheck, TheMapsAsTheyStandPass) {
  testsupport::RunResult result = check();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("accessors 4033\n"), std::string::npos) << result.out;
}

TEST_F(MapCheck, ASlipInAMapIsRefused) {
  const Slip slips[] = {
      {"a dropped row", "3000.map", "| 0x3004 | 31:16 |\n", "", "fields 181 stated, 180 produced"},
      {"a doubled row", "4400-4FE0.map", "| 0x4410 | 0 |\n", "| 0x4410 | 0 |\n| 0x4410 | 0 |\n",
       "not in ascending address order"},
      {"a lost read-only mark", "4200-43FC.map", "| 0x42E4 | 2:0 ro |", "| 0x42E4 | 2:0 |",
       "read-only 22 stated, 21 produced"},
      {"a run of one-bit fields read as one field", "4000-41FC.map", "| 0x40F8 | 9..0 |",
       "| 0x40F8 | 9:0 |", "one-bit 385 stated, 375 produced"},
      {"a run that does not hold its count", "2000.map", "0x2A00-0x2A0C (4)",
       "0x2A00-0x2A0C (3)", "does not hold its count"},
      {"overlapping fields", "3000.map", "| 0x3100 | 28, 24, 19:16, 12:8,",
       "| 0x3100 | 28, 24, 19:16, 12:5,", "fields overlap"},
      {"a window role without its accessor", "4400-4FE0.map", "| 0x4400 | 12 ro,",
       "| 0x4400 | 13 ro,", "no accessor macReg4400Bit12Get"},
  };
  for (const Slip& slip : slips) {
    SCOPED_TRACE(slip.what);
    copyMaps();
    change(slip.map, slip.from, slip.to);
    testsupport::RunResult result = check();
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find(slip.complaint), std::string::npos) << result.err;
  }
}

}  // namespace

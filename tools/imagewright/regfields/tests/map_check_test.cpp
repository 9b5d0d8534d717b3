// regfields_gen refuses a register map that departs from the counts it states
// or breaks the map's rules, so a slip in a map fails the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// copyMaps copies these files and check passes them to the generator in this order, so a new map
// has to be listed here to be covered. The accessor total in the first test is the sum over all of
// them.
const std::vector<std::string> kMaps = {
    "3000.map",      "2000.map",      "4000-41FC.map", "4200-43FC.map", "4400-4FE0.map",
    "0000-05FC.map", "0600-0AFC.map", "0B00-0C9C.map", "indirect-000-350.map",
    "1000-145C.map", "1F00-1FE0.map", "5000-54FC.map", "5500-5FFC.map", "6000-6FE0.map",
    "7000-77FC.map", "7800-7C20.map", "8400-8FF8.map"};
// Kept apart from kMaps because the generator takes it after --packed and not as a map.
const std::string kPacked = "packed_arrays.tbl";

// One edit to one file, with the refusal it must cause. `from` has to match the file's text
// exactly, including the line end where a whole row is dropped, and its first occurrence is the
// one replaced.
struct Slip {
  const char* what;
  const char* map;
  std::string from;
  std::string to;
  const char* complaint;  // part of the message on standard error
};

// Each test works on its own copy in a temporary directory, so edits and generated output never
// reach the maps in REGFIELDS_MAPS_DIR.
class MapCheck : public ::testing::Test {
 protected:
  void SetUp() override { copyMaps(); }
  void TearDown() override { testsupport::remove_tree(dir_); }

  // A fresh copy of the maps as they stand.
  void copyMaps() {
    // dir_ is empty on the call from SetUp. Later calls within a test remove the previous copy
    // first, otherwise its directory would be left behind once dir_ is overwritten.
    if (!dir_.empty()) testsupport::remove_tree(dir_);
    dir_ = testsupport::make_temp_dir("maps");
    std::vector<std::string> files = kMaps;
    files.push_back(kPacked);
    for (const std::string& file : files)
      testsupport::write_file(dir_ + "/" + file,
                              testsupport::read_file(std::string(REGFIELDS_MAPS_DIR) + "/" + file));
  }

  // Runs the generator over the current copy, edited or not. Callers look at the exit status and
  // at the messages, so a failing run is returned and not asserted here.
  testsupport::RunResult check() {
    std::vector<std::string> argv = {REGFIELDS_GEN, "--check", "--packed", dir_ + "/" + kPacked};
    for (const std::string& map : kMaps) argv.push_back(dir_ + "/" + map);
    return testsupport::run(argv);
  }

  void change(const std::string& map, const std::string& from, const std::string& to) {
    std::string path = dir_ + "/" + map;
    std::string text = testsupport::read_file(path);
    size_t at = text.find(from);
    // Text that is no longer in the map must fail loudly: otherwise the edit could not be made,
    // and std::string::replace would throw at npos. Whoever reformats a map row has to update the
    // slip that quotes it.
    ASSERT_NE(at, std::string::npos) << from;
    testsupport::write_file(path, text.replace(at, from.size(), to));
  }

  std::string dir_;
};

TEST_F(MapCheck, TheMapsAsTheyStandPass) {
  testsupport::RunResult result = check();
  EXPECT_EQ(result.status, 0) << result.err;
  // The newline belongs to the search, so that 8797 cannot match as the start of a longer number.
  EXPECT_NE(result.out.find("accessors 8797\n"), std::string::npos) << result.out;
}

TEST_F(MapCheck, ASlipInAMapIsRefused) {
  // Most slips leave a map that still reads well and is caught by its stated counts. `9..0` means
  // ten one-bit fields while `9:0` is one field, so 385 falls to 375; joining `31, 30:0` into
  // `31:0` makes one field of two, 137 to 136; the row at 0x6010 stands for two packed arrays, so
  // dropping it takes 5 to 3. Others break a rule directly: `15:7, 7:0` shares bit 7, and
  // 0x2A00-0x2A0C in steps of four holds four registers, not three.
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
      {"a lost r suffix", "0600-0AFC.map", "| 0x0904 | 17, 16, 3 r, 2, 1, 0 |",
       "| 0x0904 | 17, 16, 3, 2, 1, 0 |", "fields-r 98 stated, 97 produced"},
      {"a field read as a one-bit view", "0600-0AFC.map", "| 0x0940 | 31:28, 27,",
       "| 0x0940 | 31:28 v, 27,", "fields-v 6 stated, 7 produced"},
      {"a dropped row", "0B00-0C9C.map", "| 0x0C10 | 0 |\n", "",
       "rows 46 stated, 45 produced"},
      {"a field one bit too wide", "0000-05FC.map", "| 0x000C | 15:8, 7:0 |",
       "| 0x000C | 15:7, 7:0 |", "fields overlap"},
      {"an indirect address with four digits", "indirect-000-350.map", "| 0x350 |",
       "| 0x0350 |", "not 3 upper-case hexadecimal digits"},
      {"a packed row over the wrong span", "indirect-000-350.map", "| 0x064-0x070 | packed",
       "| 0x064-0x074 | packed", "no packed array over this span"},
      {"a packed array one element short", "packed_arrays.tbl",
       "| indirect | 0x064 | 8 |", "| indirect | 0x064 | 7 |", "elements 136 stated, 135 produced"},
      {"a count not stated", "indirect-000-350.map", "indexed 4, ", "",
       "count 'indexed' not stated"},
      {"a field of 31 bits read as 32", "1000-145C.map", "| 0x1010 | 31, 30:0 |",
       "| 0x1010 | 31:0 |", "fields-rw 137 stated, 136 produced"},
      {"a one-bit view read as a plain field", "1F00-1FE0.map",
       "| 0x1F24 | 31:28 v,", "| 0x1F24 | 31:28,", "fields-v 8 stated, 7 produced"},
      {"a register array read as a single register", "5000-54FC.map",
       "| 0x5110 + 0x8*i | 31:0 |", "| 0x5110 | 31:0 |", "arrays 16 stated, 15 produced"},
      {"a packed row one register short", "5500-5FFC.map", "| 0x55A0-0x55AC | packed",
       "| 0x55A0-0x55A8 | packed", "no packed array over this span"},
      {"the two packed arrays of 0x6010 dropped", "6000-6FE0.map",
       "| 0x6010-0x602C | packed arrays |\n", "", "packed 5 stated, 3 produced"},
      {"a single register under a packed array made an array", "7000-77FC.map",
       "| 0x7618 | (whole register only) |", "| 0x7618 + 0x4*i | (whole register only) |",
       "arrays 9 stated, 10 produced"},
      {"a lost read-only mark in an array", "7800-7C20.map", "| 0x7C0C + 0x40*i | 28:16 r,",
       "| 0x7C0C + 0x40*i | 28:16,", "fields-r 18 stated, 17 produced"},
      {"a register the map does not have", "8400-8FF8.map", "| 0x8E30 | 31:0 r |",
       "| 0x8E2C | 31:0 r |\n| 0x8E30 | 31:0 r |", "rows 83 stated, 84 produced"},
  };
  for (const Slip& slip : slips) {
    // Names the slip in any failure below; two slips share the text "a dropped row", so the
    // complaint tells those apart.
    SCOPED_TRACE(slip.what);
    // Starts again from unedited maps. Without this the slips would pile up, and an earlier one
    // could cause the refusal credited to a later one.
    copyMaps();
    change(slip.map, slip.from, slip.to);
    testsupport::RunResult result = check();
    EXPECT_NE(result.status, 0);
    // The status alone would also accept a refusal for some other reason; the message ties it to
    // the slip under test.
    EXPECT_NE(result.err.find(slip.complaint), std::string::npos) << result.err;
  }
}

// A map's file name names its counts and its source file, so two maps of one
// name (from two directories) are refused.
TEST_F(MapCheck, TwoMapsOfOneNameAreRefused) {
  // Placed inside dir_, so TearDown removes it along with the rest of the tree.
  const std::string other = dir_ + "/other";
  ASSERT_TRUE(std::filesystem::create_directory(other));
  testsupport::write_file(other + "/1F00-1FE0.map",
                          testsupport::read_file(dir_ + "/1F00-1FE0.map"));
  // The same command line as in check, built here because it needs one more map at its end.
  std::vector<std::string> argv = {REGFIELDS_GEN, "--check", "--packed", dir_ + "/" + kPacked};
  for (const std::string& map : kMaps) argv.push_back(dir_ + "/" + map);
  // The second map is a byte-for-byte copy, so both are valid in themselves and the shared name is
  // what sets them apart from a passing run.
  argv.push_back(other + "/1F00-1FE0.map");
  testsupport::RunResult result = testsupport::run(argv);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("two maps named 1F00-1FE0"), std::string::npos) << result.err;
}

// A map that places every MAC packed array of the table and has one-bit views
// of both widths: the accessors it produces, in their order, with the index
// rule of each packed array in the generated source.
TEST_F(MapCheck, EveryMacPackedArrayOfTheTablePlacesAndNamesItsAccessors) {
  // The counts line must agree with the rows or the generator refuses the map. Its 11 rows are the
  // register rows; the eight packed rows are not among them and yield 9 packed arrays, because
  // 0x6010-0x602C holds two. The totals also have to add up: 25 setters and 26 getters make 51
  // accessors.
  testsupport::write_file(dir_ + "/packed.map", R"(module mac 0x5000
naming underscore
counts rows 11, arrays 4, fields-rw 4, fields-r 0, fields-v 2, packed 9, setters 25, getters 26, accessors 51, indexed 27, bit-write 13, bit-read 15, reg-write 12, reg-read 11
| 0x54C0 | 31 |
| 0x54C0 | packed array |
| 0x54C4 | (whole register only) |
| 0x54C4 | packed array |
| 0x55A0 + 0x4*i | (whole register only) |
| 0x55A0-0x55AC | packed array |
| 0x6010 + 0x4*i | (whole register only) |
| 0x6010-0x602C | packed arrays |
| 0x6030 + 0x4*i | (whole register only) |
| 0x6030-0x603C | packed array |
| 0x6040 + 0x4*i | (whole register only) |
| 0x6040-0x604C | packed array |
| 0x6060 | (whole register only) |
| 0x6060 | packed array |
| 0x7614 | (whole register only) |
| 0x7618 | (whole register only) |
| 0x7614-0x7618 | packed array |
| 0x8900 | 31:0 v |
| 0x8F00 | 4, 3, 2, 1:0 v |
)");
  // Runs with --out in place of --check, so the header and the sources land in dir_, and passes
  // packed.map alone so that nothing from the other maps mixes into the output.
  testsupport::RunResult result = testsupport::run(
      {REGFIELDS_GEN, "--out", dir_, "--packed", dir_ + "/" + kPacked, dir_ + "/packed.map"});
  ASSERT_EQ(result.status, 0) << result.err;

  // The field section in the order the header declares it.
  std::string header = testsupport::read_file(dir_ + "/regfields_accessors.h");
  std::vector<std::string> names;
  std::istringstream lines(header);
  for (std::string line; std::getline(lines, line);) {
    // The name is the text between the last space before the first parenthesis and that
    // parenthesis: `void macRegWrite_55A0_i(` gives macRegWrite_55A0_i. On a line without a
    // parenthesis the second search covers the whole line, which does no harm since the result is
    // then not used.
    size_t open = line.find('(');
    size_t space = line.rfind(' ', open);
    if (open != std::string::npos && line.find("C_NOEXCEPT") != std::string::npos)
      names.push_back(line.substr(space + 1, open - space - 1));
  }
  // The map produces 29 field accessors; the thirtieth name is the first whole-register one and
  // shows that the field section ends where it should. Were there fewer names, resize would pad
  // with empty strings and the comparison would fail.
  names.resize(30);
  // Within a register the plain fields come before its packed array, and a setter before its
  // getter. The array at 0x6030 has a getter alone. A field marked v keeps an ordinary setter,
  // while its getter takes an index and ends in _i.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "macBitWrite_54C0_31", "macBitRead_54C0_31", "macBitWrite_54C0_i",
                       "macBitRead_54C0_i", "macBitWrite_54C4_i", "macBitRead_54C4_i",
                       "macBitWrite_55A0_i", "macBitRead_55A0_i", "macBitWrite_6010_i_27_16",
                       "macBitRead_6010_i_27_16", "macBitWrite_6010_i_8_0", "macBitRead_6010_i_8_0",
                       "macBitRead_6030_i", "macBitWrite_6040_i", "macBitRead_6040_i",
                       "macBitWrite_6060_i", "macBitRead_6060_i", "macBitWrite_7614_i",
                       "macBitRead_7614_i", "macBitWrite_8900_31_0", "macBitRead_8900_31_0_i",
                       "macBitWrite_8F00_4", "macBitRead_8F00_4", "macBitWrite_8F00_3",
                       "macBitRead_8F00_3", "macBitWrite_8F00_2", "macBitRead_8F00_2",
                       "macBitWrite_8F00_1_0", "macBitRead_8F00_1_0_i", "macRegWrite_54C0"}));
  // Pins the signature as well as the name: the index of these arrays is unsigned and comes last,
  // after the value.
  EXPECT_NE(header.find("void macRegWrite_55A0_i(MacRegisterContext *context, uint32_t value, "
                        "uint32_t index)"),
            std::string::npos);

  // The element tables: first register, elements, per register, lanes.
  std::string source = testsupport::read_file(dir_ + "/accessors_packed.cpp");
  // Elements divided by elements per register give the registers spanned, which must fit the map's
  // row: 32 / 8 = 4 for 0x55A0-0x55AC, 32 / 16 = 2 for 0x7614-0x7618, 8 / 1 = 8 for 0x6010-0x602C.
  // Each lane is a mask with its lowest bit, so two-bit lanes may be packed tightly, as at 0x6060,
  // or stand four bits apart, as at 0x54C0.
  for (const char* table :
       {"{0x54C0u, 8u, 8u, {{0x00000003u, 0u}, {0x00000030u, 4u}, {0x00000300u, 8u}",
        "{0x55A0u, 32u, 8u, {{0x00000003u, 0u}, {0x00000030u, 4u},",
        "{0x6010u, 8u, 1u, {{0x0FFF0000u, 16u}}}", "{0x6010u, 8u, 1u, {{0x000001FFu, 0u}}}",
        "{0x6030u, 8u, 2u, {{0x00001FFFu, 0u}, {0x1FFF0000u, 16u}}}",
        "{0x6060u, 8u, 8u, {{0x00000003u, 0u}, {0x0000000Cu, 2u},",
        "{0x7614u, 32u, 16u, {{0x00000003u, 0u}, {0x0000000Cu, 2u},",
        "{0xC0000000u, 30u}}}"})
    EXPECT_NE(source.find(table), std::string::npos) << table;
  // A whole-register array goes through base and stride, here 0x55A0 and 0x4, even where a packed
  // array lies over the same registers.
  EXPECT_NE(source.find("macRegWrite(context, arrayElement(0x55A0u, 0x4u, index), value);"),
            std::string::npos);
  // The 32-bit view takes its place from the index through perBitPlace and so returns a single
  // bit, although the mask it is given spans the register.
  EXPECT_NE(source.find("return fieldRead(context, perBitPlace(0x8900u, 0xFFFFFFFFu, 0u, index));"),
            std::string::npos);
}

}  // namespace

// The accessor family as a whole: how many accessors each module and map
// produces, their names, and that every one of them is in the imagewright
// program.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "manifest.h"
#include "testsupport.h"

namespace regfields::test {
namespace {

// The window accessors that the register access core calls, and the names the
// naming rule would give them (which must not exist).
const std::map<std::string, std::string> kRoleNames = {
    {"indirectWindowBusyGet", "macReg4400Bit12Get"},
    {"indirectWindowCommandSet", "macReg4400Set"},
    {"indirectWindowWriteDataSet", "macReg4404Bits31To0Set"},
    {"indirectWindowReadDataGet", "macReg4408Bits31To0Get"},
};

std::set<std::string> manifestNames() {
  std::set<std::string> names;
  for (size_t i = 0; i < kManifestSize; ++i) names.insert(kManifest[i].name);
  return names;
}

TEST(AccessorTotals, EachModuleAndMapHasItsNumberOfAccessors) {
  std::map<std::pair<Space, uint32_t>, size_t> byModule;
  std::map<std::string, size_t> byMap;
  for (size_t i = 0; i < kManifestSize; ++i) {
    ++byModule[{kManifest[i].space, kManifest[i].module}];
    ++byMap[kManifest[i].map];
  }
  EXPECT_EQ(byModule, (std::map<std::pair<Space, uint32_t>, size_t>{
                          {{Space::Mac, 0x3000}, 500},
                          {{Space::Mac, 0x2000}, 229},
                          {{Space::Mac, 0x4000}, 3304},
                          {{Space::Mac, 0x0000}, 1382},
                          {{Space::Indirect, 0x000}, 323},
                          {{Space::Mac, 0x1000}, 727},
                          {{Space::Mac, 0x5000}, 1337},
                          {{Space::Mac, 0x7000}, 995}}));
  EXPECT_EQ(byMap, (std::map<std::string, size_t>{{"3000", 500},
                                                  {"2000", 229},
                                                  {"4000-41FC", 1075},
                                                  {"4200-43FC", 900},
                                                  {"4400-4FE0", 1329},
                                                  {"0000-05FC", 506},
                                                  {"0600-0AFC", 622},
                                                  {"0B00-0C9C", 254},
                                                  {"indirect-000-350", 323},
                                                  {"1000-145C", 495},
                                                  {"1F00-1FE0", 232},
                                                  {"5000-54FC", 435},
                                                  {"5500-5FFC", 656},
                                                  {"6000-6FE0", 246},
                                                  {"7000-77FC", 209},
                                                  {"7800-7C20", 404},
                                                  {"8400-8FF8", 382}}));
  EXPECT_EQ(kManifestSize, 8797u);
  EXPECT_EQ(manifestNames().size(), kManifestSize) << "a name is produced twice";
}

// The figures of one map of the underscore-named modules, counted from the
// manifest: rows (of them register arrays), fields with a setter and a getter,
// read-only, with a one-bit view and packed, setters, getters, accessors,
// indexed accessors, and calls of the core's bit write, bit read, register
// write and register read.
struct MapFigures {
  size_t rows, arrays, rw, r, v, packed, setters, getters, accessors, indexed;
  size_t calls[4];
  bool operator==(const MapFigures&) const = default;
};

std::ostream& operator<<(std::ostream& out, const MapFigures& f) {
  return out << f.rows << " rows (" << f.arrays << " arrays), fields " << f.rw << "/" << f.r
             << "/" << f.v << "/" << f.packed << ", " << f.setters << " setters, " << f.getters
             << " getters, " << f.accessors << " accessors, " << f.indexed << " indexed, calls "
             << f.calls[0] << "/" << f.calls[1] << "/" << f.calls[2] << "/" << f.calls[3];
}

MapFigures figuresOf(const std::string& map) {
  MapFigures f{};
  size_t fieldSetters = 0, fieldGetters = 0;
  for (size_t i = 0; i < kManifestSize; ++i) {
    const ManifestEntry& e = kManifest[i];
    if (map != e.map) continue;
    const bool setter = isSetter(e.kind);
    ++f.accessors;
    ++(setter ? f.setters : f.getters);
    if (isIndexed(e.kind)) ++f.indexed;
    if (e.kind == AccessorKind::RegSet || e.kind == AccessorKind::ArraySet) ++f.rows;
    if (e.kind == AccessorKind::ArraySet) ++f.arrays;
    if (e.kind == AccessorKind::PerBitGet) ++f.v;
    if (e.kind == AccessorKind::EntryGet) ++f.packed;
    if (e.kind == AccessorKind::FieldSet || e.kind == AccessorKind::ArrayFieldSet) ++fieldSetters;
    if (e.kind == AccessorKind::FieldGet || e.kind == AccessorKind::ArrayFieldGet) ++fieldGetters;
    // Register calls: the register section, and fields of bits 31:0 but for
    // one-bit views and packed arrays.
    const bool whole = !e.fieldSection || (e.mask == 0xFFFFFFFFu &&
                                           e.kind != AccessorKind::PerBitGet && e.lanes == nullptr);
    ++f.calls[(whole ? 2 : 0) + (setter ? 0 : 1)];
  }
  f.rw = fieldSetters - f.v;
  f.r = fieldGetters - f.rw;
  return f;
}

TEST(AccessorTotals, EachMapOfTheUnderscoreModulesHasItsFigures) {
  const std::pair<const char*, MapFigures> maps[] = {
      {"0000-05FC", {81, 5, 160, 24, 0, 0, 241, 265, 506, 44, {149, 167, 92, 98}}},
      {"0600-0AFC", {65, 6, 191, 98, 6, 0, 262, 360, 622, 56, {197, 284, 65, 76}}},
      {"0B00-0C9C", {46, 0, 76, 10, 0, 0, 122, 132, 254, 0, {63, 71, 59, 61}}},
      {"indirect-000-350", {65, 0, 69, 51, 0, 2, 136, 187, 323, 4, {69, 85, 67, 102}}},
      {"1000-145C", {83, 0, 137, 53, 1, 0, 221, 274, 495, 1, {124, 154, 97, 120}}},
      {"1F00-1FE0", {13, 0, 92, 6, 8, 0, 113, 119, 232, 8, {100, 106, 13, 13}}},
      {"5000-54FC", {58, 16, 153, 9, 0, 2, 213, 222, 435, 150, {135, 137, 78, 85}}},
      {"5500-5FFC", {107, 19, 167, 106, 0, 1, 275, 381, 656, 170, {163, 216, 112, 165}}},
      {"6000-6FE0", {51, 5, 49, 31, 3, 5, 107, 139, 246, 48, {52, 57, 55, 82}}},
      {"7000-77FC", {36, 9, 61, 13, 0, 1, 98, 111, 209, 48, {57, 60, 41, 51}}},
      {"7800-7C20", {62, 22, 129, 18, 2, 0, 193, 211, 404, 177, {112, 129, 81, 82}}},
      {"8400-8FF8", {83, 2, 74, 60, 4, 0, 161, 221, 382, 38, {72, 77, 89, 144}}},
  };
  for (const auto& [map, figures] : maps) EXPECT_EQ(figuresOf(map), figures) << map;
}

// The underscore-named family as a whole: 750 rows (84 of them register
// arrays) with 1,500 whole-register accessors; 1,368 read-write and 480
// read-only fields, the packed arrays among them (10 read-write, 1
// getter-only); 24 one-bit views; 4,764 accessors, 744 of them indexed.
TEST(AccessorTotals, TheUnderscoreFamilyAsAWhole) {
  MapFigures all{};
  std::set<std::string> maps;
  size_t packedSetters = 0;
  for (size_t i = 0; i < kManifestSize; ++i) {
    if (!kManifest[i].unsignedIndex) continue;  // named the camel way
    maps.insert(kManifest[i].map);
    packedSetters += kManifest[i].kind == AccessorKind::EntrySet;
  }
  for (const std::string& map : maps) {
    MapFigures f = figuresOf(map);
    for (auto [sum, part] : {std::pair{&all.rows, f.rows}, {&all.arrays, f.arrays},
                             {&all.rw, f.rw}, {&all.r, f.r}, {&all.v, f.v},
                             {&all.packed, f.packed}, {&all.accessors, f.accessors},
                             {&all.indexed, f.indexed}})
      *sum += part;
  }
  EXPECT_EQ(maps.size(), 12u);
  EXPECT_EQ(all.rows, 750u);
  EXPECT_EQ(all.arrays, 84u);
  EXPECT_EQ(all.packed, 11u);
  EXPECT_EQ(packedSetters, 10u);
  EXPECT_EQ(all.rw + packedSetters, 1368u);
  EXPECT_EQ(all.r + (all.packed - packedSetters), 480u);
  EXPECT_EQ(all.v, 24u);
  EXPECT_EQ(all.accessors, 4764u);
  EXPECT_EQ(all.indexed, 744u);
}

TEST(AccessorTotals, ProductionOrderOpensAndClosesAsStated) {
  auto at = [](size_t i) { return std::string(kManifest[i].name); };
  EXPECT_EQ(at(0), "macReg3000Bit31Set");
  EXPECT_EQ(at(1), "macReg3000Bit31Get");
  EXPECT_EQ(at(342), "macReg3000Set");  // register section of module 0x3000
  EXPECT_EQ(at(343), "macReg3000Get");
  EXPECT_EQ(at(500), "macReg2000Bits31To0Get");
  EXPECT_EQ(at(729), "macReg4000Bit31Set");
  EXPECT_EQ(at(729 + 909 + 750), "indirectWindowBusyGet");  // block 0x4400-0x4FE0
  EXPECT_EQ(at(729 + 909 + 750 + 1), "macReg4400Bit9Set");
  EXPECT_EQ(at(729 + 2620), "macReg4000Set");
  EXPECT_EQ(at(729 + 2620 + 166 + 150), "indirectWindowCommandSet");
  EXPECT_EQ(at(729 + 2620 + 166 + 150 + 1), "macReg4400Get");
  EXPECT_EQ(at(4032), "macReg4FE0Get");
  // The MAC block 0x0000: field sections of its three maps (344, 492 and 162
  // accessors), then the register pairs of its 192 rows.
  EXPECT_EQ(at(4033), "macBitWrite_0000_19");
  EXPECT_EQ(at(4033 + 344), "macBitWrite_0600_i_4");
  EXPECT_EQ(at(4033 + 344 + 492), "macBitWrite_0B00_31_28");
  EXPECT_EQ(at(4033 + 998), "macRegWrite_0000");
  EXPECT_EQ(at(4033 + 998 + 2 * 81), "macRegWrite_0600_i");
  EXPECT_EQ(at(4033 + 1381), "macRegRead_0C9C");
  // The indirect space: 193 field accessors, then 65 register pairs.
  EXPECT_EQ(at(5415), "indirectBitRead_000_31_16");
  EXPECT_EQ(at(5415 + 193), "indirectRegWrite_000");
  EXPECT_EQ(at(5737), "indirectRegRead_350");
  // The MAC block 0x1000: field sections of 329 and 206 accessors, then the
  // register pairs of its 96 rows.
  EXPECT_EQ(at(5738), "macBitWrite_1000_31");
  EXPECT_EQ(at(5738 + 329), "macBitWrite_1F00_5");
  EXPECT_EQ(at(5738 + 535), "macRegWrite_1000");
  EXPECT_EQ(at(5738 + 535 + 2 * 83), "macRegWrite_1F00");
  EXPECT_EQ(at(5738 + 726), "macRegRead_1FE0");
  // The MAC block 0x5000: field sections of 319, 442 and 144, then 216 pairs.
  EXPECT_EQ(at(6465), "macBitWrite_5000_31");
  EXPECT_EQ(at(6465 + 319), "macBitWrite_5500_31");
  EXPECT_EQ(at(6465 + 761), "macBitWrite_6000_1");
  EXPECT_EQ(at(6465 + 905), "macRegWrite_5000");
  EXPECT_EQ(at(6465 + 905 + 2 * 58), "macRegWrite_5500");
  EXPECT_EQ(at(6465 + 905 + 2 * 165), "macRegWrite_6000");
  EXPECT_EQ(at(6465 + 1336), "macRegRead_6FE0");
  // The MAC block 0x7000: field sections of 137, 280 and 216, then 181 pairs.
  EXPECT_EQ(at(7802), "macBitWrite_7000_31");
  EXPECT_EQ(at(7802 + 137), "macBitWrite_7800_24");
  EXPECT_EQ(at(7802 + 417), "macBitWrite_8400_i_31");
  EXPECT_EQ(at(7802 + 633), "macRegWrite_7000");
  EXPECT_EQ(at(kManifestSize - 1), "macRegRead_8FF8");
}

// Packed arrays stand where their highest bit falls among the fields of their
// first register, or in the place of a register without fields.
TEST(AccessorTotals, PackedArraysStandInTheirPlaces) {
  std::vector<std::string> order;
  for (size_t i = 0; i < kManifestSize; ++i) order.push_back(kManifest[i].name);
  auto run = [&](const std::string& first, size_t count) {
    auto at = std::find(order.begin(), order.end(), first);
    EXPECT_NE(at, order.end()) << first;
    return std::vector<std::string>(at, at + std::min<size_t>(count, order.end() - at));
  };
  const std::vector<std::vector<std::string>> runs = {
      {"macBitWrite_54C0_31", "macBitRead_54C0_31", "macBitWrite_54C0_i", "macBitRead_54C0_i",
       "macBitWrite_54C4_i", "macBitRead_54C4_i", "macBitWrite_54D0_5"},
      {"macBitRead_5598_31_0", "macBitWrite_55A0_i", "macBitRead_55A0_i", "macBitWrite_55B0_24"},
      {"macBitRead_6000_0", "macBitWrite_6010_i_27_16", "macBitRead_6010_i_27_16",
       "macBitWrite_6010_i_8_0", "macBitRead_6010_i_8_0", "macBitRead_6030_i",
       "macBitWrite_6040_i", "macBitRead_6040_i", "macBitWrite_6050_i_15_0"},
      {"macBitRead_6050_i_15_0", "macBitWrite_6060_i", "macBitRead_6060_i",
       "macBitWrite_6080_23_16"},
      {"macBitRead_7604_i_15_0", "macBitWrite_7614_i", "macBitRead_7614_i", "macBitWrite_7700_31"},
  };
  for (const std::vector<std::string>& expected : runs)
    EXPECT_EQ(run(expected.front(), expected.size()), expected);
}

TEST(AccessorTotals, WindowAccessorsBearRoleNamesInPlaceOfRuleNames) {
  std::set<std::string> names = manifestNames();
  for (const auto& [role, rule] : kRoleNames) {
    EXPECT_TRUE(names.count(role)) << role;
    EXPECT_FALSE(names.count(rule)) << rule;
  }
  for (size_t i = 0; i < kManifestSize; ++i) {
    const ManifestEntry& e = kManifest[i];
    auto role = kRoleNames.find(e.name);
    EXPECT_EQ(std::string(e.ruleName), role == kRoleNames.end() ? e.name : role->second);
  }
}

// The text symbols of the built program whose names are accessor names.
// Accessor names, not the core's own macRegRead, macBitWrite, indirectRegRead
// and the like.
const std::regex kAccessorName(
    "macReg[0-9A-F]{4}[A-Za-z0-9]*|indirectWindow[A-Za-z]+|"
    "(mac|indirect)(Bit|Reg)(Write|Read)_[0-9A-F]{3,4}(_[0-9]+|_i)*");

std::set<std::string> programAccessorSymbols(std::string& listing) {
  testsupport::RunResult nm = testsupport::run({"nm", "--defined-only", IMAGEWRIGHT_PATH});
  EXPECT_EQ(nm.status, 0) << nm.err;
  listing = nm.out;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  for (std::string address, type, name; lines >> address >> type >> name;) {
    bool accessor = std::regex_match(name, kAccessorName);
    if (accessor && (type == "T" || type == "t")) names.insert(name);
  }
  return names;
}

TEST(AccessorTotals, ImagewrightHoldsEveryAccessorAndNoReplacedName) {
  std::string listing;
  std::set<std::string> inProgram = programAccessorSymbols(listing);
  std::set<std::string> expected = manifestNames();
  std::vector<std::string> missing, stray;
  std::ranges::set_difference(expected, inProgram, std::back_inserter(missing));
  std::ranges::set_difference(inProgram, expected, std::back_inserter(stray));
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing.front();
  EXPECT_TRUE(stray.empty()) << stray.size() << " not in the maps, first " << stray.front();
  EXPECT_EQ(inProgram.size(), 8797u);
  for (const auto& [role, rule] : kRoleNames)
    EXPECT_EQ(listing.find(" " + rule + "\n"), std::string::npos) << rule;
  // Names the naming rule would give accessors that do not exist: the setter
  // of read-only bit 8 of 0x0100, an indexed one-bit view setter, a field of a
  // whole-register-only register, a register array in the indirect space.
  // And in the blocks 0x1000, 0x5000 and 0x7000: a setter of the getter-only
  // packed array, the 0x6010 arrays without their bits, register arrays where
  // the registers under packed arrays are single (and the reverse), the
  // missing 0x8E2C, a register array where a layout merely repeats.
  for (const char* absent :
       {"macBitWrite_0100_8", "macBitWrite_0900_31_28_i", "macBitRead_0500_31_0",
        "indirectRegWrite_054_i", "macBitWrite_6030_i", "macBitWrite_6010_i",
        "macRegWrite_7614_i", "macRegWrite_6060_i", "macRegWrite_55A0", "macRegRead_8E2C",
        "macRegWrite_1F00_i", "macBitWrite_1F04_31_28_i"})
    EXPECT_EQ(listing.find(std::string(" ") + absent + "\n"), std::string::npos) << absent;
  for (const char* present : {"indirectRegWrite_054", "indirectRegWrite_058",
                              "indirectRegWrite_05C", "indirectRegWrite_060",
                              "indirectRegWrite_064", "indirectRegWrite_068",
                              "indirectRegWrite_06C", "indirectRegWrite_070"})
    EXPECT_TRUE(inProgram.count(present)) << present;
}

}  // namespace
}  // namespace regfields::test

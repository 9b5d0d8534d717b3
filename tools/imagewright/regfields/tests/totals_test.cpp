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
  std::map<uint32_t, size_t> byModule;
  std::map<std::string, size_t> byMap;
  for (size_t i = 0; i < kManifestSize; ++i) {
    ++byModule[kManifest[i].module];
    ++byMap[kManifest[i].map];
  }
  EXPECT_EQ(byModule, (std::map<uint32_t, size_t>{{0x3000, 500}, {0x2000, 229}, {0x4000, 3304}}));
  EXPECT_EQ(byMap, (std::map<std::string, size_t>{{"3000", 500},
                                                  {"2000", 229},
                                                  {"4000-41FC", 1075},
                                                  {"4200-43FC", 900},
                                                  {"4400-4FE0", 1329}}));
  EXPECT_EQ(kManifestSize, 4033u);
  EXPECT_EQ(manifestNames().size(), kManifestSize) << "a name is produced twice";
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
  EXPECT_EQ(at(kManifestSize - 1), "macReg4FE0Get");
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
// Accessor names, not the core's own macRegRead and macRegWrite.
const std::regex kAccessorName("macReg[0-9A-F]{4}[A-Za-z0-9]*|indirectWindow[A-Za-z]+");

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
  EXPECT_EQ(inProgram.size(), 4033u);
  for (const auto& [role, rule] : kRoleNames)
    EXPECT_EQ(listing.find(" " + rule + "\n"), std::string::npos) << rule;
}

}  // namespace
}  // namespace regfields::test

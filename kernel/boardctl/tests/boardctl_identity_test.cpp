// boardctl's board identity: cp_board_type decoded into the exported
// variables, the identity attributes, the platform type of every subtype
// and the version record's board codes, checked against tables written out
// here.
#include <map>
#include <set>
#include <sstream>

#include "boardctl_fixture.h"

namespace {

using namespace boardctl_test;

// "7, 9, 16-20" -> {7, 9, 16, 17, 18, 19, 20}
std::set<int> members(const std::string& list) {
  // An item without a dash is a range of one: find gives npos, substr takes the whole item, and hi
  // falls back to lo. stoi skips the space after each comma, so the lists may be spaced freely. A
  // number that appears twice is kept once.
  std::set<int> out;
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ',')) {
    const auto dash = item.find('-');
    const int lo = std::stoi(item.substr(0, dash));
    const int hi = dash == std::string::npos ? lo : std::stoi(item.substr(dash + 1));
    for (int i = lo; i <= hi; ++i) out.insert(i);
  }
  return out;
}

// The order of the tests matters. Subtypes 257 and 258 are trq on every class, so they come before
// the class check: class 0x20 with subtype 257 gives trq, while class 0x20 with subtype 7 gives
// pelvo although 7 is in the nuvek list. The family lists do not overlap, so their own order is
// free. An RP subtype in no list, such as 82, is also pelvo.
std::string expected_platform(int bdtype, int subtype) {
  static const std::vector<std::pair<std::string, std::set<int>>> families = {
      {"korvel", members("11")},
      {"nuvek", members("7, 9, 16-20, 26-28, 30, 31, 35, 36, 68, 71")},
      {"frimbo", members("8, 12, 21-25, 29, 49, 61, 66, 74-81, 84, 86-88, 92, 93, 95, 96, "
                         "102, 105-107, 113-115, 119, 145")},
      {"pxrv", members("34, 37, 40, 41, 64, 94, 103, 104")},
      {"lunic", members("43")}, {"dravos", members("69")}, {"quelm", members("111")},
      {"tindle", members("65")},
      {"zelnor", members("70, 89, 98-101, 118, 146")},
      {"maquet", members("161, 163, 164, 169-171, 173-175")},
      {"obrisk", members("45-47, 56, 63")},
      {"oskel", members("62")},
  };
  if (subtype == 257 || subtype == 258) return "trq";
  if (bdtype != 16) return "pelvo";
  for (const auto& [name, set] : families)
    if (set.count(subtype)) return name;
  return "pelvo";
}

// Parses "subtype:code" pairs, so "5:7" maps subtype 5 to code 7. A repeated subtype would
// silently keep its last code.
std::map<int, uint32_t> code_map(const std::string& text) {
  std::map<int, uint32_t> m;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    const auto arrow = item.find(':');
    m[std::stoi(item.substr(0, arrow))] = std::stoul(item.substr(arrow + 1));
  }
  return m;
}

// A subtype missing here is expected to report code 0, which no listed subtype uses. Codes are not
// unique (subtypes 7 and 9 both give 11), so the map cannot be read backwards.
const std::map<int, uint32_t>& rp_codes() {
  static const auto m = code_map(
      "0:1,1:2,2:3,3:4,5:7,6:9,7:11,8:13,9:11,10:8,11:10,13:14,14:5,15:6,16:15,17:16,18:19,"
      "19:21,20:21,21:13,22:22,23:23,24:24,25:25,26:28,27:29,28:30,29:26,30:37,31:34,32:31,"
      "33:33,34:27,35:35,36:36,37:17,39:32,40:41,41:18,42:63,43:45,44:47,45:51,46:52,47:53,"
      "48:48,49:54,56:58,61:66,62:49,63:69,64:42,65:50,66:25,68:38,69:46,70:72,71:39,72:64,"
      "73:65,74:78,75:67,76:100,77:73,78:74,79:75,80:76,81:77,82:80,84:68,85:81,86:82,87:83,"
      "88:84,89:85,90:86,92:88,93:76,94:90,95:93,96:89,98:97,99:98,100:99,101:96,102:104,"
      "103:91,104:92,105:102,106:103,107:94,109:109,110:114,111:105,112:127,113:108,114:107,"
      "115:106,116:128,118:111,119:124,145:123,146:112,154:125,155:126,161:110,163:115,"
      "164:116,169:117,170:118,171:119,173:120,174:121,175:122,257:20,258:44");
  return m;
}

class Identity : public Board {
 protected:
  // Pointers to the loaded module's own variables, so a write through them changes what the
  // attributes show. They belong to one load: fetch them again with vars() after each load.
  struct Vars {
    int *bdtype, *gbdtype, *subtype, *fp_subtype, *vtype;
  };
  Vars vars() {
    return {symbol<int>("brxp_bdtype"), symbol<int>("brxp_gbdtype"), symbol<int>("brxp_subtype"),
            symbol<int>("brxp_fp_subtype"), symbol<int>("brxp_board_vtype")};
  }
  // The command's size field, 0x14, is the 20 bytes of the record, so the array and the command
  // must change together. A failed ioctl is only reported as an expectation, and the caller then
  // sees the record as the call left it, zeros if nothing was written.
  std::array<uint8_t, 20> version() {
    const int fd = open_cpld();
    std::array<uint8_t, 20> rec{};
    EXPECT_EQ(uk_ioctl(fd, 0x80147A81, reinterpret_cast<unsigned long>(rec.data())), 0);
    close_fd(fd);
    return rec;
  }
};

TEST_F(Identity, DecodesTheBoardTypeRegister) {
  struct Case {
    uint32_t reg;
    int cls, subtype;
    const char *type, *subtype_name, *platform, *fp_subtype;
  };
  // Bits 4-7 of the register give the class, and the subtype is the top byte followed by the low
  // four bits. 0x05000012 is class 0x10 with subtype 0x52, or 82; 0x52000052 is class 0x50 with
  // subtype 0x522.
  const Case cases[] = {
      {0x52000052, 0x50, 0x522, "CC", "UN", "pelvo", "UN"},
      {0x05000012, 0x10, 82, "RP", "MORLA", "pelvo", "MORLA"},
      {0x10000011, 0x10, 257, "RP", "RB257", "trq", "TRQ-60G"},
      {0x0000001B, 0x10, 11, "RP", "RB11", "korvel", "RB11"},
      {0x00000017, 0x10, 7, "RP", "RB7", "nuvek", "RB7"},
      {0x04000017, 0x10, 71, "RP", "RB71", "nuvek", "RB71"},
      {0x02000019, 0x10, 41, "RP", "PELLUCE", "pxrv", "PELLUCE"},
      {0x05000014, 0x10, 84, "RP", "TOLVERANDE", "frimbo", "TOLVERANDE"},
      {0x00000014, 0x10, 4, "RP", "UN", "pelvo", "UN"},
      {0x1200001C, 0x10, 0x12C, "RP", "UN", "pelvo", "UN"},
      {0x00000021, 0x20, 1, "FP", "10G", "pelvo", "10G"},
      {0x0000002C, 0x20, 12, "FP", "100X", "pelvo", "100X"},
      {0x00000020, 0x20, 0, "FP", "UN", "pelvo", "UN"},
      {0x0000002D, 0x20, 13, "FP", "UN", "pelvo", "UN"},
      {0x00000030, 0x30, 0, "CC", "10G", "pelvo", "10G"},
      {0x00000033, 0x30, 3, "CC", "UN", "pelvo", "UN"},
      {0x0000003A, 0x30, 10, "CC", "UN", "pelvo", "UN"},
      {0x00000051, 0x50, 1, "CC", "VLK_40G", "pelvo", "VLK_40G"},
      {0x00000052, 0x50, 2, "CC", "VLK_100G", "pelvo", "VLK_100G"},
      {0x00000041, 0x40, 1, "UN", "UN", "pelvo", "UN"},
      {0x10000021, 0x20, 257, "FP", "UN", "trq", "UN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.reg);
    load(c.reg);
    const Vars v = vars();
    ASSERT_TRUE(v.bdtype && v.gbdtype && v.subtype && v.fp_subtype && v.vtype);
    EXPECT_EQ(*v.bdtype, c.cls);
    EXPECT_EQ(*v.gbdtype, c.cls);
    EXPECT_EQ(*v.subtype, c.subtype);
    // The register does not touch these two: the FP subtype stays 9 and the virtual type 0 in
    // every row. That 9 is why RP 257 shows TRQ-60G as its FP subtype, while the other rows repeat
    // the subtype name.
    EXPECT_EQ(*v.fp_subtype, 9);
    EXPECT_EQ(*v.vtype, 0);
    EXPECT_EQ(attr("board_type"), c.type);
    EXPECT_EQ(attr("board_subtype"), c.subtype_name);
    EXPECT_EQ(attr("platform_type"), c.platform);
    EXPECT_EQ(attr("board_fp_subtype"), c.fp_subtype);
    EXPECT_EQ(attr("board_vtype"), "UN");
    char line[64];
    // %X does not pad, so 0x0000001B is expected in the log as 1B.
    snprintf(line, sizeof line, "cpld_driver: cp_board_type = %X", c.reg);
    EXPECT_EQ(uk_log_count(line, 6), 1u);
    // Removing the module lets the next row load with its own register value, and clearing the log
    // makes the count of one belong to a single load.
    ASSERT_EQ(uk_rmmod("boardctl"), 0);
    uk_log_clear();
  }
}

TEST_F(Identity, UnreadableRegisterKeepsTheDefaults) {
  // Decoded like the other values, this would be class 0xE0 and subtype 0xBA5. The defaults below
  // show that it is not decoded, although the raw value is still logged.
  load(0xBADDACE5);
  const Vars v = vars();
  EXPECT_EQ(*v.bdtype, 16);
  EXPECT_EQ(*v.gbdtype, 16);
  EXPECT_EQ(*v.subtype, 2);
  EXPECT_EQ(attr("board_type"), "RP");
  EXPECT_EQ(attr("board_subtype"), "RB2");
  EXPECT_EQ(uk_log_count("cpld_driver: cp_board_type = BADDACE5", 6), 1u);
  EXPECT_EQ(uk_log_count("cpld_driver: brxp_subtype = 2", 6), 1u);
  // The class is logged in hex, so 10 here is the 16 checked above.
  EXPECT_EQ(uk_log_count("cpld_driver: brxp_bdtype = 10", 6), 1u);
  const auto rec = version();
  EXPECT_EQ(rec[4], 1);
  // The low byte of the board code; rp_codes() has the same pair, 2:3.
  EXPECT_EQ(rec[12], 3);  // RP subtype 2
}

TEST_F(Identity, TrqFpSubtypeAndVirtualNames) {
  load(0x10000012);  // RP subtype 258
  const Vars v = vars();
  const std::vector<std::pair<int, std::string>> fp = {
      {14, "TRQVE-160G"}, {9, "TRQ-60G"}, {13, "TRQVE-60G"}, {0, "TRQ-160G"}, {10, "TRQ-160G"}};
  // The name is worked out at each read, so one load serves every value written to the variable.
  for (const auto& [value, name] : fp) {
    *v.fp_subtype = value;
    EXPECT_EQ(attr("board_fp_subtype"), name) << value;
  }
  // The names have gaps, as 10 shows between 9 and 12, and -1 checks that a value below the range
  // also gives UN.
  const std::vector<std::pair<int, std::string>> vt = {
      {0, "UN"}, {1, "VBA"}, {9, "VBI"}, {10, "UN"}, {12, "VBL"}, {13, "UN"}, {-1, "UN"}};
  for (const auto& [value, name] : vt) {
    *v.vtype = value;
    EXPECT_EQ(attr("board_vtype"), name) << value;
  }
  // board_type's show returns 2 whatever it prints.
  *v.gbdtype = 0x60;
  // Only brxp_gbdtype was changed, so board_type follows that variable and not brxp_bdtype.
  EXPECT_EQ(attr("board_type"), "UN");
}

// Every subtype of the 12-bit range on each class, against the lists.
TEST_F(Identity, PlatformTypeAndBoardCodesOfEverySubtype) {
  load();
  const Vars v = vars();
  const auto& codes = rp_codes();
  // Class 0x20 runs the same subtypes to show that the family lists apply to RP only.
  for (int cls : {0x10, 0x20}) {
    *v.bdtype = cls;
    *v.gbdtype = cls;
    for (int s = 0; s < 4096; ++s) {
      *v.subtype = s;
      ASSERT_EQ(attr("platform_type"), expected_platform(cls, s)) << cls << " " << s;
      // Below 300 every subtype is checked, which covers all listed codes up to 258. Above that,
      // each multiple of 97, starting at 388, samples the range where the code must be 0.
      if (cls == 0x10 && (s < 300 || s % 97 == 0)) {
        const auto rec = version();
        const auto it = codes.find(s);
        uint32_t rp_code;
        std::memcpy(&rp_code, &rec[12], 4);
        ASSERT_EQ(rp_code, it == codes.end() ? 0u : it->second) << s;
      }
    }
  }
}

TEST_F(Identity, RpNameTableRows) {
  load();
  const Vars v = vars();
  const std::set<int> named = members(
      "0-3, 5-37, 39-49, 56, 61-66, 68-82, 84-90, 92-96, 98-107, 109-116, 118, 119, 145, 146, "
      "154, 155, 161, 163, 164, 169-171, 173-175, 257, 258");
  // Guards the list above against a slip, since the loop takes it as the truth about which
  // subtypes have names.
  ASSERT_EQ(named.size(), 117u);
  const std::map<int, std::string> fixed = {{41, "PELLUCE"}, {65, "TINDLE"}, {72, "7QY"},
                                            {73, "7QX"},     {82, "MORLA"},  {84, "TOLVERANDE"},
                                            {90, "OXB"},     {95, "SKEPLIN"}, {107, "MIRT"}};
  // Runs past the last named subtype, 258, so that 259 to 300 check reads beyond the table's end.
  for (int s = 0; s <= 300; ++s) {
    *v.subtype = s;
    const std::string name = attr("board_subtype");
    if (!named.count(s) || s > 258) {
      EXPECT_EQ(name, "UN") << s;
      continue;
    }
    ASSERT_FALSE(name.empty());
    for (char ch : name) EXPECT_TRUE(isupper(ch) || isdigit(ch) || ch == '_') << name;
    if (fixed.count(s)) {
      EXPECT_EQ(name, fixed.at(s));
    } else {
      // rfind with position 0 is a starts-with test. A row that slipped by one, such as subtype 74
      // showing 7QX, fails here even though its characters are valid.
      for (const auto& [row, f] : fixed) EXPECT_NE(name.rfind(f, 0), 0u) << s << " " << name;
    }
  }
}

// The packet-processor address check: identifier 0 only, and a subdevice
// below the board's count.
TEST_F(Identity, QpeAddressCheckedAgainstTheBoard) {
  const struct {
    uint32_t board_type;
    int fp_subtype;
    uint32_t subdevices;
  } rows[] = {
      {kRpSubtype2, 9, 1},  {0x00000027, 9, 2},  // FP 7
      {0x00000028, 9, 4},                       // FP 8
      {0x0500001A, 9, 4},                       // RP 90
      {kRpSubtype2, 10, 4}, {kRpSubtype2, 14, 4}, {kCcSubtype1, 14, 4},
      {0x00000027, 10, 2},                      // FP 7 before the FP subtype
      {0x0000002B, 9, 2},                       // FP 11
      {kFpSubtype1, 9, 1},  {0x02000010, 9, 2},  // RP 32
      {0x03000010, 9, 2},                       // RP 48
      {kCcSubtype1, 9, 1},  {0x00000051, 9, 1},  // line card
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.board_type << " fp " << std::dec
                                      << r.fp_subtype);
    load(r.board_type, "", "boardctl_hooked");
    *symbol<int>("brxp_fp_subtype") = r.fp_subtype;
    // The hook is looked up again for each row because the module that holds it is unloaded at the
    // end of the row.
    auto* check = hook<int(uint32_t, uint32_t)>("boardctl_test_validate_qpe");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check(0, 0), 0);
    // The last valid subdevice is the count less one. With a count of 1 this repeats the call
    // above.
    EXPECT_EQ(check(0, r.subdevices - 1), 0);
    EXPECT_EQ(check(0, r.subdevices), -kEINVAL);
    EXPECT_EQ(uk_log_count(("qpe_test: Invalid qpe_subdev_id " + std::to_string(r.subdevices)).c_str(), 3),
              1u);
    // Subdevice 0 was accepted above, so the refusal here comes from the identifier alone.
    EXPECT_EQ(check(1, 0), -kEINVAL);
    EXPECT_EQ(uk_log_count("qpe_test: Invalid qpe_id 1", 3), 1u);
    ASSERT_EQ(uk_rmmod("boardctl_hooked"), 0);
    uk_log_clear();
  }
}

}  // namespace

// The static configuration: the read order, the identity, the per-kind maps
// and fixed values, as rows of register effects on the simulated PHY.
#include "settings_case.h"

namespace merrowtest {
namespace {

// Checks how ZQ_API_GetStaticConfiguration turns PHY registers into a record, for kinds 0 to 4 and
// for a kind above them. Each test presets or queues register values and passes a kind and a check
// to runGet, which makes the call through runCase and hands the filled record to the check. The
// effects that come back let the read-order and unknown-kind tests judge the bus traffic as well
// as the values. Checks are plain function pointers that cannot capture, so the table-driven tests
// pass the expected row through a function-local static set just before each call.
constexpr Reg kFw{0x1E, 0x0020}, kC885{0x1E, 0xC885}, kId1{0x01, 0x0002}, kId2{0x01, 0x0003},
    kC840{0x1E, 0xC840}, kXsC441{0x04, 0xC441}, kC31F{0x1E, 0x031F}, kC451{0x1E, 0xC451},
    kXsC440{0x04, 0xC440}, kC441{0x1E, 0xC441}, kPmaE400{0x01, 0xE400}, kE411{0x04, 0xE411},
    kC443{0x04, 0xC443}, kE410{0x04, 0xE410}, kC442{0x04, 0xC442}, kC410{0x07, 0xC410};

using Static = ZQ_StaticConfiguration;

// Runs GetStaticConfiguration as a row that must write nothing, then checks
// the record.
simphy::Effects runGet(const char* what, std::uint32_t kind, std::vector<Preset> preset,
                       void (*check)(const Static&), std::function<void(simphy::Phy&)> setup = {}) {
  // The call lambda fills this local and the check lambda reads it, both by reference. That works
  // because runCase has finished with them before runGet returns; a case kept for later would hold
  // dangling references.
  Static s{};
  EffectsCase c{.what = what,
                .kind = kind,
                .preset = std::move(preset),
                .call = [&s](const ZQ_PortHandle* h) {
                  s = got<Static>(ZQ_API_GetStaticConfiguration, h);
                  return ZQ_ReturnCode{0};
                },
                .changed = std::vector<Reg>{},
                .check = [&](const simphy::Effects&, simphy::Phy&) { check(s); },
                .setup = std::move(setup)};
  return runCase(c);
}

TEST(StaticConfiguration, ReadsInTheRecordsOrderOneReadPerFieldOrGroup) {
  // The repeats stand for separate fields of one register: bits 0 to 5, bit 7 and the code at bit
  // 13 make eight reads of 1E.C840, and bits 3, 4, 13 and 14 make four of 1E.C441.
  const std::vector<Reg> c840s(8, kC840), c441s(4, kC441);
  std::vector<Reg> kind0 = {kFw, kFw, kC885, kId1, kId2, kId2, kId2};
  kind0.insert(kind0.end(), c840s.begin(), c840s.end());
  for (Reg r : {kXsC441, kXsC441, kC451, kXsC440}) kind0.push_back(r);
  kind0.insert(kind0.end(), c441s.begin(), c441s.end());
  for (Reg r : {kPmaE400, kE411, kC443, kE411, kC443, kE410, kC442, kE411, kC443, kE410, kC442,
                kE410, kC442, kC410})
    kind0.push_back(r);
  // Kind 1: two reads of 1E.C885, no 4.C440, pairs copied from the groups.
  std::vector<Reg> kind1 = kind0;
  // Position 3 is just behind the first 1E.C885 (after two firmware reads), so the two reads of it
  // end up adjacent.
  kind1.insert(kind1.begin() + 3, kC885);
  kind1.erase(std::find(kind1.begin(), kind1.end(), kXsC440));
  // The first 4.C442 read ends the first group read. The two entries after it, 4.E411 and 4.C443,
  // are the pair reads that only kind 0 makes; the erase drops exactly these. Changing the tail of
  // kind0 moves what this search finds.
  auto pairs = std::find(kind1.begin(), kind1.end(), kC442) + 1;
  kind1.erase(pairs, pairs + 2);
  // Kind 2: 1E.031F instead of 4.C441, and none of the XS fields of kinds 0-1.
  std::vector<Reg> kind2 = {kFw, kFw, kC885, kC885, kId1, kId2, kId2, kId2};
  kind2.insert(kind2.end(), c840s.begin(), c840s.end());
  for (Reg r : {kC31F, kC451}) kind2.push_back(r);
  kind2.insert(kind2.end(), c441s.begin(), c441s.end());
  for (Reg r : {kPmaE400, kE411, kC443, kE410, kC442}) kind2.push_back(r);
  // Kinds 3 and 4: 1E.C840 is not read for bit 7.
  std::vector<Reg> kind3 = kind2;
  // Entries 0 to 7 are the firmware, 1E.C885 and identity reads, so index 8 is the first of the
  // eight 1E.C840 reads. They are all equal, so removing any one of them leaves the same seven.
  kind3.erase(kind3.begin() + 8);

  const std::pair<std::uint32_t, const std::vector<Reg>*> rows[] = {
      {ZQ_TARVO, &kind0}, {ZQ_KESH, &kind1}, {ZQ_ULMA, &kind2}, {ZQ_PIRN, &kind3},
      {ZQ_DOVA, &kind3}};
  for (const auto& [kind, reads] : rows) {
    const simphy::Effects e = runGet("read order", kind, {}, [](const Static&) {});
    EXPECT_EQ(e.readRegs(), *reads) << "kind " << kind << "\n" << e.text();
  }
}

TEST(StaticConfiguration, Identity) {
  struct Row {
    std::uint16_t id1, id2, fw;
    std::uint32_t oui;
    std::uint8_t model, revision;
  };
  // The OUI is id1 followed by the top six bits of id2, with the bit order reversed inside each
  // byte. For 0x1234 and 0x5678 that is 0x1234 << 6 | 0x15 = 0x048D15, and reversing 04, 8D and 15
  // gives 20, B1 and A8. The model is bits 9:4 of id2 (0x27) and the revision bits 3:0 (8).
  const Row rows[] = {{0x0000, 0xFC00, 0x0000, 0xFC, 0, 0},  // X = 0x3F
                      {0x1234, 0x5678, 0x0312, 0x20B1A8, 0x27, 8},
                      {0xFFFF, 0xFFFF, 0xFFFF, 0xFCFFFF, 0x3F, 15}};
  for (const Row& r : rows) {
    // Static storage lets the captureless check see the row; it must be assigned before runGet,
    // since the check runs inside that call.
    static Row current;
    current = r;
    runGet("identity", ZQ_DOVA, {{kId1, r.id1}, {kId2, r.id2}, {kFw, r.fw}}, [](const Static& s) {
      EXPECT_EQ(s.oui, current.oui);
      EXPECT_EQ(s.modelNumber, current.model);
      EXPECT_EQ(s.revisionNumber, current.revision);
      EXPECT_EQ(s.firmwareMajor, current.fw >> 8);
      EXPECT_EQ(s.firmwareMinor, current.fw & 0xFF);
    });
  }
}

// Kinds 1-4 take bits 3:0 from the first read of 1E.C885 and bits 7:4 from
// the second; kind 0 reads it once.
TEST(StaticConfiguration, C885LowFromTwoReads) {
  // The two queued values differ in both low nibbles, so the result shows which read each came
  // from: kind 2 joins 5 from 0x11A5 with 5 from 0x225A into 0x55, while kind 0 takes the whole
  // low byte of the first, 0xA5.
  const auto queue = [](simphy::Phy& phy) { phy.queueReads(0x1E, 0xC885, {0x11A5, 0x225A}); };
  runGet("kind 2", ZQ_ULMA, {}, [](const Static& s) { EXPECT_EQ(s.c885Low, 0x55); }, queue);
  runGet("kind 0", ZQ_TARVO, {}, [](const Static& s) { EXPECT_EQ(s.c885Low, 0xA5); }, queue);
}

TEST(StaticConfiguration, C410CodeByKind) {
  // Indexed by bits 15:13 of 7.C410. The row sets the 13 bits below them to show that they do not
  // matter: v = 3 presets 0x7FFF and must give 4.
  constexpr std::uint8_t kesh[8] = {0, 5, 1, 4, 2, 5, 3, 5};
  for (std::uint16_t v = 0; v < 8; ++v) {
    static std::uint32_t expected;
    expected = kesh[v];
    runGet("kind 1", ZQ_KESH, {{kC410, static_cast<std::uint16_t>(v << 13 | 0x1FFF)}},
           [](const Static& s) { EXPECT_EQ(s.c410Code, expected); });
    // Kind 0 uses bits 15:14 only, so bit 13 drops out: v = 6 and v = 7 both give 3.
    expected = v >> 1;
    runGet("kind 0", ZQ_TARVO, {{kC410, static_cast<std::uint16_t>(v << 13)}},
           [](const Static& s) { EXPECT_EQ(s.c410Code, expected); });
  }
  // The code is fixed at 5 here; the read order above has no read of 7.C410 for these kinds.
  for (std::uint32_t kind : {ZQ_ULMA, ZQ_PIRN, ZQ_DOVA})
    runGet("kinds 2-4", kind, {{kC410, 0x2000}}, [](const Static& s) { EXPECT_EQ(s.c410Code, 5u); });
}

TEST(StaticConfiguration, XsC441CodeAndField) {
  struct Row {
    std::uint32_t kind;
    Reg r;
    std::uint16_t v;
    std::uint32_t code, field;
  };
  // In the 4.C441 rows the code goes with bits 15:14: 00 gives 3, 10 gives 0, 11 gives 4, and 01
  // gives 1, or 2 in the kind 1 row that also sets bit 5. The field goes with bits 8:6, where 0
  // gives 0, 1 gives 1, and both 2 (0x4080) and 7 (0xC1C0) give 2. For 1E.031F, a bit set among
  // 2:0 gives code 4, and the bits above them are ignored, as 0xFFF8 shows.
  const Row rows[] = {
      {ZQ_TARVO, kXsC441, 0x0000, 3, 0}, {ZQ_TARVO, kXsC441, 0x4000, 1, 0},
      {ZQ_KESH, kXsC441, 0x4020, 2, 0},  {ZQ_KESH, kXsC441, 0x8040, 0, 1},
      {ZQ_TARVO, kXsC441, 0xC1C0, 4, 2}, {ZQ_KESH, kXsC441, 0x4080, 1, 2},
      {ZQ_PIRN, kC31F, 0x0000, 0, 0},    {ZQ_PIRN, kC31F, 0xFFF8, 0, 0},
      {ZQ_PIRN, kC31F, 0x0001, 4, 0},    {ZQ_ULMA, kC31F, 0x0004, 4, 0},
      {ZQ_DOVA, kC31F, 0x0002, 4, 0},
      // 4.C441 means nothing on kinds 2-4.
      {ZQ_ULMA, kXsC441, 0xC1C0, 0, 0},
  };
  for (const Row& r : rows) {
    static Row current;
    current = r;
    runGet("4.C441", r.kind, {{r.r, r.v}}, [](const Static& s) {
      EXPECT_EQ(s.xsC441Code, current.code) << std::hex << current.v;
      EXPECT_EQ(s.xsC441Field, current.field) << std::hex << current.v;
      EXPECT_EQ(s.xsC441FieldCopy, current.field);
    });
  }
}

TEST(StaticConfiguration, C840Bits) {
  // Kinds 3 and 4 report bit 7 as 1 whatever 1E.C840 holds.
  for (std::uint32_t kind : {ZQ_PIRN, ZQ_DOVA})
    runGet("bit 7 fixed", kind, {{kC840, 0x2000}}, [](const Static& s) {
      EXPECT_EQ(s.c840Bit7, 1u);
      EXPECT_EQ(s.c840Code13, 0u);
    });
  // 0x002A sets bits 1, 3 and 5, hence the alternating list below. Across this test c840Code13 is
  // 1 when bit 13 is clear and 0 when it is set, with bit 14 making no difference.
  runGet("kind 2", ZQ_ULMA, {{kC840, 0x002A}}, [](const Static& s) {
    EXPECT_EQ(s.c840Bit7, 0u);
    EXPECT_EQ(s.c840Code13, 1u);
    EXPECT_EQ((std::vector<std::uint32_t>{s.c840Bit0, s.c840Bit1, s.c840Bit2, s.c840Bit3,
                                          s.c840Bit4, s.c840Bit5}),
              (std::vector<std::uint32_t>{0, 1, 0, 1, 0, 1}));
  });
  runGet("kind 0, bits 14:13 = 10", ZQ_TARVO, {{kC840, 0x4080}}, [](const Static& s) {
    EXPECT_EQ(s.c840Code13, 1u);
    EXPECT_EQ(s.c840Bit7, 1u);
  });
  runGet("kind 0, bits 14:13 = 11", ZQ_TARVO, {{kC840, 0x6000}},
         [](const Static& s) { EXPECT_EQ(s.c840Code13, 0u); });
}

// The PHY XS groups and pairs: kinds 1-4 copy the pairs from the groups;
// kind 0 reads them from bits 14, 15, 12 and 13 of 4.E411 and 4.C443.
TEST(StaticConfiguration, XsGroupsAndPairs) {
  // In a group register codes 0 to 3 are bits 9:8, 11:10, 13:12 and 15:14, and flags 0 to 3 are
  // bits 4 to 7. The high byte of 0x6E9E is 01 10 11 10, read from the right as 2, 3, 2, 1. All
  // three calls below share these presets, so differing results come from the kind alone.
  const std::vector<Preset> preset = {
      {kE410, 0x6E9E}, {kC442, 0x9B52}, {kE411, 0x5C00}, {kC443, 0xA800}, {kXsC440, 0x1000}};
  runGet("kind 1", ZQ_KESH, preset, [](const Static& s) {
    // 4.E410 = 0x6E9E: codes 2, 3, 2, 1; flags 1, 0, 0, 1; bits 3:2 = 3, bit 1.
    EXPECT_EQ((std::vector<unsigned>{s.e410Group.code0, s.e410Group.code1, s.e410Group.code2,
                                     s.e410Group.code3}),
              (std::vector<unsigned>{2, 3, 2, 1}));
    EXPECT_EQ((std::vector<std::uint32_t>{s.e410Group.flag0, s.e410Group.flag1, s.e410Group.flag2,
                                          s.e410Group.flag3}),
              (std::vector<std::uint32_t>{1, 0, 0, 1}));
    EXPECT_EQ(s.xsE410Bits3to2, 3);
    EXPECT_EQ(s.xsE410Bit1, 1u);
    // The same 2, 3, 1, 0 as the first two codes and flags of e410Group; 4.E411 itself, 0x5C00,
    // would give 1, 0, 1, 0.
    EXPECT_EQ(s.e411Pair.code0, 2);
    EXPECT_EQ(s.e411Pair.code1, 3);
    EXPECT_EQ(s.e411Pair.flag0, 1u);
    EXPECT_EQ(s.e411Pair.flag1, 0u);
    // 4.C442 = 0x9B52: codes 3, 2, 1, 2; flags 1, 0, 1, 0.
    EXPECT_EQ(s.c443Pair.code0, 3);
    EXPECT_EQ(s.c443Pair.code1, 2);
    EXPECT_EQ(s.c443Pair.flag0, 1u);
    EXPECT_EQ(s.c443Pair.flag1, 0u);
    EXPECT_EQ(s.xsC442Bits3to2, 0);
    EXPECT_EQ(s.xsC442Bit1, 1u);
    // Kinds 0-1: the flag is bit 10; bit 11 as its own field.
    EXPECT_EQ(s.xsE411Flag, 1u);
    EXPECT_EQ(s.xsE411Bit11, 1u);
    EXPECT_EQ(s.xsC443Flag, 0u);
    EXPECT_EQ(s.xsC443Bit11, 1u);
    // The preset has bit 12 of 4.C440 set, yet kind 1 reports 0 because it does not read that
    // register; kind 0 below reports 1.
    EXPECT_EQ(s.xsC440Bit12, 0u);
  });
  runGet("kind 0", ZQ_TARVO, preset, [](const Static& s) {
    // 4.E411 = 0x5C00: bits 14, 15, 12, 13 = 1, 0, 1, 0.
    EXPECT_EQ(s.e411Pair.code0, 1);
    EXPECT_EQ(s.e411Pair.code1, 0);
    EXPECT_EQ(s.e411Pair.flag0, 1u);
    EXPECT_EQ(s.e411Pair.flag1, 0u);
    // 4.C443 = 0xA800: 0, 1, 0, 1.
    EXPECT_EQ(s.c443Pair.code0, 0);
    EXPECT_EQ(s.c443Pair.code1, 1);
    EXPECT_EQ(s.c443Pair.flag0, 0u);
    EXPECT_EQ(s.c443Pair.flag1, 1u);
    EXPECT_EQ(s.e410Group.code3, 1);
    EXPECT_EQ(s.xsC440Bit12, 1u);
  });
  runGet("kind 2", ZQ_ULMA, preset, [](const Static& s) {
    const ZQ_StaticXsGroup none{};
    // Comparing bytes covers the whole group at once, so a member left at the caller's 0xA5 fill
    // would fail.
    EXPECT_EQ(std::memcmp(&s.e410Group, &none, sizeof none), 0);
    EXPECT_EQ(std::memcmp(&s.c442Group, &none, sizeof none), 0);
    EXPECT_EQ(s.e411Pair.code0 + s.e411Pair.code1 + s.e411Pair.flag0 + s.e411Pair.flag1, 0u);
    EXPECT_EQ(s.xsE410Bits3to2 + s.xsC442Bits3to2, 0);
    EXPECT_EQ(s.xsE410Bit1, 1u);  // read on every family
    // Kinds 2-4: the flag is bit 11; the bit-11 fields are 0.
    EXPECT_EQ(s.xsE411Flag, 1u);
    // 0xA800 has bit 11 set and bit 10 clear, so this 1, against 0 on kind 1, shows which bit the
    // flag comes from.
    EXPECT_EQ(s.xsC443Flag, 1u);
    EXPECT_EQ(s.xsE411Bit11 + s.xsC443Bit11, 0u);
  });
}

// A kind above 4 reads nothing; the fields the reads of 0 give are 0, all
// others keep the caller's bytes.
TEST(StaticConfiguration, KindAbove4) {
  // The nonzero firmware preset would show up as major 0x12 and minor 0x34 if the register were
  // read after all.
  const simphy::Effects e = runGet("kind 5", kBeyondFamilies, {{kFw, 0x1234}}, [](const Static& s) {
    constexpr std::uint32_t k32 = 0xA5A5A5A5;
    constexpr std::uint8_t k8 = 0xA5;
    EXPECT_EQ(s.oui + s.modelNumber + s.revisionNumber + s.firmwareMajor + s.firmwareMinor, 0u);
    EXPECT_EQ(s.c840Bit0 + s.c840Bit1 + s.c840Bit2 + s.c840Bit3 + s.c840Bit4 + s.c840Bit5, 0u);
    EXPECT_EQ(s.c451Low + s.c441Bit4 + s.c441Bit3 + s.c441Bit14 + s.c441Bit13, 0u);
    EXPECT_EQ(s.pmaE400Bit0 + s.xsE410Bit1 + s.xsC442Bit1, 0u);
    EXPECT_EQ(s.c885Low, k8);
    // Fields left untouched still hold the 0xA5 pattern in each byte, which tells "not written"
    // apart from "written as 0".
    for (std::uint32_t f : {s.c840Code13, s.c840Bit7, s.xsC441Code, s.xsC441Field,
                            s.xsC441FieldCopy, s.xsC440Bit12, s.xsE411Flag, s.xsC443Flag,
                            s.xsE411Bit11, s.xsC443Bit11, s.e411Pair.flag0, s.c443Pair.flag1,
                            s.e410Group.flag3, s.c442Group.flag0, s.c410Code})
      EXPECT_EQ(f, k32);
    EXPECT_EQ(s.e411Pair.code0, k8);
    EXPECT_EQ(s.e410Group.code2, k8);
    EXPECT_EQ(s.xsE410Bits3to2, k8);
    EXPECT_EQ(s.xsC442Bits3to2, k8);
  });
  // Zero fields alone could also come from registers that hold 0, so the empty access list is what
  // proves that the bus was not used.
  EXPECT_TRUE(e.accesses.empty());
  EXPECT_TRUE(e.waits.empty());
}

}  // namespace
}  // namespace merrowtest

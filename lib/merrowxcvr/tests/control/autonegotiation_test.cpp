// Autonegotiation control and link partner status as rows of register
// effects on the simulated PHY.
#include <random>

#include "settings_case.h"

namespace merrowtest {
namespace {

// Each Reg pairs an MMD with a register address inside it, so {0x07, 0x0020} is what the comments
// call 7.0020. The registers in this group are the ones the control record is read from and
// written to; those in the next group are only preset here, for the link partner rows.
constexpr Reg kAdv{0x07, 0x0010}, k10GCtl{0x07, 0x0020}, kEee2{0x07, 0x003E}, kAn40{0x07, 0x0040},
    kC400{0x07, 0xC400}, kC410{0x07, 0xC410}, kE410{0x07, 0xE410}, kShortReach{0x01, 0x0083},
    kAnCtl{0x07, 0x0000}, kPmaCtl{0x01, 0x0000};
constexpr Reg k10GStat{0x07, 0x0021}, kLpAdv{0x07, 0x0013}, kLpEee2{0x07, 0x003F},
    kAn41{0x07, 0x0041}, kE820{0x07, 0xE820}, kE823{0x07, 0xE823}, kE833{0x07, 0xE833};

using Control = ZQ_AutonegotiationControl;
using Partner = ZQ_LinkPartnerStatus;

// Fields that the Get leaves alone come back from here as 0xA5A5A5A5, not as zero. Several checks
// below rely on that to tell "not written" from "written as 0".
Control getControl(const ZQ_PortHandle* h) {
  return got<Control>(ZQ_API_GetAutonegotiationControl, h);
}

// A PHY with autonegotiation off at a speed other than 100 Mb/s (mode 2) and
// most bits of every register set.
const std::vector<Preset> kBusy = {
    {kAdv, 0x0D41},  {k10GCtl, 0xF1E0}, {kEee2, 0x0003},      {kAn40, 0x000C},
    {kC400, 0xCC1F}, {kC410, 0x00C2},   {kE410, 0xFE1E},      {kShortReach, 0x0001},
    {kAnCtl, 0x2200}, {kPmaCtl, 0x2040}};

// The rows pin down which registers are rewritten although their value stays the same: 7.0020 and
// 7.C400 on each family, plus the family's own group. 7.0010, 7.C410 and 1.0083 are preset too but
// appear in no row, because a Set that would not change them makes no write. The empty changed
// list then demands that every rewrite puts back exactly what was there.
TEST(Autonegotiation, SetWithTheRecordGetReturnedRewritesOnlyWhatItMust) {
  struct Row {
    std::uint32_t kind;
    std::vector<Access> writes;
  };
  // TARVO has no group registers, KESH keeps its group in 7.E410, and ULMA, PIRN and DOVA use
  // 7.003E and 7.0040. Those last three also write 7.0020 a second time, after the group
  // registers, so the same access is listed twice on purpose.
  const Row rows[] = {
      {ZQ_TARVO, {W(k10GCtl, 0xF1E0), W(kC400, 0xCC1F)}},
      {ZQ_KESH, {W(k10GCtl, 0xF1E0), W(kE410, 0xFE1E), W(kC400, 0xCC1F)}},
      {ZQ_ULMA, {W(k10GCtl, 0xF1E0), W(kEee2, 0x0003), W(kAn40, 0x000C), W(k10GCtl, 0xF1E0),
                 W(kC400, 0xCC1F)}},
      {ZQ_PIRN, {W(k10GCtl, 0xF1E0), W(kEee2, 0x0003), W(kAn40, 0x000C), W(k10GCtl, 0xF1E0),
                 W(kC400, 0xCC1F)}},
      {ZQ_DOVA, {W(k10GCtl, 0xF1E0), W(kEee2, 0x0003), W(kAn40, 0x000C), W(k10GCtl, 0xF1E0),
                 W(kC400, 0xCC1F)}},
  };
  for (const Row& r : rows) {
    EffectsCase c{.what = "Get then Set",
                  .kind = r.kind,
                  .preset = kBusy,
                  .call = [](const ZQ_PortHandle* h) {
                    const Control got = getControl(h);
                    // 7.0000 = 0x2200 has bit 12 clear and 1.0000 = 0x2040 has bit 6 set, which
                    // Get reports as mode 2. Handing mode 2 back to Set leaves both control
                    // registers alone, so no row lists a write to them.
                    EXPECT_EQ(got.autonegotiationMode, 2u);
                    return ZQ_API_SetAutonegotiationControl(h, &got);
                  },
                  .writes = r.writes,
                  .changed = std::vector<Reg>{},
                  .check = [&r](const simphy::Effects& e, simphy::Phy&) {
                    // Each family reads only where its group lives.
                    const std::size_t ieee = e.readsOf(kEee2) + e.readsOf(kAn40);
                    // The counts span the Get and the Set together: two registers make 4 reads on
                    // kinds 2 to 4, and KESH's single register makes 2. The comparison with
                    // ZQ_ULMA depends on the numeric order of the kinds, with TARVO 0 and KESH 1
                    // below it.
                    EXPECT_EQ(ieee, r.kind >= ZQ_ULMA ? 4u : 0u);
                    EXPECT_EQ(e.readsOf(kE410), r.kind == ZQ_KESH ? 2u : 0u);
                  }};
    runCase(c);
  }
}

// One edit of the record Get returned: the writes of interest (among the
// others) and what a Get then reports.
struct EditRow {
  const char* what;
  std::uint32_t kind;
  std::vector<Preset> preset;
  // A plain function pointer, so the lambdas in the table cannot capture anything and must work on
  // the record alone.
  void (*edit)(Control&);
  std::vector<Access> writes;
  // Judges a record from a fresh Get after the Set, so a row can expect something other than what
  // was edited in, such as masterSlave 3 coming back as 0.
  bool (*reread)(const Control&);
};

TEST(Autonegotiation, FieldsWriteTheirBits) {
  // The values show which bits a field owns. masterSlave sits in 7.0020 bits 15:14: 1 gives
  // 0xC000, 2 gives 0x8000, and 3 leaves 0x4000 standing, which reads back as 0 because bit 15 is
  // clear. Mode 1 clears bit 12 of 7.0000 and turns 1.0000 from 0x2040 into 0x2000, while mode 0
  // sets bit 12 and makes 0x8200 into 0x1200. On TARVO, 7.C400 bit 11 survives the write, yet Get
  // reports c400Bit11 as 0.
  const EditRow rows[] = {
      {"masterSlave 3 leaves bits 15:14", ZQ_ULMA, {{k10GCtl, 0x4000}},
       [](Control& c) { c.masterSlave = 3; }, {W(k10GCtl, 0x4000)},
       [](const Control& c) { return c.masterSlave == 0; }},
      {"masterSlave 1", ZQ_TARVO, {}, [](Control& c) { c.masterSlave = 1; },
       {W(k10GCtl, 0xC000)}, [](const Control& c) { return c.masterSlave == 1; }},
      {"masterSlave 2", ZQ_KESH, {{k10GCtl, 0x4000}}, [](Control& c) { c.masterSlave = 2; },
       {W(k10GCtl, 0x8000)}, [](const Control& c) { return c.masterSlave == 2; }},
      {"multiPort 2 clears bit 13", ZQ_PIRN, {{k10GCtl, 0x2000}},
       [](Control& c) { c.multiPort = 2; }, {W(k10GCtl, 0x0000)},
       [](const Control& c) { return c.multiPort == 0; }},
      {"autonegotiationMode 1", ZQ_DOVA, {{kAnCtl, 0x9200}, {kPmaCtl, 0x2040}},
       [](Control& c) { c.autonegotiationMode = 1; }, {W(kAnCtl, 0x0200), W(kPmaCtl, 0x2000)},
       [](const Control& c) { return c.autonegotiationMode == 1; }},
      {"autonegotiationMode 1, reset bits", ZQ_KESH, {{kAnCtl, 0x8000}, {kPmaCtl, 0x8040}},
       [](Control& c) { c.autonegotiationMode = 1; }, {W(kAnCtl, 0x0000), W(kPmaCtl, 0x2000)},
       [](const Control& c) { return c.autonegotiationMode == 1; }},
      {"autonegotiationMode 0", ZQ_TARVO, {{kAnCtl, 0x8200}},
       [](Control& c) { c.autonegotiationMode = 0; }, {W(kAnCtl, 0x1200)},
       [](const Control& c) { return c.autonegotiationMode == 0; }},
      {"100BASE-T4 never advertised", ZQ_ULMA, {{kAdv, 0x0201}},
       [](Control&) {}, {W(kAdv, 0x0001)}, [](const Control&) { return true; }},
      {"abilities", ZQ_KESH, {{kAdv, 0xF01F}},
       [](Control& c) { c.advertise10Half = c.advertise100Full = c.advertiseAsymPause = 9; },
       {W(kAdv, 0xF93F)},
       [](const Control& c) {
         // Any non-zero flag counts as set, so 9 reads back as 1. In the write, 0xF01F gains
         // 0x0020, 0x0100 and 0x0800 for the three abilities and becomes 0xF93F; bits 15:12 and
         // 4:0 pass through untouched.
         return c.advertise10Half == 1 && c.advertise100Full == 1 && c.advertiseAsymPause == 1 &&
                c.advertise10Full == 0 && c.advertisePause == 0;
       }},
      {"c410LowMode 3 writes 0", ZQ_PIRN, {{kC410, 0x0042}},
       [](Control& c) { c.c410LowMode = 3; }, {W(kC410, 0x0040)},
       [](const Control& c) { return c.c410LowMode == 0; }},
      {"shortReach", ZQ_TARVO, {{kShortReach, 0x0100}}, [](Control& c) { c.shortReach = 4; },
       {W(kShortReach, 0x0101)}, [](const Control& c) { return c.shortReach == 1; }},
      {"TARVO keeps 7.C400 bits 11:10", ZQ_TARVO, {{kC400, 0x0800}},
       [](Control& c) { c.c400Bit11 = 0; c.c400Bit10 = 1; c.c400Low4 = 0xFFF5; },
       {W(kC400, 0x0805)},
       [](const Control& c) { return c.c400Bit11 == 0 && c.c400Low4 == 5; }},
  };
  for (const EditRow& r : rows) {
    EffectsCase c{.what = r.what,
                  .kind = r.kind,
                  .preset = r.preset,
                  .call = [&r](const ZQ_PortHandle* h) {
                    // Starting from a Get and not from an empty record keeps the other fields at
                    // what the presets hold, so the edited field alone accounts for the write the
                    // row names.
                    Control rec = getControl(h);
                    r.edit(rec);
                    return ZQ_API_SetAutonegotiationControl(h, &rec);
                  },
                  .writes = r.writes,
                  .others = OtherWrites::Allowed,
                  .check = [&r](const simphy::Effects& e, simphy::Phy&) {
                    // Bit 15 is the self-clearing reset bit in both control registers, and a
                    // read-modify-write that carried a 1 over would start a reset. Rows with
                    // presets such as 0x9200 and 0x8040 have it set beforehand, so this loop fails
                    // if Set does not mask it.
                    for (const Access& w : e.writes) {
                      if (w.r == kAnCtl || w.r == kPmaCtl) {
                        EXPECT_EQ(w.value & 0x8000, 0u) << text(w);
                      }
                    }
                    const ZQ_PortHandle h{r.kind, 0x05};
                    // The reread runs against the same simulated PHY after the Set, through a
                    // handle of the row's own kind, because Get decodes the registers differently
                    // per family.
                    EXPECT_TRUE(r.reread(getControl(&h)));
                  }};
    runCase(c);
  }
}

TEST(Autonegotiation, SetWritesTheModeRegistersOnlyWhenAsked) {
  // Mode 7 stands for any value that is neither 0 nor 1 and must behave as mode 2 does. The preset
  // 7.0000 = 0x1000 has autonegotiation on, so a Set that took either value for mode 1 would show
  // up as a write of 0x0000.
  for (std::uint32_t mode : {2u, 7u}) {
    Control rec{};
    rec.autonegotiationMode = mode;
    // A low mode of 3 is written as 0, and 7.C410 already holds 0 in those bits, so no write may
    // follow. The row "c410LowMode 3 writes 0" above covers the opposite case, where 0x0042 has to
    // become 0x0040.
    rec.c410LowMode = 3;
    EffectsCase c{.what = "mode 2 or other, 7.C410 bits already 0",
                  .kind = ZQ_ULMA,
                  .preset = {{kAnCtl, 0x1000}, {kPmaCtl, 0x2040}},
                  .call = [&rec](const ZQ_PortHandle* h) {
                    return ZQ_API_SetAutonegotiationControl(h, &rec);
                  },
                  .others = OtherWrites::Allowed,
                  .check = [](const simphy::Effects& e, simphy::Phy&) {
                    for (Reg r : {kAnCtl, kPmaCtl, kC410}) EXPECT_EQ(e.writesTo(r), 0u);
                    // Not even a read is allowed: the mode is decided from the record before
                    // either control register is looked at. The counts are unsigned, so a sum of 0
                    // means both are 0.
                    EXPECT_EQ(e.readsOf(kAnCtl) + e.readsOf(kPmaCtl), 0u);
                  }};
    runCase(c);
  }
}

TEST(Autonegotiation, GetReadsTheModeAndLowModeAsTheyStand) {
  struct Row {
    std::vector<Preset> preset;
    std::uint32_t mode, lowMode;
    // Tells whether 1.0000 must be consulted. With bit 12 of 7.0000 set the answer is mode 0
    // already, and Get has to stop there without the extra read.
    bool readsPma;
  };
  // With autonegotiation off, 1.0000 decides: 0x2000, bit 13 set and bit 6 clear, is mode 1, while
  // 0x2040 and 0x0000 both give mode 2. The low mode is bits 1:0 of 7.C410, so 0x0002 gives 2; the
  // value 3 has no mode, and the field is then not written at all.
  const Row rows[] = {
      {{{kAnCtl, 0x1000}, {kPmaCtl, 0x2000}}, 0, 0, false},
      {{{kAnCtl, 0x0000}, {kPmaCtl, 0x2000}}, 1, 0, true},
      {{{kAnCtl, 0x0000}, {kPmaCtl, 0x2040}}, 2, 0, true},
      {{{kAnCtl, 0x0000}, {kPmaCtl, 0x0000}, {kC410, 0x0002}}, 2, 2, true},
      {{{kC410, 0x0003}}, 2, 0xA5A5A5A5, true},  // the caller's value stays
  };
  for (const Row& r : rows) {
    Control rec{};
    EffectsCase c{.what = "Get",
                  .kind = ZQ_KESH,
                  .preset = r.preset,
                  .call = [&rec](const ZQ_PortHandle* h) {
                    // The whole record is replaced here, so the 0xA5A5A5A5 expected by the last
                    // row is the fill that was in place before the Get, not the zero rec started
                    // with.
                    rec = getControl(h);
                    return ZQ_ReturnCode{0};
                  },
                  .check = [&](const simphy::Effects& e, simphy::Phy&) {
                    EXPECT_EQ(rec.autonegotiationMode, r.mode);
                    EXPECT_EQ(rec.c410LowMode, r.lowMode);
                    EXPECT_EQ(e.readsOf(kPmaCtl), r.readsPma ? 1u : 0u);
                  }};
    runCase(c);
  }
}

// 7.0020 = 0x01E0 and 7.003E = 0x0003 hold bits that kinds 2 to 4 would report as group flags.
// KESH must ignore them and take its group from 7.E410 alone, where 0x0180 has just two bits set,
// matching the two flags expected as 1.
TEST(Autonegotiation, KeshGroupLivesIn7E410) {
  Control rec{};
  EffectsCase c{.what = "KESH 7.E410 = 0x0180",
                .kind = ZQ_KESH,
                .preset = {{kE410, 0x0180}, {k10GCtl, 0x01E0}, {kEee2, 0x0003}},
                .call = [&rec](const ZQ_PortHandle* h) {
                  rec = getControl(h);
                  return ZQ_ReturnCode{0};
                },
                .check = [&rec](const simphy::Effects& e, simphy::Phy&) {
                  EXPECT_EQ(rec.an40Bit3, 1u);
                  EXPECT_EQ(rec.an40Bit2, 1u);
                  EXPECT_EQ(rec.advertise2G5 + rec.advertise5G + rec.eee2G5 + rec.eee5G +
                                rec.fastRetrain2G5 + rec.fastRetrain5G,
                            0u);
                  EXPECT_EQ(e.readsOf(kEee2) + e.readsOf(kAn40), 0u);
                }};
  runCase(c);
}

// The fields a family holds come back from Set then Get: a non-zero flag as
// 1, multiPort as 1 only when it was exactly 1; the family group and vendor
// pair are 0 where the family has none (TARVO).
TEST(Autonegotiation, RoundTripPerFamily) {
  // The fixed seed makes each run draw the same records, so a failure can be reproduced.
  std::mt19937 random(108);
  // About one draw in four is forced to 0, since a random 32-bit number would almost never be. The
  // other draws use the full width, which proves that flags are tested for non-zero and not cut
  // down to their lowest bit.
  const auto any = [&] { return static_cast<std::uint32_t>(random() % 4 == 0 ? 0 : random()); };
  for (std::uint32_t kind : kFamilies) {
    for (int i = 0; i < 20; ++i) {
      Control in{};
      for (std::uint32_t* f : {&in.advertise10G, &in.shortReach, &in.advertise2G5, &in.advertise5G,
                               &in.eee2G5, &in.eee5G, &in.fastRetrain2G5, &in.fastRetrain5G,
                               &in.an40Bit3, &in.an40Bit2, &in.c400Bit11, &in.c400Bit10,
                               &in.advertise1000Full, &in.advertise1000Half,
                               &in.advertise100Full, &in.advertise100Half, &in.advertise10Full,
                               &in.advertise10Half, &in.advertisePause, &in.advertiseAsymPause,
                               &in.c400Bit4})
        *f = any();
      in.c400Low4 = static_cast<std::uint16_t>(random());
      // These fields are drawn from the values that survive a round trip. masterSlave 3 would
      // leave the old bits, c410LowMode 3 would be written as 0, and autonegotiationMode 2 would
      // write nothing and report whatever the registers held, so none of them could be compared
      // with the input.
      in.masterSlave = random() % 3;
      in.multiPort = random() % 3;
      in.c410LowMode = random() % 3;
      in.autonegotiationMode = random() % 2;
      Control out{};
      EffectsCase c{.what = "round trip",
                    .kind = kind,
                    .preset = {{kPmaCtl, 0x0040}},
                    .call = [&](const ZQ_PortHandle* h) {
                      // The lambda has to go on to the Get and has one return value, so the Set's
                      // result is checked on the spot. The preset 1.0000 = 0x0040 matters for mode
                      // 1: unless Set clears bit 6, the Get would answer 2.
                      EXPECT_EQ(ZQ_API_SetAutonegotiationControl(h, &in), 0);
                      out = getControl(h);
                      return ZQ_ReturnCode{0};
                    },
                    .others = OtherWrites::Allowed};
      runCase(c);
      const auto flag = [](std::uint32_t v) { return v ? 1u : 0u; };
      const bool group = kind != ZQ_TARVO;
      // Each pair is what came back, then what must come back. The low four bits of c400Low4
      // survive, for example 0xFFF5 returns as 5, and a multiPort of 2 returns as 0.
      const std::pair<std::uint32_t, std::uint32_t> fields[] = {
          {out.advertise10G, flag(in.advertise10G)},
          {out.shortReach, flag(in.shortReach)},
          {out.advertise2G5, group ? flag(in.advertise2G5) : 0},
          {out.advertise5G, group ? flag(in.advertise5G) : 0},
          {out.eee2G5, group ? flag(in.eee2G5) : 0},
          {out.eee5G, group ? flag(in.eee5G) : 0},
          {out.fastRetrain2G5, group ? flag(in.fastRetrain2G5) : 0},
          {out.fastRetrain5G, group ? flag(in.fastRetrain5G) : 0},
          {out.an40Bit3, group ? flag(in.an40Bit3) : 0},
          {out.an40Bit2, group ? flag(in.an40Bit2) : 0},
          {out.c400Bit11, group ? flag(in.c400Bit11) : 0},
          {out.c400Bit10, group ? flag(in.c400Bit10) : 0},
          {out.advertise1000Full, flag(in.advertise1000Full)},
          {out.advertise1000Half, flag(in.advertise1000Half)},
          {out.advertise100Full, flag(in.advertise100Full)},
          {out.advertise100Half, flag(in.advertise100Half)},
          {out.advertise10Full, flag(in.advertise10Full)},
          {out.advertise10Half, flag(in.advertise10Half)},
          {out.advertisePause, flag(in.advertisePause)},
          {out.advertiseAsymPause, flag(in.advertiseAsymPause)},
          {out.c400Bit4, flag(in.c400Bit4)},
          {out.c400Low4, in.c400Low4 & 0xFu},
          {out.masterSlave, in.masterSlave},
          {out.multiPort, in.multiPort == 1 ? 1u : 0u},
          {out.c410LowMode, in.c410LowMode},
          {out.autonegotiationMode, in.autonegotiationMode},
      };
      // The index in the message counts from 0 in the order of the list above, so field 0 is
      // advertise10G; adding a pair in the middle shifts the numbers after it. The ASSERT ends the
      // test at the first mismatch.
      for (std::size_t f = 0; f < std::size(fields); ++f)
        ASSERT_EQ(fields[f].first, fields[f].second) << "kind " << kind << ", field " << f;
    }
  }
}

TEST(Autonegotiation, KindAbove4) {
  Control rec{};
  // On a known family these two values would force writes to 7.0020, 7.0000 and 1.0000, so the
  // empty access list shows that the kind is tested before any field is acted on.
  rec.autonegotiationMode = 1;
  rec.masterSlave = 1;
  EffectsCase set{.what = "Set, kind 5",
                  .kind = kBeyondFamilies,
                  .call = [&rec](const ZQ_PortHandle* h) {
                    return ZQ_API_SetAutonegotiationControl(h, &rec);
                  },
                  .check = [](const simphy::Effects& e, simphy::Phy&) {
                    EXPECT_TRUE(e.accesses.empty());
                  }};
  runCase(set);
  EffectsCase get{.what = "Get, kind 5",
                  .kind = kBeyondFamilies,
                  .call = [&rec](const ZQ_PortHandle* h) {
                    rec = getControl(h);
                    return ZQ_ReturnCode{0};
                  },
                  .check = [&rec](const simphy::Effects& e, simphy::Phy&) {
                    EXPECT_TRUE(e.accesses.empty());
                    constexpr std::uint32_t kSentinel = 0xA5A5A5A5;
                    // Fields that belong to a family group or to the vendor pair keep their fill
                    // for an unknown kind. TARVO differs: it has no group either, but Get reports
                    // 0 there.
                    for (std::uint32_t f : {rec.advertise2G5, rec.an40Bit2, rec.c400Bit11,
                                            rec.c400Bit10})
                      EXPECT_EQ(f, kSentinel);
                    EXPECT_EQ(rec.advertise10G + rec.shortReach + rec.advertise1000Full +
                                  rec.advertise10Half + rec.c400Bit4 + rec.c400Low4 +
                                  rec.masterSlave + rec.multiPort + rec.c410LowMode,
                              0u);
                    // Follows from registers that read as 0: bit 12 of 7.0000 is clear, so
                    // autonegotiation is off, and 1.0000 = 0x0000 is not the mode 1 pattern.
                    EXPECT_EQ(rec.autonegotiationMode, 2u);
                  }};
  runCase(get);
}

// Link partner status as rows: kind, presets, and the record's check.
Partner partner(std::uint32_t kind, std::vector<Preset> preset, std::size_t* e823Reads = nullptr) {
  // Filled inside the call and returned after runCase, so callers can check the record themselves.
  // The empty changed list holds each status read to leaving the PHY as it was.
  Partner s{};
  EffectsCase c{.what = "link partner",
                .kind = kind,
                .preset = std::move(preset),
                .call = [&s](const ZQ_PortHandle* h) {
                  s = got<Partner>(ZQ_API_GetLinkPartnerStatus, h);
                  return ZQ_ReturnCode{0};
                },
                .changed = std::vector<Reg>{},
                .check = [&](const simphy::Effects& e, simphy::Phy&) {
                  if (e823Reads) *e823Reads = e.readsOf(kE823);
                }};
  runCase(c);
  EXPECT_EQ(s.reserved, 0xA5A5);  // never written
  return s;
}

TEST(LinkPartner, InformationBytesOnlyWhenPresent) {
  for (std::uint32_t kind : kFamilies) {
    // 9 is a count no correct Get produces. If the check never stored the real number, the first
    // comparison with 0 would fail instead of passing by luck.
    std::size_t reads = 9;
    // 0xFFFB has every bit set except bit 2, and the second call below sets bit 2 alone, so
    // together they prove that only this bit says whether information is present. While it is
    // clear, 7.E823 is not read and the byte fields keep their 0xA5 fill.
    Partner s = partner(kind, {{kE820, 0xFFFB}, {kE823, 0x0304}}, &reads);
    EXPECT_EQ(reads, 0u);
    EXPECT_EQ(s.lpInfoPresent, 0u);
    EXPECT_EQ(s.lpInfoHigh, 0xA5);
    s = partner(kind, {{kE820, 0x0004}, {kE823, 0x0304}}, &reads);
    // One read has to serve both bytes: 0x0304 gives 3 as the high byte and 4 as the low byte.
    EXPECT_EQ(reads, 1u);
    EXPECT_EQ(s.lpInfoPresent, 1u);
    EXPECT_EQ(s.lpInfoHigh, 3);
    EXPECT_EQ(s.lpInfoLow, 4);
  }
}

TEST(LinkPartner, GroupAndVendorPairPerFamily) {
  // The shared abilities come from the remaining bits. 7.0021 has bit 11 set for 10G, 7.0013 =
  // 0x0DE0 has bits 5 to 8, 10 and 11 set for the six abilities below, and 7.E820 = 0xEC00 has
  // bits 15 to 13 as well as the vendor pair in bits 11 and 10.
  const std::vector<Preset> preset = {{k10GStat, 0x0878}, {kLpAdv, 0x0DE0}, {kLpEee2, 0x0002},
                                      {kAn41, 0x0004},    {kE820, 0xEC00},  {kE833, 0x0106}};
  // Fixes the order of the ten values that the expected lists below must follow: abilities, EEE,
  // fast retrain, the two 7.0041 flags, then the vendor pair.
  const auto group = [](const Partner& s) {
    return std::vector<std::uint32_t>{s.lpAbility2G5,     s.lpAbility5G,      s.lpEee2G5,
                                      s.lpEee5G,          s.lpFastRetrain2G5, s.lpFastRetrain5G,
                                      s.lp41Bit3,         s.lp41Bit2,         s.lpE820Bit11,
                                      s.lpE820Bit10};
  };
  for (std::uint32_t kind : kFamilies) {
    const Partner s = partner(kind, preset);
    EXPECT_EQ(s.lpAbility10G, 1u);
    EXPECT_EQ((std::vector<std::uint32_t>{s.lpAbility10Half, s.lpAbility10Full,
                                          s.lpAbility100Half, s.lpAbility100Full, s.lpPause,
                                          s.lpAsymPause}),
              (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 1}));
    // Three flags of 0 or 1 add up to 3 only when each of them is 1.
    EXPECT_EQ(s.lpAbility1000Full + s.lpAbility1000Half + s.lpE820Bit13, 3u);
    // 7.0021 = 0x0878: bits 5, 6, 3, 4 set; 7.003F bit 1; 7.0041 bit 2.
    // 7.E833 = 0x0106: bits 1, 2 and 8.
    const std::vector<std::uint32_t> expected =
        kind == ZQ_TARVO ? std::vector<std::uint32_t>(10, 0)
        : kind == ZQ_KESH ? std::vector<std::uint32_t>{1, 1, 0, 0, 0, 0, 1, 0, 1, 1}
                          : std::vector<std::uint32_t>{1, 1, 0, 1, 1, 1, 0, 1, 1, 1};
    // TARVO must report ten zeros although the presets have the bits set, the vendor pair
    // included. KESH takes its first eight values from 7.E833 and kinds 2 to 4 take theirs from
    // 7.0021, 7.003F and 7.0041, so the two lists differ on the same presets.
    EXPECT_EQ(group(s), expected) << "kind " << kind;
  }
  const Partner s = partner(kBeyondFamilies, preset);
  EXPECT_EQ(s.lpAbility10G + s.lpAbility10Half + s.lpAsymPause + s.lpAbility1000Full +
                s.lpE820Bit13,
            0u);
  // For an unknown kind the shared fields become 0, while the group, the vendor pair and the
  // information fields are not written and keep their fill.
  EXPECT_EQ(group(s), std::vector<std::uint32_t>(10, 0xA5A5A5A5));
  EXPECT_EQ(s.lpInfoPresent, 0xA5A5A5A5);
  EXPECT_EQ(s.lpInfoLow, 0xA5);
}

}  // namespace
}  // namespace merrowtest

// The configuration record: Get and Set on the simulated PHY, as rows of
// register effects.
#include <random>

#include "settings_case.h"

namespace merrowtest {
namespace {

// These four registers carry their field in the upper byte. A Set writes the lower byte as 0,
// whatever it held before.
constexpr Reg kHigh424{0x1E, 0xC424}, kHigh422{0x1E, 0xC422}, kHigh423{0x1E, 0xC423},
    kHigh421{0x1E, 0xC421};
// The record's e400 flags are inverted: e400Bit15Clear and e400Bit0Clear are 1 when the register
// bit is 0.
constexpr Reg kE400{0x03, 0xE400};
// The configuration record owns bits 7:6 here. Bits 1:0 belong to the autonegotiation record's
// c410LowMode, so a Set of the configuration has to carry them over.
constexpr Reg kC410{0x07, 0xC410};
constexpr Reg kCommonEnable{0x1D, 0xC305};
constexpr Reg kWordsEnable{0x1D, 0xC338};
// These three words are held with their bytes swapped: 0x1234 in the record is 0x3412 in the
// register.
constexpr Reg kC339{0x1D, 0xC339}, kC33A{0x1D, 0xC33A}, kC33B{0x1D, 0xC33B};

// Valid for k from 0 to 5, giving 1E.C430 to 1E.C435; the argument is not checked.
constexpr Reg slot(unsigned k) { return {0x1E, 0xC430 + k}; }
// Register `offset` of pattern p: words in b+7 .. b+0, the value in b+8, b+9.
constexpr Reg pattern(unsigned p, unsigned offset) {
  // Each pattern takes ten registers, counted in decimal. Patterns 0 to 4 start at C306, C310,
  // C31A, C324 and C32E, so the last one ends at C337, directly below C338, which is a different
  // register. Patterns 5 to 7 therefore continue from C420. Nothing checks that p stays below 8 or
  // offset below 10.
  return {0x1D, (p < 5 ? 0xC306 + 10 * p : 0xC420 + 10 * (p - 5)) + offset};
}

// As in the autonegotiation tests, a field that Get does not write comes back as 0xA5A5A5A5, which
// the kind 5 test relies on.
ZQ_Configuration get(const ZQ_PortHandle* h) {
  return got<ZQ_Configuration>(ZQ_API_GetConfiguration, h);
}

// Every register of the record with a value that a plain rewrite would lose
// something of: low bytes in the high-byte registers, bits 13:9 in the slots.
std::vector<Preset> busyRegisters() {
  // Pattern 5 has a value but no words and therefore does not count as active, even with the
  // common enable set. The tests below depend on that difference, so giving it a word here would
  // change their expected writes.
  std::vector<Preset> p = {
      {kHigh424, 0x12AB}, {kHigh422, 0xFE01}, {kHigh423, 0x8033}, {kHigh421, 0x7F44},
      {kE400, 0x8001},    {slot(0), 0xC3FF},  {slot(1), 0x3E01},  {slot(2), 0x2A55},
      {slot(3), 0x1234},  {slot(4), 0xFE00},  {slot(5), 0x0600},  {kC410, 0x00C2},
      {kC339, 0x0102},    {kC33A, 0xA0B0},    {kC33B, 0x00FF},    {kWordsEnable, 0x0001},
      {kCommonEnable, 0x0001},
      // Patterns 0 and 3 hold words; pattern 5 a value only.
      {pattern(0, 7), 0x1111}, {pattern(0, 0), 0x2222}, {pattern(0, 8), 0x0F0F},
      {pattern(3, 2), 0x0001}, {pattern(5, 8), 0x1234}, {pattern(5, 9), 0x5678}};
  return p;
}

// The writes a Set of the record just read makes to the four high bytes and
// the six slots on `kind`.
std::vector<Access> rewrites(std::uint32_t kind) {
  // TARVO has no bits 15:14 in the slots, so they are lost there, while the other kinds keep them.
  // Slot 0 shows both: 0xC3FF loses bit 9 and becomes 0xC1FF, or 0x01FF on TARVO. Slot 3 goes from
  // 0x1234 to 0x0034 because bits 12 and 9 lie in the dropped range.
  const std::uint16_t top = kind == ZQ_TARVO ? 0x0000 : 0xC000;  // bits 15:14 of slot 0, 4
  return {W(kHigh424, 0x1200), W(kHigh422, 0xFE00), W(kHigh423, 0x8000), W(kHigh421, 0x7F00),
          W(slot(0), top | 0x01FF), W(slot(1), 0x0001), W(slot(2), 0x0055), W(slot(3), 0x0034),
          W(slot(4), top), W(slot(5), 0x0000)};
}

// Get, then Set of the same record, then Get again: the second record must
// equal the first.
EffectsCase getThenSet(std::uint32_t kind, const char* what) {
  // Callers fill in writes and changed, and may replace check. The call makes the first Get and
  // Set, which already drops the bits that cannot be kept, so the default check repeats the pair
  // on settled registers.
  return {.what = what,
          .kind = kind,
          .preset = busyRegisters(),
          .call = [](const ZQ_PortHandle* h) {
            const ZQ_Configuration c = get(h);
            return ZQ_API_SetConfiguration(h, &c);
          },
          .check = [kind](const simphy::Effects&, simphy::Phy&) {
            const ZQ_PortHandle h{kind, 0x05};
            const ZQ_Configuration before = get(&h);
            ASSERT_EQ(ZQ_API_SetConfiguration(&h, &before), 0);
            const ZQ_Configuration after = get(&h);
            // Compares the raw bytes, so fields that Get does not write and any padding count too.
            // That works because both records come from the same helper with the same fill.
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
          }};
}

// Kind 2 has no shared enable, so the patterns go back exactly as read; their registers already
// hold those values and get no write. All ten registers that are written lose something, for
// example 0x12AB becomes 0x1200, so each of them is also in the changed list.
TEST(Configuration, GetThenSetOnKind2RewritesOnlyTheHighBytesAndSlots) {
  EffectsCase c = getThenSet(ZQ_ULMA, "kind 2");
  c.writes = rewrites(ZQ_ULMA);
  c.changed = std::vector<Reg>{kHigh421, kHigh422, kHigh423, kHigh424, slot(0),
                               slot(1),  slot(2),  slot(3),  slot(4),  slot(5)};
  const simphy::Effects e = runCase(c);
  EXPECT_EQ(e.readsOf(kCommonEnable) + e.readsOf(kWordsEnable), 0u);
}

// With the common enable set, Get reports patterns 0 and 3 enabled; the Set
// keeps them and clears the other six, whose value registers become 0xFFFF
// (pattern 5's too, although its value field said 0xA1E22C48).
TEST(Configuration, SharedEnableKeepsTheActivePatternsAndClearsTheOthers) {
  for (std::uint32_t kind : {ZQ_TARVO, ZQ_KESH}) {
    EffectsCase c = getThenSet(kind, kind == ZQ_TARVO ? "kind 0" : "kind 1");
    c.writes = rewrites(kind);
    std::vector<Reg> changed;
    // These are the patterns without a word. Their word registers are 0 already and need no write,
    // so each one adds just its two value registers. 0xFFFF in both is how a value of 0 is held,
    // since the halves are stored inverted.
    for (unsigned p : {1u, 2u, 4u, 5u, 6u, 7u})
      for (unsigned off : {8u, 9u}) {
        c.writes.push_back(W(pattern(p, off), 0xFFFF));
        changed.push_back(pattern(p, off));
      }
    for (unsigned k = 0; k < 4; ++k) changed.push_back({0x1E, 0xC421 + k});
    for (unsigned k = 0; k < 6; ++k) changed.push_back(slot(k));
    // The list was built pattern by pattern and then slot by slot, so it has to be put into
    // register order before it is compared with the changes found.
    std::sort(changed.begin(), changed.end());
    c.changed = changed;
    // Replaces the round trip check that getThenSet installed, so this test looks at the resulting
    // state only.
    c.check = [kind](const simphy::Effects&, simphy::Phy& phy) {
      const ZQ_PortHandle h{kind, 0x05};
      const ZQ_Configuration r = get(&h);
      for (unsigned p = 0; p < 8; ++p) {
        const bool kept = p == 0 || p == 3;
        EXPECT_EQ(r.patterns[p].enable, kept ? 1u : 0u) << p;
        if (!kept) {
          EXPECT_EQ(r.patterns[p].value, 0u) << p;  // held as 0xFFFF, 0xFFFF
        }
      }
      // Word 0 takes its upper half from b+7, preset to 0x1111, and word 3 its lower half from
      // b+0, preset to 0x2222; the halves in between read as 0.
      EXPECT_EQ(r.patterns[0].words[0], 0x11110000u);
      EXPECT_EQ(r.patterns[0].words[3], 0x00002222u);
      EXPECT_EQ(phy.peek(0x1D, 0xC305), 0x0001);
    };
    runCase(c);
  }
}

TEST(Configuration, AnInactivePatternAmongActiveOnesHasItsWordsCleared) {
  EffectsCase c{
      .what = "pattern 0 disabled, pattern 3 active",
      .kind = ZQ_KESH,
      .preset = busyRegisters(),
      .call = [](const ZQ_PortHandle* h) {
        ZQ_Configuration r = get(h);
        // Pattern 0 keeps its words in the record and loses just its enable. Pattern 3 is still
        // active, so the common enable has to stay on, and pattern 0 can be switched off only by
        // clearing its registers.
        r.patterns[0].enable = 0;
        return ZQ_API_SetConfiguration(h, &r);
      },
      // b+7 down to b+0, only the non-zero ones; then the value registers.
      .writes = {W(pattern(0, 7), 0), W(pattern(0, 0), 0), W(pattern(0, 8), 0xFFFF),
                 W(pattern(0, 9), 0xFFFF)},
      .others = OtherWrites::Allowed,
      .check = [](const simphy::Effects& e, simphy::Phy&) {
        // Register b+6 of pattern 0 was 0 before, so clearing it needs no write, and the word of
        // the active pattern 3 must not be touched.
        EXPECT_EQ(e.writesTo(pattern(0, 6)) + e.writesTo(pattern(3, 2)), 0u);
      }};
  runCase(c);
}

ZQ_Configuration withPatterns(std::uint32_t enable) {
  ZQ_Configuration r{};
  r.c410Mode = 9;  // leaves 7.C410 alone
  for (unsigned p = 0; p < 8; ++p) {
    // Each word names its place: pattern 2, word 1 is 0x03000001. A word written to the wrong
    // pattern or in the wrong order is therefore noticed.
    for (unsigned k = 0; k < 4; ++k) r.patterns[p].words[k] = 0x01000000u * (p + 1) + k;
    r.patterns[p].value = 0x12345678u + p;
    r.patterns[p].enable = enable;
  }
  r.patterns[6] = {};  // no word: never active, written as given all the same
  r.patterns[6].value = 1;
  return r;
}

// Works for records from withPatterns only, because the two value checks at the end expect the
// fixed values it puts in patterns 0 and 6.
void expectPatternsAsGiven(simphy::Phy& phy, const ZQ_Configuration& r) {
  for (unsigned p = 0; p < 8; ++p) {
    for (unsigned k = 0; k < 4; ++k) {
      // Words run downwards through the registers, upper half first: word 0 is in b+7 and b+6,
      // word 3 in b+1 and b+0.
      const Reg hi = pattern(p, 7 - 2 * k), lo = pattern(p, 6 - 2 * k);
      EXPECT_EQ(phy.peek(hi.mmd, hi.reg), r.patterns[p].words[k] >> 16) << p << " " << k;
      EXPECT_EQ(phy.peek(lo.mmd, lo.reg), r.patterns[p].words[k] & 0xFFFF) << p << " " << k;
    }
  }
  const Reg v0 = pattern(0, 8), v6 = pattern(6, 8);
  // The lower half 0x5678 is inverted to 0xA987, and reversing the bits in each byte gives 0x95E1.
  // For the value 1, 0x0001 becomes 0xFFFE and then 0xFF7F.
  EXPECT_EQ(phy.peek(v0.mmd, v0.reg), 0x95E1);  // 0x12345678
  EXPECT_EQ(phy.peek(v6.mmd, v6.reg), 0xFF7F);  // 1
}

// Without an active pattern the shared enable goes off and every pattern is
// written as the record gives it.
TEST(Configuration, NoActivePatternWritesEveryPatternAndClearsTheSharedEnable) {
  for (std::uint32_t kind : {ZQ_TARVO, ZQ_KESH}) {
    // With every enable at 0 no pattern is active, although seven of them have words. The preset
    // 0x0003 has to become 0x0002: bit 0 is the shared enable, and bit 1 must survive.
    const ZQ_Configuration r = withPatterns(0);
    EffectsCase c{.what = "no pattern active",
                  .kind = kind,
                  .preset = {{kCommonEnable, 0x0003}},
                  .call = [&r](const ZQ_PortHandle* h) { return ZQ_API_SetConfiguration(h, &r); },
                  .writes = {W(kCommonEnable, 0x0002)},
                  .others = OtherWrites::Allowed,
                  .check = [&r](const simphy::Effects&, simphy::Phy& phy) {
                    expectPatternsAsGiven(phy, r);
                  }};
    runCase(c);
  }
}

// Kinds 2 to 4 have no shared enable: every pattern is written as given
// whatever its enable, and 1D.C305 and 1D.C338 are never touched.
TEST(Configuration, Kinds2To4WritePatternsAsGivenAndNeverTouchTheEnables) {
  for (std::uint32_t kind : {ZQ_ULMA, ZQ_PIRN, ZQ_DOVA}) {
    ZQ_Configuration r = withPatterns(1);
    // Pattern 2 is disabled among enabled ones, the situation in which kinds 0 and 1 would clear
    // its registers. Here its words must still arrive as given. The c338Bit0 of 0 likewise differs
    // from the preset 0x0001, so a Set that used the register would have to write it.
    r.patterns[2].enable = 0;
    r.c338Bit0 = 0;
    EffectsCase c{.what = "kinds 2-4",
                  .kind = kind,
                  .preset = {{kCommonEnable, 0x0001}, {kWordsEnable, 0x0001}},
                  .call = [&r](const ZQ_PortHandle* h) { return ZQ_API_SetConfiguration(h, &r); },
                  .others = OtherWrites::Allowed,
                  .check = [&r, kind](const simphy::Effects& e, simphy::Phy& phy) {
                    expectPatternsAsGiven(phy, r);
                    for (Reg g : {kCommonEnable, kWordsEnable})
                      EXPECT_EQ(e.readsOf(g) + e.writesTo(g), 0u);
                    const ZQ_PortHandle h{kind, 0x05};
                    const ZQ_Configuration back = get(&h);
                    // The record asked for enables of 1, but with no register behind them on these
                    // kinds, Get reports 0 for each.
                    for (const auto& p : back.patterns) EXPECT_EQ(p.enable, 0u);
                    EXPECT_EQ(back.c338Bit0, 0u);
                    // Asked after the Get above, so that a read of either enable register by that
                    // Get would be found as well.
                    EXPECT_FALSE(phy.touched(0x1D, 0xC305) || phy.touched(0x1D, 0xC338));
                  }};
    runCase(c);
  }
}

// One field of the record set on the record just read: the writes it makes
// and what a later Get reports.
struct FieldRow {
  const char* what;
  std::uint32_t kind;
  std::vector<Preset> preset;
  // Receives the record just read from the PHY, so every field the row does not edit goes back as
  // it stood.
  void (*edit)(ZQ_Configuration&);
  std::vector<Access> writes;  // besides the high bytes and slots
  bool (*reread)(const ZQ_Configuration&);
};

TEST(Configuration, FieldsWriteTheirBitsAndReadBack) {
  // For c410Mode, bit 6 clear reads as 2 whatever bit 7 holds; with bit 6 set, bit 7 gives 1 or 0.
  // Setting 2 therefore clears bit 6 only, and 0x00C3 becomes 0x0083. Setting 1 takes two writes,
  // 0x0081 and then 0x00C1, and their order is part of what is tested. On KESH, e400Bit15Clear
  // reads as 0 although bit 15 is clear in the preset, because the flag exists on TARVO alone.
  const FieldRow rows[] = {
      {"c410Mode 2 clears bit 6 and leaves bit 7", ZQ_KESH, {{kC410, 0x00C3}},
       [](ZQ_Configuration& c) { c.c410Mode = 2; }, {W(kC410, 0x0083)},
       [](const ZQ_Configuration& c) { return c.c410Mode == 2; }},
      {"c410Mode 2 with bit 7 clear", ZQ_TARVO, {{kC410, 0x0040}},
       [](ZQ_Configuration& c) { c.c410Mode = 2; }, {W(kC410, 0x0000)},
       [](const ZQ_Configuration& c) { return c.c410Mode == 2; }},
      {"c410Mode 0 clears bit 7, keeps bit 6", ZQ_ULMA, {{kC410, 0x00C0}},
       [](ZQ_Configuration& c) { c.c410Mode = 0; }, {W(kC410, 0x0040)},
       [](const ZQ_Configuration& c) { return c.c410Mode == 0; }},
      {"c410Mode 1 sets bit 7, then bit 6", ZQ_PIRN, {{kC410, 0x0001}},
       [](ZQ_Configuration& c) { c.c410Mode = 1; }, {W(kC410, 0x0081), W(kC410, 0x00C1)},
       [](const ZQ_Configuration& c) { return c.c410Mode == 1; }},
      {"c410Mode 3 leaves 7.C410", ZQ_DOVA, {{kC410, 0x0080}},
       [](ZQ_Configuration& c) { c.c410Mode = 3; }, {},
       [](const ZQ_Configuration& c) { return c.c410Mode == 2; }},
      {"bits1to0 5 writes 00", ZQ_ULMA, {{slot(2), 0x0003}},
       [](ZQ_Configuration& c) { c.slots[2].bits1to0 = 5; }, {},
       [](const ZQ_Configuration& c) { return c.slots[2].bits1to0 == 0; }},
      {"highByteC424 -5", ZQ_KESH, {}, [](ZQ_Configuration& c) { c.highByteC424 = -5; }, {},
       [](const ZQ_Configuration& c) { return c.highByteC424 == -5; }},
      {"wordC33B swapped", ZQ_DOVA, {}, [](ZQ_Configuration& c) { c.wordC33B = 0x1234; },
       {W(kC33B, 0x3412)}, [](const ZQ_Configuration& c) { return c.wordC33B == 0x1234; }},
      {"wordC339 ignores bits 31:16", ZQ_TARVO, {},
       [](ZQ_Configuration& c) { c.wordC339 = 0xFFFF00A0; }, {W(kC339, 0xA000)},
       [](const ZQ_Configuration& c) { return c.wordC339 == 0x00A0; }},
      {"e400 flags on kind 0: bit 15, then bit 0 on a fresh read", ZQ_TARVO, {{kE400, 0x8001}},
       [](ZQ_Configuration& c) { c.e400Bit15Clear = c.e400Bit0Clear = 7; },
       {W(kE400, 0x0001), W(kE400, 0x0000)},
       [](const ZQ_Configuration& c) { return c.e400Bit15Clear == 1 && c.e400Bit0Clear == 1; }},
      {"e400 bit 15 is TARVO's only", ZQ_KESH, {{kE400, 0x0001}},
       [](ZQ_Configuration& c) { c.e400Bit15Clear = 0; c.e400Bit0Clear = 1; },
       {W(kE400, 0x0000)},
       [](const ZQ_Configuration& c) { return c.e400Bit15Clear == 0 && c.e400Bit0Clear == 1; }},
      {"c338Bit0 on kind 1", ZQ_KESH, {{kWordsEnable, 0x0010}},
       [](ZQ_Configuration& c) { c.c338Bit0 = 2; }, {W(kWordsEnable, 0x0011)},
       [](const ZQ_Configuration& c) { return c.c338Bit0 == 1; }},
      {"slot bits 15 and 14 exist on kinds 1-4 only", ZQ_TARVO, {},
       [](ZQ_Configuration& c) { c.slots[0].bit15 = c.slots[0].bit14 = c.slots[0].bit8 = 1; },
       {}, [](const ZQ_Configuration& c) { return c.slots[0].bit15 == 0 && c.slots[0].bit8 == 1; }},
  };
  for (const FieldRow& row : rows) {
    // Lives outside the call because the check needs the edited record to know which of its
    // special cases applies.
    ZQ_Configuration written{};
    EffectsCase c{.what = row.what,
                  .kind = row.kind,
                  .preset = row.preset,
                  .call = [&](const ZQ_PortHandle* h) {
                    written = get(h);
                    row.edit(written);
                    return ZQ_API_SetConfiguration(h, &written);
                  }};
    // Besides these, only the four high bytes and the six slots.
    c.others = OtherWrites::Allowed;
    c.writes = row.writes;
    c.check = [&](const simphy::Effects& e, simphy::Phy& phy) {
      // The 10 stands for the four high bytes and six slots that each Set rewrites. Since other
      // writes are allowed in these rows, this count is what catches an extra one.
      EXPECT_EQ(e.writes.size(), 10 + row.writes.size()) << e.text();
      const ZQ_PortHandle h{row.kind, 0x05};
      EXPECT_TRUE(row.reread(get(&h)));
      // The field is signed: -5 is 0xFB as a byte and goes into the upper half of the register.
      if (written.highByteC424 == -5) {
        EXPECT_EQ(phy.peek(0x1E, 0xC424), 0xFB00);
      }
      // Get can return at most 3 for a two-bit field, so a 5 can only come from the row that edits
      // it in. The value is not cut down to its low bits, which would give 01, but written as 00.
      if (written.slots[2].bits1to0 == 5) {
        EXPECT_EQ(phy.peek(0x1E, 0xC432), 0x0000);
      }
      // TARVO drops the requested bits 15 and 14 and keeps bit 8, so 0x0100 is left. Its Get never
      // reports bit15 as 1, so the condition holds just for the row that sets it.
      if (written.slots[0].bit15) {
        EXPECT_EQ(phy.peek(0x1E, 0xC430), 0x0100);
      }
    };
    runCase(c);
  }
}

// The value transform: each half inverted, the bits of each byte reversed;
// {low register, high register}.
TEST(Configuration, PatternValuesAreHeldInvertedWithReversedBytes) {
  // The registers are listed low half first, in the order b+8, b+9. For 0x12345678, low is made
  // from 0x5678 and high from 0x1234, which inverts to 0xEDCB and reverses to 0xB7D3.
  struct Held {
    std::uint32_t value;
    std::uint16_t low, high;
  };
  std::vector<Held> known = {{1, 0xFF7F, 0xFFFF},
                             {0, 0xFFFF, 0xFFFF},
                             {0xFFFFFFFF, 0x0000, 0x0000},
                             {0x12345678, 0x95E1, 0xB7D3}};
  std::mt19937 random(27);
  // The zeros are placeholders and are not compared with the registers; the random values are
  // checked through the round trip alone.
  for (int i = 0; i < 8; ++i) known.push_back({static_cast<std::uint32_t>(random()), 0, 0});
  for (const Held& k : known) {
    ZQ_Configuration r{};
    r.c410Mode = 9;
    // Pattern 4 starts at C32E, so its value is in C336 and C337, the addresses read below. Kind 3
    // writes patterns as given, so the value arrives although the pattern has no words and no
    // enable.
    r.patterns[4].value = k.value;
    EffectsCase c{.what = "value transform",
                  .kind = ZQ_PIRN,
                  .call = [&r](const ZQ_PortHandle* h) { return ZQ_API_SetConfiguration(h, &r); },
                  .others = OtherWrites::Allowed,
                  .check = [&](const simphy::Effects&, simphy::Phy& phy) {
                    if (k.value <= 1 || k.value == 0xFFFFFFFF || k.value == 0x12345678) {
                      EXPECT_EQ(phy.peek(0x1D, 0xC336), k.low) << std::hex << k.value;
                      EXPECT_EQ(phy.peek(0x1D, 0xC337), k.high) << std::hex << k.value;
                    }
                    const ZQ_PortHandle h{ZQ_PIRN, 0x05};
                    EXPECT_EQ(get(&h).patterns[4].value, k.value);
                  }};
    runCase(c);
  }
}

// A kind above 4 makes no hook call; Get fills what reads of 0 give and
// leaves e400Bit15Clear and c338Bit0 as they were.
TEST(Configuration, KindAbove4) {
  ZQ_Configuration r = withPatterns(1);
  EffectsCase set{.what = "Set, kind 5",
                  .kind = kBeyondFamilies,
                  .call = [&r](const ZQ_PortHandle* h) { return ZQ_API_SetConfiguration(h, &r); },
                  .changed = std::vector<Reg>{},
                  .check = [](const simphy::Effects& e, simphy::Phy&) {
                    // Counts reads as well as writes. The record holds enabled patterns with
                    // words, so a known kind would have had plenty to write.
                    EXPECT_TRUE(e.accesses.empty());
                    EXPECT_TRUE(e.waits.empty());
                  }};
  runCase(set);
  EffectsCase getRow{
      .what = "Get, kind 5",
      .kind = kBeyondFamilies,
      .call = [&r](const ZQ_PortHandle* h) {
        r = get(h);
        return ZQ_ReturnCode{0};
      },
      .check = [&r](const simphy::Effects& e, simphy::Phy&) {
        EXPECT_TRUE(e.accesses.empty());
        constexpr std::uint32_t kSentinel = 0xA5A5A5A5;
        EXPECT_EQ(r.highByteC424, 0);
        EXPECT_EQ(r.highByteC421, 0);
        EXPECT_EQ(r.e400Bit15Clear, kSentinel);
        // An inverted flag: bit 0 of a register read as 0 is clear, so the field is 1. In the same
        // way c410Mode below is 2, since bit 6 is clear.
        EXPECT_EQ(r.e400Bit0Clear, 1u);
        for (const auto& s : r.slots) EXPECT_EQ(s.bit8 + s.bit15 + s.bits1to0, 0u);
        EXPECT_EQ(r.c410Mode, 2u);
        for (const auto& p : r.patterns) {
          // Registers read as 0 mean a value of all ones, because the halves are held inverted.
          // Compare the 0xFFFFFFFF row of the transform test, which is held as 0x0000, 0x0000.
          EXPECT_EQ(p.value, 0xFFFFFFFFu);
          EXPECT_EQ(p.enable + p.words[0] + p.words[3], 0u);
        }
        EXPECT_EQ(r.wordC33B + r.wordC33A + r.wordC339, 0u);
        EXPECT_EQ(r.c338Bit0, kSentinel);
      }};
  runCase(getRow);
}

}  // namespace
}  // namespace merrowtest

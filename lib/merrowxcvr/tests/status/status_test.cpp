// The status: the level of 1E.C820 and the firmware's block, read only
// through the gate of reset, processor hold and connection code.
#include <numeric>

#include "settings_case.h"
#include "simphy/connection.h"

namespace merrowtest {
namespace {

constexpr Reg kLevel{0x1E, 0xC820}, kLevelValid{0x1E, 0xC821}, kChip{0x1E, 0x0000},
    kProc{0x1E, 0xC001}, kCode{0x07, 0xC810};
constexpr std::uint32_t kBlock = 0x3FFE0200;

// Block bytes i + 1 (none 0), with `zeroAt` made 0 when given.
std::vector<std::uint8_t> block(int zeroAt = -1) {
  std::vector<std::uint8_t> b(64);
  std::iota(b.begin(), b.end(), std::uint8_t{1});
  if (zeroAt >= 0) b[zeroAt] = 0;
  return b;
}

struct Got {
  ZQ_Status s;
  bool memoryRead;
};

// GetStatus as a row on `kind` with the connection code and the presets,
// the block laid into memory; it writes nothing but the mailbox's address.
Got status(std::uint32_t kind, std::uint16_t code, std::vector<Preset> preset,
           std::function<void(simphy::Phy&)> more = {}, const std::vector<std::uint8_t>& b = block()) {
  Got g{};
  EffectsCase c{.what = "status",
                .kind = kind,
                .preset = std::move(preset),
                .call = [&g](const ZQ_PortHandle* h) {
                  g.s = got<ZQ_Status>(ZQ_API_GetStatus, h);
                  return ZQ_ReturnCode{0};
                },
                .others = OtherWrites::Allowed,
                .check = [&g](const simphy::Effects& e, simphy::Phy&) {
                  g.memoryRead = e.readsOf({0x1E, 0x0205}) > 0;
                  for (const Access& w : e.writes) EXPECT_EQ(w.r.reg & 0xFF00, 0x0200u) << text(w);
                },
                .setup = [&](simphy::Phy& phy) {
                  simphy::setConnectionCode(phy, code);
                  phy.memory().write(kBlock, b);
                  if (more) more(phy);
                }};
  runCase(c);
  return g;
}

TEST(Status, Level) {
  for (std::uint32_t kind : kFamilies) {
    EffectsCase noLevel{.what = "1E.C821 bit 0 clear",
                        .kind = kind,
                        .preset = {{kLevelValid, 0xFFFE}, {kLevel, 0x1200}},
                        .call = [](const ZQ_PortHandle* h) {
                          EXPECT_EQ(got<ZQ_Status>(ZQ_API_GetStatus, h).c820HighByte, -100);
                          return ZQ_ReturnCode{0};
                        },
                        .check = [](const simphy::Effects& e, simphy::Phy&) {
                          EXPECT_EQ(e.readsOf(kLevel), 0u);
                        }};
    runCase(noLevel);
  }
  for (auto [v, level] : {std::pair<std::uint16_t, int>{0xE7FF, -25}, {0x7F00, 127}, {0x8012, -128},
                          {0x0000, 0}}) {
    EXPECT_EQ(status(ZQ_ULMA, 2, {{kLevelValid, 0x0001}, {kLevel, v}}).s.c820HighByte, level);
  }
}

// When the block may be read: out of reset (kind 0 also bit 14), the
// processor not held (bit 0 on a first read and bit 6 on a second), and the
// connection code in 2 to 11.
TEST(Status, Gate) {
  struct Row {
    const char* what;
    std::uint32_t kind;
    std::uint16_t chip;
    std::vector<std::uint16_t> proc;  // successive reads of 1E.C001
    std::uint16_t code;
    bool open;
  };
  const Row rows[] = {
      {"running, code 2", ZQ_ULMA, 0, {}, 2, true},
      {"running, code 11", ZQ_TARVO, 0, {}, 11, true},
      {"code 1", ZQ_KESH, 0, {}, 1, false},
      {"code 12", ZQ_DOVA, 0, {}, 12, false},
      {"kind 0, 1E.0000 bit 14", ZQ_TARVO, 0x4000, {}, 2, false},
      {"kind 1, 1E.0000 bit 14 ignored", ZQ_KESH, 0x4000, {}, 2, true},
      {"kind 3, 1E.0000 bit 14 ignored", ZQ_PIRN, 0x4000, {}, 5, true},
      {"1E.0000 bit 15", ZQ_PIRN, 0x8000, {}, 5, false},
      {"held: bit 0, then bit 6", ZQ_ULMA, 0, {0x0001, 0x0040}, 3, false},
      {"bit 6 on the first read only", ZQ_ULMA, 0, {0x0040, 0x0001}, 3, true},
      {"bit 0 on both reads", ZQ_KESH, 0, {0x0001, 0x0001}, 3, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Got g = status(r.kind, r.code, {{kChip, r.chip}}, [&r](simphy::Phy& phy) {
      if (!r.proc.empty()) phy.queueReads(kProc.mmd, kProc.reg, r.proc);
    });
    EXPECT_EQ(g.s.blockValid, r.open ? 1u : 0u);
    EXPECT_EQ(g.memoryRead, r.open);
  }
}

TEST(Status, BlockText) {
  // No zero among bytes 0-60: 61 characters and a terminator.
  Got g = status(ZQ_DOVA, 4, {});
  EXPECT_EQ(std::strlen(g.s.blockText), 61u);
  EXPECT_EQ(std::memcmp(g.s.blockText, block().data(), 61), 0);
  EXPECT_EQ(g.s.blockByte61, 62);
  EXPECT_EQ(g.s.blockByte62, 63);
  EXPECT_EQ(g.s.blockByte63, 64);
  // A zero among them: the text ends there and the 62nd byte stays the
  // caller's.
  g = status(ZQ_KESH, 4, {}, {}, block(30));
  EXPECT_EQ(std::strlen(g.s.blockText), 30u);
  EXPECT_EQ(std::memcmp(g.s.blockText, block(30).data(), 61), 0);
  EXPECT_EQ(static_cast<unsigned char>(g.s.blockText[61]), 0xA5);
  EXPECT_EQ(g.s.blockByte61, 62);
  // A closed gate: the first byte 0, the rest of the text the caller's.
  g = status(ZQ_KESH, 0, {}, {}, block(30));
  EXPECT_EQ(g.s.blockText[0], 0);
  EXPECT_EQ(static_cast<unsigned char>(g.s.blockText[1]), 0xA5);
  EXPECT_EQ(g.s.blockByte61 + g.s.blockByte62 + g.s.blockByte63, 0);
  EXPECT_EQ(g.s.blockValid, 0u);
}

TEST(Status, KindAbove4) {
  const Got g = status(kBeyondFamilies, 2, {{kLevelValid, 1}, {kLevel, 0x1200}});
  EXPECT_EQ(g.s.c820HighByte, -100);
  EXPECT_EQ(g.s.blockText[0], 0);
  EXPECT_EQ(g.s.blockValid, 0u);
  EXPECT_FALSE(g.memoryRead);
}

}  // namespace
}  // namespace merrowtest

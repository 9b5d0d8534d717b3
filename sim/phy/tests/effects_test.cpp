// The register-effects probe and the table rows built on it, driven through
// the hooks by hand.
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <utility>

#include "merrowxcvr.h"
#include "simphy/effects_case.h"
#include "simphy/testing.h"

namespace simphy {
namespace {

constexpr std::uint32_t kAddr = 0x0B;

// The value is 32 bits wide so that a test can pass one that does not fit a register.
void wr(std::uint32_t mmd, std::uint32_t reg, std::uint32_t v) {
  ZQ_API_MDIO_Write(kAddr, mmd, reg, v);
}
std::uint16_t rd(std::uint32_t mmd, std::uint32_t reg) { return ZQ_API_MDIO_Read(kAddr, mmd, reg); }

class Probe : public BusTest {
 protected:
  Phy& phy = bus.add(kAddr);
};

TEST_F(Probe, ReportsOrderedAccessesChangesAndWaitsOfOnePhy) {
  // Known starting values, so that a write of the same value can be told from a real change.
  phy.poke(0x07, 0x0020, 0x1000);
  phy.poke(0x1E, 0xC424, 0x0012);
  phy.poke(0x1D, 0xC305, 0x0001);
  Phy& other = bus.add(kAddr + 1);
  rd(0x07, 0x0020);  // before the snapshot: not reported
  const ZQ_PortHandle h{2, kAddr}, elsewhere{2, kAddr + 1};
  // The lambda mixes accesses to two PHYs; the results below must contain those of phy alone.
  const Effects e = effectsOf(bus, phy, [&] {
    rd(0x07, 0x0020);
    // Appears among the writes but not among the changes, as the register already held 0x1000.
    wr(0x07, 0x0020, 0x1000);     // written, unchanged
    wr(0x1E, 0xC424, 0xFB00);     // changed
    wr(0x1D, 0xC305, 0x0000);     // changed to 0
    // Its old value is reported as 0, the value of a register without a cell.
    wr(0x03, 0xE400, 0x0001);     // a register never stored before
    ZQ_API_MDIO_Write(kAddr + 1, 0x07, 0x0020, 0x0000);  // another PHY
    ZQ_API_Wait(3, &h);
    ZQ_API_Wait(4, &elsewhere);
    rd(0x01, 0x0002);
  });
  EXPECT_EQ(e.accesses, (std::vector<Access>{{Op::Read, {0x07, 0x0020}, 0x1000},
                                             {Op::Write, {0x07, 0x0020}, 0x1000},
                                             {Op::Write, {0x1E, 0xC424}, 0xFB00},
                                             {Op::Write, {0x1D, 0xC305}, 0x0000},
                                             {Op::Write, {0x03, 0xE400}, 0x0001},
                                             {Op::Read, {0x01, 0x0002}, 0x0000}}));
  EXPECT_EQ(e.readRegs(), (std::vector<Reg>{{0x07, 0x0020}, {0x01, 0x0002}}));
  // Four, not five: the write to the other PHY is left out.
  EXPECT_EQ(e.writes.size(), 4u);
  // Changes are ordered by MMD and register, not by time, so 03.E400 comes first although it was
  // written last.
  EXPECT_EQ(e.changed, (std::vector<Change>{{{0x03, 0xE400}, 0x0000, 0x0001},
                                            {{0x1D, 0xC305}, 0x0001, 0x0000},
                                            {{0x1E, 0xC424}, 0x0012, 0xFB00}}));
  // The wait of 4 was made on the other port and is left out.
  EXPECT_EQ(e.waits, std::vector<std::uint32_t>{3});
  EXPECT_EQ(e.readsOf({0x07, 0x0020}), 1u);
  EXPECT_EQ(e.writesTo({0x07, 0x0020}), 1u);
  EXPECT_EQ(other.peek(0x07, 0x0020), 0x0000);
  EXPECT_EQ(text(e.changed[2]), "1E.C424 0012 -> FB00");
  EXPECT_EQ(text(e.writes[1]), "W 1E.C424 FB00");
}

TEST_F(Probe, PeekingTheRegisterFileHasNoSideEffect) {
  // A queued value and a clear-on-read mask are both consumed by a bus read, so they would betray
  // a snapshot that used read().
  phy.queueReads(0x1E, 0xC831, {0x8000});
  phy.clearOnRead(0x1E, 0xCC00);
  phy.poke(0x1E, 0xCC00, 0x0101);
  const auto file = phy.registerFile();
  EXPECT_EQ(phy.queuedReads(0x1E, 0xC831), 1u);
  EXPECT_EQ(phy.peek(0x1E, 0xCC00), 0x0101);
  EXPECT_FALSE(phy.touched(0x1E, 0xCC00));
  // Ordered by MMD and register; the mailbox's registers have cells too.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> mine;
  for (const auto& s : file)
    if (s.mmd == 0x1E && (s.reg == 0xC831 || s.reg == 0xCC00)) mine.push_back({s.reg, s.value});
  // C831 shows its stored 0, not the queued 0x8000.
  EXPECT_EQ(mine, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{0xC831, 0},
                                                                         {0xCC00, 0x0101}}));
  EXPECT_TRUE(std::is_sorted(file.begin(), file.end(), [](const auto& a, const auto& b) {
    return std::pair{a.mmd, a.reg} < std::pair{b.mmd, b.reg};
  }));
}

// A row that passes as it stands; the tests below alter one copy each. The preset 0x00A0 with bit
// 0x1000 added gives the expected 0x10A0, and the call returns 0 just for kind 2, so the result
// also depends on the port handle.
EffectsCase twoWrites() {
  return {
      .what = "two writes",
      .kind = 2,
      .preset = {{{0x07, 0x0020}, 0x00A0}},
      .call = [](const ZQ_PortHandle* h) {
        wr(0x07, 0x0020, rd(0x07, 0x0020) | 0x1000);
        wr(0x07, 0xC400, 0x8000);
        return h->kind == 2 ? 0 : 100;
      },
      .writes = {{Op::Write, {0x07, 0x0020}, 0x10A0}, {Op::Write, {0x07, 0xC400}, 0x8000}},
      .changed = std::vector<Reg>{{0x07, 0x0020}, {0x07, 0xC400}},
  };
}

TEST(EffectsCase, ARowPassesWhenEverythingMatches) {
  Bus outer;  // the row binds a bus of its own and gives this one back
  // Shows that the check callback ran; if it were skipped, its expectations would pass unnoticed.
  bool checked = false;
  EffectsCase c = twoWrites();
  c.check = [&](const Effects& e, Phy& phy) {
    EXPECT_EQ(e.readRegs(), (std::vector<Reg>{{0x07, 0x0020}}));
    EXPECT_EQ(phy.peek(0x07, 0x0020), 0x10A0);
    checked = true;
  };
  runCase(c, kAddr);
  EXPECT_TRUE(checked);
  // With other writes allowed, the list may leave out 07.0020, while the changed list still has to
  // name both registers.
  c.others = OtherWrites::Allowed;
  c.writes = {{Op::Write, {0x07, 0xC400}, 0x8000}};
  runCase(c, kAddr);
  // No call of either row reached the outer bus.
  EXPECT_EQ(outer.recorder().calls().size(), 0u);
}

// EXPECT_NONFATAL_FAILURE wants exactly one failure containing the given text, so each row breaks
// one thing and keeps the rest matching.
TEST(EffectsCase, ARowFailsOnEachKindOfMismatch) {
  EffectsCase wrongResult = twoWrites();
  // Makes the call return 100 while its writes stay the same.
  wrongResult.kind = 3;
  EXPECT_NONFATAL_FAILURE(runCase(wrongResult, kAddr), "c.result");

  EffectsCase otherWrite = twoWrites();
  // The write to 07.C400 still happens but is no longer listed. The changed list still names it,
  // so the write list is the one mismatch.
  otherWrite.writes.pop_back();
  EXPECT_NONFATAL_FAILURE(runCase(otherWrite, kAddr), "e.writes");

  EffectsCase outOfOrder = twoWrites();
  // Unlisted writes are allowed here so that the order alone is at fault.
  outOfOrder.others = OtherWrites::Allowed;
  std::swap(outOfOrder.writes[0], outOfOrder.writes[1]);
  EXPECT_NONFATAL_FAILURE(runCase(outOfOrder, kAddr), "not in order among");

  EffectsCase unexpectedChange = twoWrites();
  // Leaves out 07.0020, which does change from 0x00A0 to 0x10A0.
  unexpectedChange.changed = std::vector<Reg>{{0x07, 0xC400}};
  EXPECT_NONFATAL_FAILURE(runCase(unexpectedChange, kAddr), "changedRegs");

  EffectsCase wideWrite = twoWrites();
  wideWrite.call = [](const ZQ_PortHandle*) {
    wr(0x07, 0x0020, 0xFFFF10A0);
    wr(0x07, 0xC400, 0x8000);
    return 0;
  };
  // The row lists the same wide value, so the write list matches, and the low 16 bits are the
  // usual 0x10A0. The width check is left as the single failure.
  wideWrite.writes[0].value = 0xFFFF10A0;
  EXPECT_NONFATAL_FAILURE(runCase(wideWrite, kAddr), "wider than 16 bits");
}

}  // namespace
}  // namespace simphy

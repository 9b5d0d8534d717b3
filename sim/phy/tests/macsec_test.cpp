// The MACsec table blocks and counter clears, driven register by register
// through the hooks, and through the PIF engine's device 0x1E.
#include <vector>

#include "merrowxcvr.h"
#include "simphy/macsec.h"
#include "simphy/pif.h"
#include "simphy/testing.h"

namespace simphy {
namespace {

constexpr std::uint32_t kAddr = 0x0C;
using Block = MacsecTables::Block;

// Register addresses on device 0x1E for one block. Word k of an entry sits at firstData + k, for k
// below words.
struct BlockRegs {
  Block block;
  std::uint16_t control, strobe, firstData, words;
};
constexpr BlockRegs kIngress{Block::Ingress, 0x8080, 0x8081, 0x80A0, 24};
constexpr BlockRegs kEgress{Block::Egress, 0x5080, 0x5081, 0x50A0, 28};

class Macsec : public BusTest {
 protected:
  Phy& phy = bus.add(kAddr);
  // Declared after phy because its initializer uses that reference, and members are built in
  // declaration order.
  MacsecTables tables{phy};

  void wr(std::uint32_t reg, std::uint32_t v) { ZQ_API_MDIO_Write(kAddr, 0x1E, reg, v); }
  std::uint16_t rd(std::uint32_t reg) { return ZQ_API_MDIO_Read(kAddr, 0x1E, reg); }
  // Reads the data window over the bus, so it shows what the last load left in the registers, not
  // the table itself.
  std::vector<std::uint16_t> readWords(const BlockRegs& b) {
    std::vector<std::uint16_t> w;
    for (unsigned k = 0; k < b.words; ++k) w.push_back(rd(b.firstData + k));
    return w;
  }
};

TEST_F(Macsec, StrobesStoreAndLoadWholeEntries) {
  for (const BlockRegs& b : {kIngress, kEgress}) {
    std::vector<std::uint16_t> words;
    for (unsigned k = 0; k < b.words; ++k) {
      // The factor runs from 1 to 15, so the largest word is 0xFF00 + 14 = 0xFF0E and nothing
      // overflows 16 bits. No word is 0 or 0xFFFF, the values the later steps use.
      words.push_back(static_cast<std::uint16_t>(0x1100 * (k % 15 + 1) + k));
      wr(b.firstData + k, words.back());
    }
    wr(b.control, 0x102F);  // table 1, entry 47
    // The strobe acts on the entry the control register names at that moment, so control has to be
    // written first. Bit 15 stores, bit 14 loads.
    wr(b.strobe, 0x8000);
    EXPECT_EQ(tables.entry(b.block, 1, 47), words);
    // Overwriting the window proves that the later loads really fill it, and that the stored entry
    // is a copy.
    for (unsigned k = 0; k < b.words; ++k) wr(b.firstData + k, 0xFFFF);
    // An entry never stored loads as zeros; the stored one comes back.
    wr(b.control, 0x102E);
    wr(b.strobe, 0x4000);
    EXPECT_EQ(readWords(b), std::vector<std::uint16_t>(b.words, 0));
    wr(b.control, 0x102F);
    wr(b.strobe, 0x4000);
    EXPECT_EQ(readWords(b), words);
  }
  // Each of the two blocks made one store and two loads.
  EXPECT_EQ(tables.stores(), 2u);
  EXPECT_EQ(tables.loads(), 4u);
  // The two blocks keep separate tables.
  EXPECT_NE(tables.entry(Block::Ingress, 1, 47), tables.entry(Block::Egress, 1, 47));
}

TEST_F(Macsec, EveryTableHasItsOwnEntries) {
  struct Case {
    Block block;
    unsigned table, entry;
    bool present;
  };
  // Entries count from 0, so a last entry of 23 means 24 entries. Ingress table 6 has a hole: 383
  // and 385 exist, 384 does not.
  const Case cases[] = {
      {Block::Ingress, 0, 23, true},   {Block::Ingress, 0, 24, false},
      {Block::Ingress, 1, 47, true},   {Block::Ingress, 2, 32, false},
      {Block::Ingress, 3, 63, true},   {Block::Ingress, 4, 48, false},
      {Block::Ingress, 5, 23, true},   {Block::Ingress, 6, 383, true},
      {Block::Ingress, 6, 384, false}, {Block::Ingress, 6, 385, true},
      {Block::Ingress, 6, 400, true},  {Block::Ingress, 6, 401, false},
      {Block::Ingress, 7, 0, false},   {Block::Egress, 0, 23, true},
      {Block::Egress, 1, 48, false},   {Block::Egress, 2, 127, true},
      {Block::Egress, 2, 128, false},  {Block::Egress, 3, 261, true},
      {Block::Egress, 3, 262, false},  {Block::Egress, 4, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MacsecTables::hasEntry(c.block, c.table, c.entry), c.present)
        << static_cast<int>(c.block) << " " << c.table << " " << c.entry;
}

// Each rule broken once is recorded, and the entry is left alone.
TEST_F(Macsec, RefusedStrobesAreRecorded) {
  struct Case {
    const char* what;
    BlockRegs b;
    std::uint16_t control, strobe;
  };
  // The top hex digit of control is the table and bits 8:0 the entry: 0x6180 is table 6, entry
  // 0x180 = 384, and 0x3106 is table 3, entry 262.
  const Case cases[] = {
      {"strobe value", kIngress, 0x0001, 0x0001},
      {"both strobe bits", kEgress, 0x0001, 0xC000},
      {"control bits 11:9", kIngress, 0x0201, 0x8000},
      {"control bits 11:9 on a load", kEgress, 0x0801, 0x4000},
      {"ingress counter entry 384", kIngress, 0x6180, 0x4000},
      {"egress counter entry 262", kEgress, 0x3106, 0x4000},
      {"ingress SA key entry 32", kIngress, 0x2020, 0x8000},
      {"no table 7 in the ingress block", kIngress, 0x7000, 0x8000},
  };
  for (const Case& c : cases) {
    // A marker in the window: a load that ran by mistake would replace it.
    wr(c.b.firstData, 0xABCD);
    wr(c.b.control, c.control);
    wr(c.b.strobe, c.strobe);
    EXPECT_EQ(bus.violations().list().size(), 1u) << c.what;
    EXPECT_EQ(tables.stores() + tables.loads(), 0u) << c.what;
    EXPECT_EQ(phy.peek(0x1E, c.b.firstData), 0xABCD) << c.what;
    // Cleared on each pass so that the next case again expects exactly one.
    bus.violations().clear();
  }
  // Control 0x0001 in the first case pointed at this entry, which must still be all zeros.
  EXPECT_EQ(tables.entry(Block::Ingress, 0, 1), std::vector<std::uint16_t>(24, 0));
}

TEST_F(Macsec, ClearBitRisingEdgeZeroesItsDirectionsCounters) {
  tables.setCounter(Block::Ingress, 400, 0x0123456789ABCDEFull);
  tables.setCounter(Block::Ingress, 0, 5);
  tables.setCounter(Block::Egress, 261, 0xFFFFFFFF00000001ull);
  // The 64-bit count is split into four words, lowest first, so word 0 is 0x0001 and word 3 is
  // 0xFFFF.
  EXPECT_EQ(tables.entry(Block::Egress, 3, 261)[0], 0x0001);
  EXPECT_EQ(tables.entry(Block::Egress, 3, 261)[3], 0xFFFF);
  const std::vector<std::uint16_t> sa{1, 2, 3};
  // An entry outside the counter table, to show that the clear leaves other tables alone.
  tables.setEntry(Block::Egress, 2, 32, sa);

  // A write that keeps the bit set is no edge.
  phy.poke(0x1E, 0x5002, 0x0800);
  wr(0x5002, 0x0801);
  EXPECT_EQ(tables.counter(Block::Egress, 261), 0xFFFFFFFF00000001ull);
  // Bit 11 has to drop first, so that the next write takes it from 0 to 1.
  wr(0x5002, 0x0001);
  wr(0x5002, 0x0801);
  EXPECT_EQ(tables.counter(Block::Egress, 261), 0u);
  // The clear bit stays set after it has acted.
  EXPECT_EQ(phy.peek(0x1E, 0x5002), 0x0801);
  EXPECT_EQ(tables.entry(Block::Egress, 2, 32)[2], 3);
  EXPECT_EQ(tables.counter(Block::Ingress, 400), 0x0123456789ABCDEFull);

  // The ingress clear is bit 8 of 1E.800E; bit 11 there is nothing.
  wr(0x800E, 0x0800);
  EXPECT_EQ(tables.counter(Block::Ingress, 0), 5u);
  wr(0x800E, 0x0100);
  EXPECT_EQ(tables.counter(Block::Ingress, 0), 0u);
  EXPECT_EQ(tables.counter(Block::Ingress, 400), 0u);

  // A load shows the count in data words 0-3, low word first.
  tables.setCounter(Block::Ingress, 385, 0x0004000300020001ull);
  // 0x6181 is table 6, entry 0x181 = 385, the first one past the hole.
  wr(0x8080, 0x6181);
  wr(0x8081, 0x4000);
  EXPECT_EQ(rd(0x80A0), 1);
  EXPECT_EQ(rd(0x80A3), 4);
}

// Through the PIF engine, device 0x1E pair commands reach the same block.
TEST_F(Macsec, MailboxPairCommandsReachTheBlock) {
  PifEngine pif{phy};
  // Runs two register writes as one command. The status in 1E.C47F is zeroed first so that a 1
  // left by an earlier command cannot end the wait early, and the command word goes last, once
  // both pairs are in place.
  auto pairWrite = [&](std::uint16_t r1, std::uint16_t v1, std::uint16_t r2, std::uint16_t v2) {
    wr(0xC47F, 0);
    wr(0xC47C, r1);
    wr(0xC47D, v1);
    ZQ_API_MDIO_Write(kAddr, 0x04, 0xE41D, r2);
    ZQ_API_MDIO_Write(kAddr, 0x04, 0xE41E, v2);
    ZQ_API_MDIO_Write(kAddr, 0x04, 0xE41F, 0x1E);
    wr(0xC47E, 0x121E);
    while ((rd(0xC47F) & 0xF) != 1) {
    }
  };
  pairWrite(0x50A0, 0x1234, 0x50A1, 0x5678);
  // Control travels as the first pair and the strobe as the second, since the store needs the
  // entry chosen already. 0x2021 is table 2, entry 33.
  pairWrite(0x5080, 0x2021, 0x5081, 0x8000);
  const std::vector<std::uint16_t> e = tables.entry(Block::Egress, 2, 33);
  EXPECT_EQ(e[0], 0x1234);
  EXPECT_EQ(e[1], 0x5678);
  EXPECT_EQ(tables.stores(), 1u);
}

}  // namespace
}  // namespace simphy

// The MACsec tables on the simulated PHY: entry writes and reads on
// the block registers, directly and through the PIF mailbox.
#include <array>
#include <random>
#include <vector>

#include "pif_case.h"
#include "simphy/macsec.h"

namespace merrowtest {
namespace {

// The control register names the target as table number in the top digit and entry below it, so
// 0x201F is table 2, entry 31. Writing 0x8000 to the strobe then stores the data words in that
// entry, and 0x4000 loads the entry into them.
constexpr Reg kControl{0x1E, 0x8080}, kStrobe{0x1E, 0x8081};
constexpr Reg dataWord(unsigned k) { return {0x1E, static_cast<std::uint16_t>(0x80A0 + k)}; }

// Data words 0-23 of the ingress block as the PHY holds them.
std::vector<std::uint16_t> blockWords(simphy::Phy& phy) {
  // These are the data registers, not a stored entry; tables.entry() gives the stored one. The
  // registers keep what the last Set or Get left there, so call this before anything else moves
  // words through the block.
  std::vector<std::uint16_t> w;
  for (unsigned k = 0; k < 24; ++k) w.push_back(phy.peek(0x1E, 0x80A0 + k));
  return w;
}

using Block = simphy::MacsecTables::Block;

class Macsec : public PifCase {
 protected:
  simphy::MacsecTables tables{phy};
  // Each member fits its field, so the packed words can be read off: 32 bits in words 0-1, three
  // 16-bit members in words 2-4, then 4 bits and 1 bit sharing word 5.
  ZQ_CTLFRecord ctlf{{0x11223344, 0x5566, 0x7788, 0x99AA, 0xB, 1}};
};

TEST_F(Macsec, PreFilterSetWritesEveryWordThenStrobes) {
  const ZQ_PortHandle h = port(ZQ_ULMA);
  EXPECT_EQ(ZQ_API_SetIngressPreCTLFRecord(&h, &ctlf, 23), ZQ_SUCCESS);
  std::vector<Access> expect;
  // The last word joins two members: 0xB in bits 3:0 and 1 in bit 4 give 0x001B.
  const std::uint16_t words[] = {0x3344, 0x1122, 0x5566, 0x7788, 0x99AA, 0x001B};
  // The record needs six words, but all 24 are written, with zeros from word 6 on, so nothing from
  // an earlier entry is stored with it. Control and strobe must come last, because the strobe acts
  // on the words already in place.
  for (unsigned k = 0; k < 24; ++k) expect.push_back({Op::Write, dataWord(k), k < 6 ? words[k] : 0u});
  expect.push_back({Op::Write, kControl, 0x0017});
  expect.push_back({Op::Write, kStrobe, 0x8000});
  EXPECT_EQ(accesses(), expect);

  rec().clear();
  // Index 23 is the last of this table. The bound is checked before any register is touched, so
  // neither the Set nor the Get with index 24 makes a hook call.
  EXPECT_EQ(ZQ_API_SetIngressPreCTLFRecord(&h, &ctlf, 24), ZQ_MACSEC_BAD_INDEX);
  ZQ_CTLFRecord out{};
  EXPECT_EQ(ZQ_API_GetIngressPostCTLFRecord(&h, &out, 24), ZQ_MACSEC_BAD_INDEX);
  EXPECT_TRUE(rec().calls().empty());

  // A member wider than its field loses its high bits: 2 in the 1-bit field.
  ctlf.field[5] = 2;
  rec().clear();
  EXPECT_EQ(ZQ_API_SetIngressPostCTLFRecord(&h, &ctlf, 0), ZQ_SUCCESS);
  EXPECT_EQ(peek(dataWord(5)), 0x000B);
  // The post-filter takes the same record as the pre-filter but lies in table 5, here at entry 0.
  EXPECT_EQ(peek(kControl), 0x5000);
}

TEST_F(Macsec, MailboxPairsLeaveTheSameWordsAsDirectAccess) {
  ZQ_IngressSAKeyRecord key{{0x01234567, 0x89ABCDEF, 0xDEADBEEF, 0x0BADF00D, 0xCAFEBABE,
                             0x13579BDF, 0x2468ACE0, 0xFEDCBA98, 3}};
  const ZQ_PortHandle direct = port(ZQ_DOVA), viaMailbox = port(ZQ_KESH);
  EXPECT_EQ(ZQ_API_SetIngressSAKeyRecord(&direct, &key, 31), ZQ_SUCCESS);
  const std::vector<std::uint16_t> first = blockWords(phy);
  const std::vector<std::uint16_t> stored = tables.entry(Block::Ingress, 2, 31);
  EXPECT_EQ(stored, first);
  const std::uint16_t control = peek(kControl);
  // Both the data registers and the stored entry are filled with ones, so the mailbox Set has to
  // write each word itself, zeros included. Without this, the leftovers of the direct Set would
  // satisfy the comparisons below.
  for (unsigned k = 0; k < 24; ++k) poke(dataWord(k), 0xFFFF);
  tables.setEntry(Block::Ingress, 2, 31, std::vector<std::uint16_t>(24, 0xFFFF));
  EXPECT_EQ(ZQ_API_SetIngressSAKeyRecord(&viaMailbox, &key, 31), ZQ_SUCCESS);
  EXPECT_EQ(blockWords(phy), first);
  EXPECT_EQ(tables.entry(Block::Ingress, 2, 31), stored);
  // Members are packed low half first: 0x01234567 puts 0x4567 in word 0, and the high half of the
  // eighth member ends in word 15. The ninth member, 3, is alone in word 16.
  EXPECT_EQ(first[0], 0x4567);
  EXPECT_EQ(first[15], 0xFEDC);
  EXPECT_EQ(first[16], 0x0003);
  EXPECT_EQ(first[17], 0x0000);
  EXPECT_EQ(control, 0x201F);
  EXPECT_EQ(peek(kControl), 0x201F);
  EXPECT_EQ(peek(kStrobe), 0x8000);
  // 24 data words make 12 pairs, and control with strobe makes the 13th. That last pair works
  // because the two registers are adjacent and control is the lower one.
  EXPECT_EQ(pif.commands().size(), 13u);
  for (const PifCommand& c : pif.commands()) {
    EXPECT_TRUE(c.write && c.pair && c.device == 0x1E && c.device2 == 0x1E);
    EXPECT_EQ(c.reg2, c.reg + 1);
  }

  // Read back through the mailbox: the key as the PHY holds it.
  ZQ_IngressSAKeyRecord back;
  // Starting from all ones shows that the Get replaces whole members: bits left over above the
  // 2-bit last member would make it differ from 3.
  std::fill(std::begin(back.field), std::end(back.field), 0xFFFFFFFFu);
  EXPECT_EQ(ZQ_API_GetIngressSAKeyRecord(&viaMailbox, &back, 31), ZQ_SUCCESS);
  EXPECT_TRUE(std::equal(std::begin(back.field), std::end(back.field), std::begin(key.field)));
}

TEST_F(Macsec, OddClassificationIndexReadsTheEntryBelowFirst) {
  const ZQ_PortHandle h = port(ZQ_PIRN);
  ZQ_IngressPreClassRecord pre;
  EXPECT_EQ(ZQ_API_GetIngressPreClassRecord(&h, &pre, 5), ZQ_SUCCESS);
  std::vector<Access> expect;
  // Index 5 loads entry 4 and then entry 5, each with its own control write, load strobe and
  // reads. The record is 312 bits long, so 20 words cover it and the other four are not read.
  for (std::uint16_t control : {0x1004, 0x1005}) {
    expect.push_back({Op::Write, kControl, control});
    expect.push_back({Op::Write, kStrobe, 0x4000});
    for (unsigned k = 0; k < 20; ++k) expect.push_back({Op::Read, dataWord(k), 0});
  }
  EXPECT_EQ(accesses(), expect);

  struct Case {
    const char* what;
    std::function<ZQ_ReturnCode(const ZQ_PortHandle*)> get;
    std::size_t strobes;
  };
  // On direct access the extra load depends on the table and on an odd index: filter and class
  // records take two strobes at 1, 3 or 7 and one at 4, while SC, SA and key records take one even
  // at odd indexes.
  const Case cases[] = {
      {"pre-class 4", [](auto* p) { ZQ_IngressPreClassRecord r; return ZQ_API_GetIngressPreClassRecord(p, &r, 4); }, 1},
      {"post-class 7", [](auto* p) { ZQ_IngressPostClassRecord r; return ZQ_API_GetIngressPostClassRecord(p, &r, 7); }, 2},
      {"pre-filter 3", [](auto* p) { ZQ_CTLFRecord r; return ZQ_API_GetIngressPreCTLFRecord(p, &r, 3); }, 2},
      {"post-filter 1", [](auto* p) { ZQ_CTLFRecord r; return ZQ_API_GetIngressPostCTLFRecord(p, &r, 1); }, 2},
      {"SC 3", [](auto* p) { ZQ_IngressSCRecord r; return ZQ_API_GetIngressSCRecord(p, &r, 3); }, 1},
      {"SA 3", [](auto* p) { ZQ_IngressSARecord r; return ZQ_API_GetIngressSARecord(p, &r, 3); }, 1},
      {"key 1", [](auto* p) { ZQ_IngressSAKeyRecord r; return ZQ_API_GetIngressSAKeyRecord(p, &r, 1); }, 1},
  };
  for (const Case& c : cases) {
    rec().clear();
    EXPECT_EQ(c.get(&h), ZQ_SUCCESS) << c.what;
    EXPECT_EQ(writesTo(kStrobe), c.strobes) << c.what;
    // Through the mailbox the entry is read once, whatever the index.
    const ZQ_PortHandle kesh = port(ZQ_KESH);
    pif.clearLog();
    rec().clear();
    EXPECT_EQ(c.get(&kesh), ZQ_SUCCESS) << c.what;
    std::size_t strobes = 0;
    // In a mailbox Get the data words arrive by read commands, so the only write is the control
    // and strobe pair. Counting writes therefore counts entry loads.
    for (const PifCommand& cmd : pif.commands()) strobes += cmd.write;
    EXPECT_EQ(strobes, 1u) << c.what;
  }
}

TEST_F(Macsec, SecureAssociationsLieAboveTheChannels) {
  const ZQ_PortHandle h = port(ZQ_ULMA);
  ZQ_IngressSARecord sa{};
  EXPECT_EQ(ZQ_API_SetIngressSARecord(&h, &sa, 3), ZQ_SUCCESS);
  // Associations share table 3 with the channels and start at entry 32, so index 3 becomes entry
  // 35, which is 0x23. Channel 31 below is entry 0x1F, the last one before them.
  EXPECT_EQ(peek(kControl), 0x3023);
  EXPECT_EQ(ZQ_API_SetIngressSARecord(&h, &sa, 32), ZQ_MACSEC_BAD_INDEX);
  ZQ_IngressSCRecord sc{};
  EXPECT_EQ(ZQ_API_SetIngressSCRecord(&h, &sc, 31), ZQ_SUCCESS);
  EXPECT_EQ(peek(kControl), 0x301F);
  ZQ_IngressPostClassRecord post{};
  EXPECT_EQ(ZQ_API_SetIngressPostClassRecord(&h, &post, 47), ZQ_SUCCESS);
  EXPECT_EQ(peek(kControl), 0x402F);
  EXPECT_EQ(ZQ_API_SetIngressPostClassRecord(&h, &post, 48), ZQ_MACSEC_BAD_INDEX);
}

// Every record with all members set fills its entry from bit 0 without gaps;
// random members come back cut to their widths and survive a second trip.
template <typename Record, ZQ_ReturnCode (*Set)(const ZQ_PortHandle*, const Record*, std::uint16_t),
          ZQ_ReturnCode (*Get)(const ZQ_PortHandle*, Record*, std::uint16_t)>
void roundTrip(simphy::Phy& phy, unsigned bits, const char* what) {
  // This is a free function without the fixture's helpers, so it builds its own handle. A failed
  // ASSERT here returns from this function only; the caller goes on to the next record type.
  const ZQ_PortHandle h{ZQ_ULMA, 0x05};
  Record all;
  std::fill(std::begin(all.field), std::end(all.field), 0xFFFFFFFFu);
  ASSERT_EQ(Set(&h, &all, 0), ZQ_SUCCESS) << what;
  const std::vector<std::uint16_t> w = blockWords(phy);
  // Bit n of the entry is bit n % 16 of word n / 16. For the 85-bit filter record, word 5 must be
  // 0x001F: bits 80-84 are set and everything from bit 85 up is 0.
  for (unsigned n = 0; n < 24 * 16; ++n)
    EXPECT_EQ((w[n / 16] >> (n % 16)) & 1u, n < bits ? 1u : 0u) << what << " bit " << n;

  // The fixed seed gives the same records on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 20; ++i) {
    Record r, back, again;
    for (auto& m : r.field) m = rng();
    ASSERT_EQ(Set(&h, &r, 0), ZQ_SUCCESS);
    ASSERT_EQ(Get(&h, &back, 0), ZQ_SUCCESS);
    // The words are kept before the second Set overwrites the registers. Setting the already cut
    // record must give the same words again, as cutting to width loses nothing the second time.
    const std::vector<std::uint16_t> words = blockWords(phy);
    ASSERT_EQ(Set(&h, &back, 0), ZQ_SUCCESS);
    EXPECT_EQ(blockWords(phy), words) << what;
    ASSERT_EQ(Get(&h, &again, 0), ZQ_SUCCESS);
    for (std::size_t m = 0; m < std::size(r.field); ++m) {
      // A bit in back that r did not have would mean that a member was read from the wrong place.
      // Bits may be missing, since members are cut to their widths.
      EXPECT_EQ(back.field[m] & ~r.field[m], 0u) << what << " member " << m;
      EXPECT_EQ(again.field[m], back.field[m]) << what << " member " << m;
    }
  }
}

TEST_F(Macsec, RecordsFillTheirEntriesAndRoundTrip) {
  // The bit counts are sums of member widths, for example 32 + 3 * 16 + 4 + 1 = 85 for the filter
  // and 8 * 32 + 2 = 258 for the key. A changed layout needs its count changed here.
  roundTrip<ZQ_CTLFRecord, ZQ_API_SetIngressPreCTLFRecord, ZQ_API_GetIngressPreCTLFRecord>(phy, 85, "filter");
  roundTrip<ZQ_IngressPreClassRecord, ZQ_API_SetIngressPreClassRecord, ZQ_API_GetIngressPreClassRecord>(phy, 312, "pre-class");
  roundTrip<ZQ_IngressSCRecord, ZQ_API_SetIngressSCRecord, ZQ_API_GetIngressSCRecord>(phy, 128, "SC");
  roundTrip<ZQ_IngressSARecord, ZQ_API_SetIngressSARecord, ZQ_API_GetIngressSARecord>(phy, 128, "SA");
  roundTrip<ZQ_IngressSAKeyRecord, ZQ_API_SetIngressSAKeyRecord, ZQ_API_GetIngressSAKeyRecord>(phy, 258, "key");
  roundTrip<ZQ_IngressPostClassRecord, ZQ_API_SetIngressPostClassRecord, ZQ_API_GetIngressPostClassRecord>(phy, 128, "post-class");
}

// A failed mailbox command is reported, and ends the entry access there.
TEST_F(Macsec, MailboxFailuresAreReported) {
  const ZQ_PortHandle kesh = port(ZQ_KESH);
  // Command indexes start at 0, so the third data pair fails. Three commands are logged and the
  // strobe is never reached, which leaves the stored entry as it was.
  failWhen([](const PifCommand& c) { return c.index == 2; });
  EXPECT_EQ(ZQ_API_SetIngressPreCTLFRecord(&kesh, &ctlf, 1), ZQ_PIF_ERROR);
  EXPECT_EQ(pif.commands().size(), 3u);
  EXPECT_EQ(writesTo(kStrobe), 0u);

  EXPECT_EQ(tables.stores(), 0u);
  pif.clearLog();
  // The entry is all ones and the record is prefilled with another pattern, so each member shows
  // its origin: ones were read from the PHY, zeros were put there by the Get, and 0xAAAAAAAA would
  // mean it was left alone.
  tables.setEntry(Block::Ingress, 0, 0, std::vector<std::uint16_t>(24, 0xFFFF));
  ZQ_CTLFRecord out;
  std::fill(std::begin(out.field), std::end(out.field), 0xAAAAAAAAu);
  // Command 0 is the load, 1 and 2 fetch words 0-3, and 3 would fetch words 4-5. A stuck command
  // gives the timeout code, unlike the error outcome above.
  failWhen([](const PifCommand& c) { return c.index == 3; }, PifOutcome::stuck());
  EXPECT_EQ(ZQ_API_GetIngressPreCTLFRecord(&kesh, &out, 0), ZQ_PIF_TIMEOUT);
  // Words 0-3 were read, 4 and 5 were not.
  EXPECT_EQ(out.field[0], 0xFFFFFFFFu);
  // Member 3 lies in word 4, and members 4 and 5 share word 5, so all three depend on the pair
  // that failed.
  EXPECT_EQ(out.field[3], 0u);
  EXPECT_EQ(out.field[4], 0u);
  EXPECT_EQ(out.field[5], 0u);

  // TARVO has no mailbox: 235 with no hook call; kinds above 4: 0, nothing.
  for (std::uint32_t kind : {0u, 5u, 9u}) {
    const ZQ_PortHandle h = port(kind);
    rec().clear();
    std::fill(std::begin(out.field), std::end(out.field), 0xAAAAAAAAu);
    // The return code alone does not show that a record was read: kinds 5 and 9 report success,
    // yet the Get only zeroes the record.
    const ZQ_ReturnCode want = kind == 0 ? ZQ_PIF_TIMEOUT : ZQ_SUCCESS;
    EXPECT_EQ(ZQ_API_GetIngressPreCTLFRecord(&h, &out, 1), want) << kind;
    EXPECT_EQ(ZQ_API_SetIngressPreCTLFRecord(&h, &ctlf, 1), want) << kind;
    for (std::uint32_t m : out.field) EXPECT_EQ(m, 0u) << kind;
    EXPECT_EQ(accesses().size(), 0u) << kind;
  }
}

// The egress block has the same register arrangement at 0x50xx, but 28 data words instead of 24.
constexpr Reg egressWord(unsigned k) { return {0x1E, static_cast<std::uint16_t>(0x50A0 + k)}; }
constexpr Reg kEgressControl{0x1E, 0x5080}, kEgressStrobe{0x1E, 0x5081};

TEST_F(Macsec, EgressKeyFillsTwoEntries) {
  const ZQ_PortHandle h = port(ZQ_ULMA);
  const ZQ_EgressSAKeyRecord key{{0x11110001, 0x22220002, 0x33330003, 0x44440004, 0x55550005,
                                  0x66660006, 0x77770007, 0x88880008}};
  EXPECT_EQ(ZQ_API_SetEgressSAKeyRecord(&h, &key, 0), ZQ_SUCCESS);
  std::vector<Access> expect;
  for (unsigned half = 0; half < 2; ++half) {
    for (unsigned k = 0; k < 28; ++k) {
      std::uint32_t v = 0;
      // Each half of the key puts four 32-bit members in words 0-7, low half first. With half 1
      // and k = 3 this picks the high half of field[5], 0x6666. Words 8-27 are written as 0.
      if (k < 8) v = (key.field[half * 4 + k / 2] >> (16 * (k % 2))) & 0xFFFF;
      expect.push_back({Op::Write, egressWord(k), v});
    }
    // Both entries are in table 2: the first half goes to 96 + index (0x60) and the second to 64 +
    // index (0x40), so the higher entry is written first.
    expect.push_back({Op::Write, kEgressControl, half == 0 ? 0x2060u : 0x2040u});
    expect.push_back({Op::Write, kEgressStrobe, 0x8000});
  }
  EXPECT_EQ(accesses(), expect);
  EXPECT_EQ(ZQ_API_SetEgressSAKeyRecord(&h, &key, 32), ZQ_MACSEC_BAD_INDEX);

  // Read back: both entries, first-half entry first.
  rec().clear();
  ZQ_EgressSAKeyRecord back{};
  EXPECT_EQ(ZQ_API_GetEgressSAKeyRecord(&h, &back, 0), ZQ_SUCCESS);
  EXPECT_TRUE(std::equal(std::begin(back.field), std::end(back.field), std::begin(key.field)));
  EXPECT_EQ(writesTo(kEgressControl), 2u);
  EXPECT_EQ(writes().front().value, 0x2060u);

  // A failure in the second entry is reported.
  const ZQ_PortHandle kesh = port(ZQ_KESH);
  // One egress entry takes 14 data pairs and one control and strobe pair, commands 0-14. Index 16
  // is thus the second pair of the second entry, after the first entry has been strobed.
  failWhen([](const PifCommand& c) { return c.index == 16; });
  EXPECT_EQ(ZQ_API_SetEgressSAKeyRecord(&kesh, &key, 0), ZQ_PIF_ERROR);
  EXPECT_EQ(pif.commands().size(), 17u);
}

TEST_F(Macsec, EgressRecordsUseTheEgressBlock) {
  const ZQ_PortHandle h = port(ZQ_DOVA);
  ZQ_EgressClassRecord cls;
  std::fill(std::begin(cls.field), std::end(cls.field), 0xFFFFFFFFu);
  EXPECT_EQ(ZQ_API_SetEgressClassRecord(&h, &cls, 47), ZQ_SUCCESS);
  // 28 data words, control and strobe.
  EXPECT_EQ(writes().size(), 30u);
  // Bits 418:416 and 447:420 stay 0.
  EXPECT_EQ(peek(egressWord(25)), 0xFFFF);
  // Word 26 starts at bit 416, so 0x0008 is bit 419, the only member bit above the gap at 418:416.
  EXPECT_EQ(peek(egressWord(26)), 0x0008);
  EXPECT_EQ(peek(egressWord(27)), 0x0000);
  EXPECT_EQ(peek(kEgressControl), 0x102F);
  EXPECT_EQ(ZQ_API_SetEgressClassRecord(&h, &cls, 48), ZQ_MACSEC_BAD_INDEX);

  ZQ_EgressSCRecord sc;
  std::fill(std::begin(sc.field), std::end(sc.field), 0xFFFFFFFFu);
  rec().clear();
  EXPECT_EQ(ZQ_API_SetEgressSCRecord(&h, &sc, 2), ZQ_SUCCESS);
  EXPECT_EQ(peek(egressWord(5)), 0x003F);
  EXPECT_EQ(peek(egressWord(7)), 0x8000);
  // The class record above left ones in these registers, so zeros here show that a shorter record
  // still overwrites the whole block.
  for (unsigned k = 8; k < 28; ++k) EXPECT_EQ(peek(egressWord(k)), 0) << k;
  EXPECT_EQ(peek(kEgressControl), 0x2002);

  ZQ_EgressSARecord sa;
  std::fill(std::begin(sa.field), std::end(sa.field), 0xFFFFFFFFu);
  EXPECT_EQ(ZQ_API_SetEgressSARecord(&h, &sa, 1), ZQ_SUCCESS);
  // Bits 96 and 97 end the lower members, and bit 127 stands alone at the top of word 7. The
  // control value below is entry 32 + 1, as associations lie above the channels here too.
  EXPECT_EQ(peek(egressWord(6)), 0x0003);
  EXPECT_EQ(peek(egressWord(7)), 0x8000);
  EXPECT_EQ(peek(kEgressControl), 0x2021);
  ZQ_EgressSARecord saBack;
  EXPECT_EQ(ZQ_API_GetEgressSARecord(&h, &saBack, 1), ZQ_SUCCESS);
  // The record was set with all ones, so a 1 coming back shows a member one bit wide.
  EXPECT_EQ(saBack.field[3], 1u);
  EXPECT_EQ(saBack.field[5], 1u);

  // Odd filter and classification indexes read the entry below first.
  rec().clear();
  ZQ_CTLFRecord f;
  EXPECT_EQ(ZQ_API_GetEgressCTLFRecord(&h, &f, 1), ZQ_SUCCESS);
  EXPECT_EQ(writesTo(kEgressStrobe), 2u);
  rec().clear();
  EXPECT_EQ(ZQ_API_GetEgressClassRecord(&h, &cls, 3), ZQ_SUCCESS);
  EXPECT_EQ(writesTo(kEgressStrobe), 2u);
  // Both passes read the block to its last word, even though word 27 holds no member bits of this
  // record.
  EXPECT_EQ(reads(egressWord(27)), 2u);
}

}  // namespace
}  // namespace merrowtest

namespace merrowtest {
namespace {

TEST_F(Macsec, CountersAreReadEntryByEntry) {
  const ZQ_PortHandle h = port(ZQ_ULMA);
  // Entry 12 holds words 0x0001, 0x0000, 0x0002, 0x0000.
  tables.setCounter(Block::Egress, 12, 0x0000000200000001ull);
  ZQ_EgressSCCounters sc;
  EXPECT_EQ(ZQ_API_GetEgressSCCounters(&h, &sc, 1), ZQ_SUCCESS);
  std::vector<std::uint32_t> controls;
  for (const Access& a : writes()) controls.push_back(a.value);
  // Each 64-bit counter is an entry of its own, selected and loaded separately. For index 1 the SC
  // counters are entries 12-15, while the SA counters further down are entries 8-11.
  EXPECT_EQ(controls, (std::vector<std::uint32_t>{0x300C, 0x4000, 0x300D, 0x4000, 0x300E,
                                                  0x4000, 0x300F, 0x4000}));
  // A 64-bit count is split over two members, low half first.
  EXPECT_EQ(sc.counter[0], 1u);
  EXPECT_EQ(sc.counter[1], 2u);

  rec().clear();
  ZQ_IngressCommonCounters common;
  EXPECT_EQ(ZQ_API_GetIngressCommonCounters(&h, &common), ZQ_SUCCESS);
  EXPECT_EQ(writes().front().value, 0x6181u);
  // Each entry costs two writes, control then strobe, so write 30 selects the 16th entry: 385 + 15
  // = 400, or 0x190.
  EXPECT_EQ(writes()[30].value, 0x6190u);
  ZQ_EgressSACounters egressSa;
  rec().clear();
  EXPECT_EQ(ZQ_API_GetEgressSACounters(&h, &egressSa, 1), ZQ_SUCCESS);
  EXPECT_EQ(writes().front().value, 0x3008u);
  EXPECT_EQ(writes()[6].value, 0x300Bu);

  // Ingress SA 31: entries 372-383, each count as the model holds it.
  for (unsigned k = 0; k < 12; ++k)
    tables.setCounter(Block::Ingress, 372 + k, 0x0000000100000000ull * k + 0xFFFFFFF0u + k);
  ZQ_IngressSACounters sa;
  rec().clear();
  EXPECT_EQ(ZQ_API_GetIngressSACounters(&h, &sa, 31), ZQ_SUCCESS);
  // Each ingress association has 12 entries, so index 31 starts at 31 * 12 = 372, or 0x174, and
  // its twelfth entry is 383, selected by write 22.
  EXPECT_EQ(writes().front().value, 0x6174u);
  EXPECT_EQ(writes()[22].value, 0x617Fu);
  for (unsigned k = 0; k < 12; ++k) {
    EXPECT_EQ(sa.counter[2 * k], 0xFFFFFFF0u + k) << k;
    EXPECT_EQ(sa.counter[2 * k + 1], k) << k;
  }
  rec().clear();
  EXPECT_EQ(ZQ_API_GetIngressSACounters(&h, &sa, 32), ZQ_MACSEC_BAD_INDEX);
  EXPECT_TRUE(rec().calls().empty());
  const ZQ_PortHandle tarvo = port(ZQ_TARVO);
  EXPECT_EQ(ZQ_API_GetIngressSACounters(&tarvo, &sa, 31), ZQ_PIF_TIMEOUT);
}

TEST_F(Macsec, ClearPulsesTheClearBit) {
  const ZQ_PortHandle h = port(ZQ_ULMA);
  // The egress clear bit is 0x0800, and it starts out set here. The expected writes first lower
  // it, then raise it, then lower it again, keeping bit 0. The neighbouring register is written
  // back each time with the value it held, 0x1234.
  poke({0x1E, 0x5002}, 0x0801);
  poke({0x1E, 0x5003}, 0x1234);
  tables.setCounter(Block::Egress, 0, 5);
  tables.setCounter(Block::Egress, 261, ~0ull);
  tables.setCounter(Block::Ingress, 400, 77);
  EXPECT_EQ(ZQ_API_ClearEgressCounters(&h), ZQ_SUCCESS);
  std::vector<std::uint32_t> values;
  for (const Access& a : writes()) values.push_back(a.value);
  EXPECT_EQ(values, (std::vector<std::uint32_t>{0x0001, 0x1234, 0x0801, 0x1234, 0x0001, 0x1234}));
  EXPECT_EQ(tables.counter(Block::Egress, 0), 0u);
  EXPECT_EQ(tables.counter(Block::Egress, 261), 0u);
  // Clearing one block must leave the counters of the other alone.
  EXPECT_EQ(tables.counter(Block::Ingress, 400), 77u);

  // On KESH one pair read and three pair writes; the ingress counters go.
  const ZQ_PortHandle kesh = port(ZQ_KESH), tarvo = port(ZQ_TARVO), other = port(6);
  poke({0x1E, 0x800E}, 0x0011);
  EXPECT_EQ(ZQ_API_ClearIngressCounters(&kesh), ZQ_SUCCESS);
  ASSERT_EQ(pif.commands().size(), 4u);
  EXPECT_FALSE(pif.commands()[0].write);
  // Command 0 is the read and command 1 writes the bit low, so command 2 is the write that raises
  // it: 0x0011 with the ingress clear bit 0x0100 gives 0x0111.
  EXPECT_EQ(pif.commands()[2].value, 0x0111);
  EXPECT_EQ(tables.counter(Block::Ingress, 400), 0u);
  // A failing second write ends the clear with its code, the bit left set.
  pif.clearLog();
  failWhen([](const PifCommand& c) { return c.index == 2; });
  EXPECT_EQ(ZQ_API_ClearIngressCounters(&kesh), ZQ_PIF_ERROR);
  EXPECT_EQ(pif.commands().size(), 3u);
  // The failure rule is dropped here, so that it cannot affect the calls that follow.
  pif.decide({});
  rec().clear();
  EXPECT_EQ(ZQ_API_ClearIngressCounters(&tarvo), ZQ_PIF_TIMEOUT);
  EXPECT_EQ(ZQ_API_ClearIngressCounters(&other), ZQ_SUCCESS);
  EXPECT_TRUE(accesses().empty());
}

}  // namespace
}  // namespace merrowtest

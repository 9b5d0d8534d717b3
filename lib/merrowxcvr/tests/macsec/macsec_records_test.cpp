// Every MACsec record against the transcription of its entry layout: the
// transcription itself, then random records set through one kind and read
// back through the other, with the simulated PHY's stored entries compared
// with the test's own packing.
#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "macsec_transcription.h"
#include "pif_case.h"
#include "simphy/macsec.h"

namespace merrowtest {
namespace {

using Block = simphy::MacsecTables::Block;
using SetFn = std::function<ZQ_ReturnCode(const ZQ_PortHandle*, const std::uint32_t*, std::uint16_t)>;
using GetFn = std::function<ZQ_ReturnCode(const ZQ_PortHandle*, std::uint32_t*, std::uint16_t)>;

struct RecordCase {
  const char* name;    // in macsec_layouts.txt
  const char* table;   // for messages
  Block block;
  unsigned tableNumber;
  unsigned entryBase;  // entry = index + entryBase (the second entry of a key: index + 64)
  std::uint16_t lastIndex;
  std::size_t members;
  SetFn set;
  GetFn get;
};

template <typename Record, auto Set, auto Get>
RecordCase record(const char* name, const char* table, Block b, unsigned number, unsigned base,
                  std::uint16_t last) {
  constexpr std::size_t n = std::size(Record{}.field);
  return {name, table, b, number, base, last, n,
          [](const ZQ_PortHandle* p, const std::uint32_t* m, std::uint16_t i) {
            Record r;
            std::copy_n(m, n, r.field);
            return Set(p, &r, i);
          },
          [](const ZQ_PortHandle* p, std::uint32_t* m, std::uint16_t i) {
            Record r;
            std::fill_n(r.field, n, 0xA5A5A5A5u);
            const ZQ_ReturnCode rc = Get(p, &r, i);
            std::copy_n(r.field, n, m);
            return rc;
          }};
}

const std::vector<RecordCase>& recordCases() {
  static const std::vector<RecordCase> cases = {
      record<ZQ_CTLFRecord, ZQ_API_SetIngressPreCTLFRecord, ZQ_API_GetIngressPreCTLFRecord>(
          "CTLF", "ingress pre-filter", Block::Ingress, 0, 0, 23),
      record<ZQ_IngressPreClassRecord, ZQ_API_SetIngressPreClassRecord,
             ZQ_API_GetIngressPreClassRecord>("IngressPreClass", "ingress pre-class",
                                              Block::Ingress, 1, 0, 47),
      record<ZQ_IngressSAKeyRecord, ZQ_API_SetIngressSAKeyRecord, ZQ_API_GetIngressSAKeyRecord>(
          "IngressSAKey", "ingress key", Block::Ingress, 2, 0, 31),
      record<ZQ_IngressSCRecord, ZQ_API_SetIngressSCRecord, ZQ_API_GetIngressSCRecord>(
          "IngressSC", "ingress SC", Block::Ingress, 3, 0, 31),
      record<ZQ_IngressSARecord, ZQ_API_SetIngressSARecord, ZQ_API_GetIngressSARecord>(
          "IngressSA", "ingress SA", Block::Ingress, 3, 32, 31),
      record<ZQ_IngressPostClassRecord, ZQ_API_SetIngressPostClassRecord,
             ZQ_API_GetIngressPostClassRecord>("IngressPostClass", "ingress post-class",
                                               Block::Ingress, 4, 0, 47),
      record<ZQ_CTLFRecord, ZQ_API_SetIngressPostCTLFRecord, ZQ_API_GetIngressPostCTLFRecord>(
          "CTLF", "ingress post-filter", Block::Ingress, 5, 0, 23),
      record<ZQ_CTLFRecord, ZQ_API_SetEgressCTLFRecord, ZQ_API_GetEgressCTLFRecord>(
          "CTLF", "egress filter", Block::Egress, 0, 0, 23),
      record<ZQ_EgressClassRecord, ZQ_API_SetEgressClassRecord, ZQ_API_GetEgressClassRecord>(
          "EgressClass", "egress class", Block::Egress, 1, 0, 47),
      record<ZQ_EgressSCRecord, ZQ_API_SetEgressSCRecord, ZQ_API_GetEgressSCRecord>(
          "EgressSC", "egress SC", Block::Egress, 2, 0, 31),
      record<ZQ_EgressSARecord, ZQ_API_SetEgressSARecord, ZQ_API_GetEgressSARecord>(
          "EgressSA", "egress SA", Block::Egress, 2, 32, 31),
      record<ZQ_EgressSAKeyRecord, ZQ_API_SetEgressSAKeyRecord, ZQ_API_GetEgressSAKeyRecord>(
          "EgressSAKey", "egress key", Block::Egress, 2, 96, 31),
  };
  return cases;
}

class MacsecRecords : public PifCase {
 protected:
  simphy::MacsecTables tables{phy};
  const std::map<std::string, RecordLayout> layouts = readMacsecLayouts();
};

// The transcription: widths agree with the bits, members do not overlap, the
// records without always-zero bits fill their entries from bit 0, the others
// leave exactly those bits; every record the library has is there.
TEST_F(MacsecRecords, TranscriptionCoversEachEntryAsTheTablesSay) {
  ASSERT_EQ(layouts.size(), 10u);
  for (const RecordCase& c : recordCases()) {
    ASSERT_EQ(layouts.count(c.name), 1u) << c.name;
    EXPECT_EQ(layouts.at(c.name).members.size(), c.members) << c.name;
  }
  for (const auto& [name, l] : layouts) {
    for (unsigned entry = 0; entry < 2; ++entry) {
      std::vector<int> owner(l.words * 16, -1);
      bool used = false;
      for (std::size_t k = 0; k < l.members.size(); ++k) {
        const LayoutMember& m = l.members[k];
        EXPECT_EQ(m.width, m.hi - m.lo + 1) << name << " member " << k + 1;
        if (m.entry != entry) continue;
        used = true;
        for (unsigned b = m.lo; b <= m.hi; ++b) {
          ASSERT_LT(b, owner.size()) << name << " member " << k + 1;
          EXPECT_EQ(owner[b], -1) << name << " bit " << b << " twice";
          owner[b] = static_cast<int>(k);
        }
      }
      if (!used) continue;
      std::vector<bool> zero(owner.size(), false);
      for (auto [lo, hi] : l.zero)
        for (unsigned b = lo; b <= hi; ++b) zero[b] = true;
      unsigned top = 0;
      for (unsigned b = 0; b < owner.size(); ++b)
        if (owner[b] >= 0) top = b;
      for (unsigned b = 0; b < owner.size(); ++b) {
        if (l.zero.empty())
          EXPECT_EQ(owner[b] >= 0, b <= top) << name << " bit " << b;
        else
          EXPECT_NE(owner[b] >= 0, zero[b]) << name << " bit " << b;
      }
    }
  }
}

// Random records (and one of all ones) set on kind 2 and read on kind 1 of the
// same PHY, then the other way round: the stored entry is the transcription's
// packing, the record comes back cut to its members' widths.
TEST_F(MacsecRecords, EveryRecordCrossesKindsAsTheTranscriptionPacks) {
  std::mt19937 rng(31);
  const ZQ_PortHandle direct = port(ZQ_ULMA), viaMailbox = port(ZQ_KESH);
  for (const RecordCase& c : recordCases()) {
    const RecordLayout& l = layouts.at(c.name);
    const std::size_t blockWords = simphy::MacsecTables::words(c.block);
    const bool twoEntries = std::string(c.name) == "EgressSAKey";
    for (int trip = 0; trip < 12; ++trip) {
      const bool setDirect = trip % 2 == 0;
      std::vector<std::uint32_t> r(c.members), back(c.members);
      for (auto& m : r) m = trip < 2 ? 0xFFFFFFFFu : rng();
      const auto index = static_cast<std::uint16_t>(trip < 4 ? (trip < 2 ? 0 : c.lastIndex)
                                                             : rng() % (c.lastIndex + 1u));
      const std::string what = std::string(c.table) + " trip " + std::to_string(trip);
      rec().clear();
      pif.clearLog();
      ASSERT_EQ(c.set(setDirect ? &direct : &viaMailbox, r.data(), index), ZQ_SUCCESS) << what;
      EXPECT_EQ(tables.entry(c.block, c.tableNumber, index + c.entryBase),
                packEntry(l, r, 0, blockWords))
          << what;
      if (twoEntries) {
        EXPECT_EQ(tables.entry(c.block, c.tableNumber, index + 64u), packEntry(l, r, 1, blockWords))
            << what;
      }
      ASSERT_EQ(c.get(setDirect ? &viaMailbox : &direct, back.data(), index), ZQ_SUCCESS) << what;
      for (std::size_t k = 0; k < c.members; ++k)
        EXPECT_EQ(back[k], cutToWidth(r[k], l.members[k].width)) << what << " member " << k + 1;
    }
  }
}

}  // namespace
}  // namespace merrowtest

namespace merrowtest {
namespace {

// The counter and clear functions as calls with a member array.
struct CounterCase {
  const char* what;
  std::size_t members;
  std::function<ZQ_ReturnCode(const ZQ_PortHandle*, std::uint32_t*)> call;
};

template <typename Counters, auto Get>
CounterCase counters(const char* what, std::uint16_t index) {
  constexpr std::size_t n = std::size(Counters{}.counter);
  return {what, n, [index](const ZQ_PortHandle* p, std::uint32_t* m) {
            Counters c;
            std::fill_n(c.counter, n, 0xA5A5A5A5u);
            ZQ_ReturnCode rc;
            if constexpr (requires { Get(p, &c, index); })
              rc = Get(p, &c, index);
            else
              rc = Get(p, &c);
            std::copy_n(c.counter, n, m);
            return rc;
          }};
}

const std::vector<CounterCase>& counterCases() {
  static const std::vector<CounterCase> cases = {
      counters<ZQ_EgressSCCounters, ZQ_API_GetEgressSCCounters>("egress SC counters", 1),
      counters<ZQ_EgressSACounters, ZQ_API_GetEgressSACounters>("egress SA counters", 1),
      counters<ZQ_EgressCommonCounters, ZQ_API_GetEgressCommonCounters>("egress common", 0),
      counters<ZQ_IngressSACounters, ZQ_API_GetIngressSACounters>("ingress SA counters", 31),
      counters<ZQ_IngressCommonCounters, ZQ_API_GetIngressCommonCounters>("ingress common", 0),
      {"egress clear", 0, [](const ZQ_PortHandle* p, std::uint32_t*) { return ZQ_API_ClearEgressCounters(p); }},
      {"ingress clear", 0, [](const ZQ_PortHandle* p, std::uint32_t*) { return ZQ_API_ClearIngressCounters(p); }},
  };
  return cases;
}

// TARVO has no mailbox: every MACsec function returns 235 (fix: not 0), and
// kinds above 4 return 0; neither makes a hook call, and a Get's record is
// all zeros.
TEST_F(MacsecRecords, KindsWithoutTableAccessMakeNoHookCall) {
  for (const auto& [kind, want] : {std::pair<std::uint32_t, ZQ_ReturnCode>{ZQ_TARVO, ZQ_PIF_TIMEOUT},
                                   {5u, ZQ_SUCCESS}}) {
    const ZQ_PortHandle h = port(kind);
    std::vector<std::uint32_t> m(64, 1);
    for (const RecordCase& c : recordCases()) {
      EXPECT_EQ(c.set(&h, m.data(), 0), want) << c.table << " kind " << kind;
      std::vector<std::uint32_t> got(c.members, 1);
      EXPECT_EQ(c.get(&h, got.data(), 1), want) << c.table << " kind " << kind;
      EXPECT_EQ(got, std::vector<std::uint32_t>(c.members, 0)) << c.table << " kind " << kind;
    }
    for (const CounterCase& c : counterCases()) {
      std::vector<std::uint32_t> got(c.members, 1);
      EXPECT_EQ(c.call(&h, got.data()), want) << c.what << " kind " << kind;
      EXPECT_EQ(got, std::vector<std::uint32_t>(c.members, 0)) << c.what << " kind " << kind;
    }
    EXPECT_TRUE(accesses().empty()) << kind;
  }
}

// On KESH the n-th pair command fails (fix): the call returns its code, sends
// no later command, strobes no entry it had not finished, and a Get's
// members whose words were not read are 0.
TEST_F(MacsecRecords, FailedPairCommandEndsTheCallWithItsCode) {
  const ZQ_PortHandle kesh = port(ZQ_KESH);
  const RecordCase& preClass = recordCases()[1];
  const RecordCase& sc = recordCases()[3];
  const RecordCase& egressKey = recordCases()[11];
  const CounterCase& common = counterCases()[4];
  const std::vector<std::uint16_t> ones(24, 0xFFFF);
  tables.setEntry(Block::Ingress, 3, 7, ones);
  for (unsigned e = 385; e <= 400; ++e) tables.setCounter(Block::Ingress, e, ~0ull);

  struct Case {
    const char* what;
    std::size_t failing;  // index of the pair command that fails
    PifOutcome outcome;
    std::function<ZQ_ReturnCode(std::vector<std::uint32_t>&)> call;
    ZQ_ReturnCode want;
    std::size_t stores;
    std::vector<std::uint32_t> got;  // a Get's record, or empty
  };
  std::vector<std::uint32_t> r(47, 0x12345678u);
  const Case cases[] = {
      {"pre-class Set, 3rd pair", 2, PifOutcome::error(),
       [&](auto&) { return preClass.set(&kesh, r.data(), 4); }, ZQ_PIF_ERROR, 0, {}},
      {"pre-class Set, strobe pair", 12, PifOutcome::stuck(),
       [&](auto&) { return preClass.set(&kesh, r.data(), 4); }, ZQ_PIF_TIMEOUT, 0, {}},
      // Load, words 0-1, 2-3, then words 4-5 fail: members 1 and 2 read.
      {"SC Get, 4th pair", 3, PifOutcome::stuck(),
       [&](auto& got) { got.resize(sc.members); return sc.get(&kesh, got.data(), 7); },
       ZQ_PIF_TIMEOUT, 0, {0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"SC Get, load pair", 0, PifOutcome::error(),
       [&](auto& got) { got.resize(sc.members); return sc.get(&kesh, got.data(), 7); },
       ZQ_PIF_ERROR, 0, std::vector<std::uint32_t>(10, 0)},
      // The first entry (15 pairs) is stored; the second fails in its 2nd pair.
      {"egress key Set, second entry", 16, PifOutcome::error(),
       [&](auto&) { return egressKey.set(&kesh, r.data(), 3); }, ZQ_PIF_ERROR, 1, {}},
      // Three whole counters (3 pairs each), then the 4th counter's load fails.
      {"ingress common counters, 4th counter", 9, PifOutcome::stuck(),
       [&](auto& got) { got.resize(common.members); return common.call(&kesh, got.data()); },
       ZQ_PIF_TIMEOUT, 0,
       [] {
         std::vector<std::uint32_t> v(32, 0);
         std::fill_n(v.begin(), 6, 0xFFFFFFFFu);
         return v;
       }()},
  };
  for (const Case& c : cases) {
    pif.clearLog();
    const std::size_t storesBefore = tables.stores();
    const std::size_t n = c.failing;
    const PifOutcome outcome = c.outcome;
    failWhen([n](const PifCommand& cmd) { return cmd.index == n; }, outcome);
    std::vector<std::uint32_t> got;
    EXPECT_EQ(c.call(got), c.want) << c.what;
    EXPECT_EQ(pif.commands().size(), c.failing + 1) << c.what;
    EXPECT_EQ(tables.stores() - storesBefore, c.stores) << c.what;
    if (!c.got.empty()) {
      EXPECT_EQ(got, c.got) << c.what;
    }
    pif.decide({});
  }
}

}  // namespace
}  // namespace merrowtest

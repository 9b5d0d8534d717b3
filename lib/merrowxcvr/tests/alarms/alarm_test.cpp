// Alarm status (summary tree and raw), alarm control and the mask registers,
// on the simulated PHY, checked against the transcription in alarm_table.txt.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "alarm_transcription.h"
#include "phy_case.h"

namespace merrowtest::alarms {
namespace {

// Offsets of the records' members by name, from the public header.
#define ALARM_OFFSETS(name) \
  {#name, {offsetof(ZQ_AlarmStatus, name), offsetof(ZQ_AlarmControl, name)}},
// Each name maps to its byte offset in the status record, then in the control record. Looking
// members up by name keeps the helpers independent of member order, which
// RecordsListTheAlarmsInTableOrder checks on its own.
const std::map<std::string, std::pair<std::size_t, std::size_t>> kOffsets{
    ZQ_ALARM_LIST(ALARM_OFFSETS)};
#undef ALARM_OFFSETS
#define GROUP_OFFSET(name) \
  { #name, offsetof(ZQ_AlarmStatus, name) }
// Only the status record has these ten summary words; the control record is the 68 alarm words and
// nothing else.
const std::map<std::string, std::size_t> kGroupOffsets{
    GROUP_OFFSET(summaryAutoneg), GROUP_OFFSET(summaryPmaPcs),    GROUP_OFFSET(summaryPhyXs),
    GROUP_OFFSET(summaryPcsSetA), GROUP_OFFSET(summaryPcsSetB),   GROUP_OFFSET(summary1DSetA),
    GROUP_OFFSET(summary1DSetB),  GROUP_OFFSET(summaryPhyXsEC01), GROUP_OFFSET(summaryPhyXsCC00),
    GROUP_OFFSET(summaryGlobal)};
#undef GROUP_OFFSET

// Turns a byte offset into a reference that can be read and written. The offset must be that of a
// 32-bit member of this record; nothing here checks it.
template <typename Record>
std::uint32_t& at(Record& r, std::size_t offset) {
  return *reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(&r) + offset);
}
// Goes from alarm number to transcribed name to offset. A name in the table that the header lacks
// makes at() throw std::out_of_range instead of reaching a wrong word.
std::uint32_t& alarm(ZQ_AlarmStatus& s, unsigned n) {
  return at(s, kOffsets.at(transcription().alarms[n].name).first);
}
std::uint32_t& alarm(ZQ_AlarmControl& c, unsigned n) {
  return at(c, kOffsets.at(transcription().alarms[n].name).second);
}
std::uint32_t& group(ZQ_AlarmStatus& s, unsigned g) {
  return at(s, kGroupOffsets.at(transcription().groups[g].name));
}

// The status record expected when exactly `raised` alarms are 1.
ZQ_AlarmStatus expectedStatus(const std::vector<unsigned>& raised, std::uint16_t c850 = 0) {
  ZQ_AlarmStatus s{};
  // The record starts as all zeros, so only the listed alarms become 1. Each group is then the OR
  // of its alarms from first to last, both included: one raised alarm is enough to make its group
  // 1.
  for (unsigned n : raised) alarm(s, n) = 1;
  const auto& groups = transcription().groups;
  for (unsigned g = 0; g < groups.size(); ++g)
    for (unsigned n = groups[g].first; n <= groups[g].last; ++n) group(s, g) |= alarm(s, n);
  s.globalC850 = c850;
  return s;
}

// Takes a copy because alarm() and group() return writable references and so need a record that is
// not const.
std::string describe(ZQ_AlarmStatus s) {
  std::string out;
  for (unsigned n = 0; n < 68; ++n)
    if (alarm(s, n)) out += " " + transcription().alarms[n].name;
  for (unsigned g = 0; g < 10; ++g)
    if (group(s, g)) out += " " + transcription().groups[g].name;
  return out + " C850=" + std::to_string(s.globalC850);
}

// Compares from the start through the two bytes of globalC850 and stops there. What follows is
// padding, which still holds the junk that call() put in one record but not in the other.
bool same(const ZQ_AlarmStatus& a, const ZQ_AlarmStatus& b) {
  return std::memcmp(&a, &b, offsetof(ZQ_AlarmStatus, globalC850) + 2) == 0;
}

#define EXPECT_STATUS(actual, expected)                                        \
  EXPECT_TRUE(same(actual, expected))                                          \
      << "got" << describe(actual) << "\nwanted" << describe(expected) << "\n" \
      << trace()

// 1E.FC00 is the top summary register, read first. Its bit 0 leads to 1E.FC01, the top register
// for the vendor rows. On the enable side, 1E.FF00 is the top enable and 1E.FF01 holds the group
// enables.
constexpr Reg kG{0x1E, 0xFC00}, kV{0x1E, 0xFC01}, kC850{0x1E, 0xC850}, kFF00{0x1E, 0xFF00},
    kFF01{0x1E, 0xFF01};
// Every summary register of the tree.
constexpr Reg kSummaries[] = {{0x07, 0xFC00}, {0x04, 0xFC00}, {0x03, 0xFC00},
                              {0x01, 0xFC00}, {0x1D, 0xFC00}, {0x03, 0xFC02}};

// The preset helpers take the PHY as an argument, because many tests build a bus of their own for
// each case instead of using the fixture's PHY.
class Alarms : public PhyCase {
 protected:
  const Transcription& t = transcription();

  // Each status register of the kind holding the value that raises none of
  // its alarms: the clear-bit alarms' bits set, every other bit 0.
  void presetQuiet(simphy::Phy& p, std::uint32_t kind) {
    for (const AlarmRow& a : t.alarms) {
      const Reg r = a.status.forKind(kind);
      if (a.clearRaises && a.reportedOn(kind)) p.setBits(r.mmd, r.reg, a.statusBits(kind));
    }
  }
  // Opens every gate of the tree, so that what the tree reports depends on the status registers
  // alone and can be compared with a raw read.
  void setAllSummaries(simphy::Phy& p) {
    p.poke(kG.mmd, kG.reg, 0xFFFF);
    p.poke(kV.mmd, kV.reg, 0xFFFF);
    for (Reg r : kSummaries) p.poke(r.mmd, r.reg, 0xFFFF);
  }
  // A status function's record, over a record full of junk.
  using StatusFn = ZQ_ReturnCode (*)(const ZQ_PortHandle*, ZQ_AlarmStatus*);
  static ZQ_AlarmStatus call(StatusFn fn, std::uint32_t kind) {
    ZQ_AlarmStatus s;
    // A field that the function fails to write shows up as 0xA5A5A5A5 instead of passing as an
    // alarm that is 0.
    std::memset(&s, 0xA5, sizeof s);
    const ZQ_PortHandle h = port(kind);
    EXPECT_EQ(fn(&h, &s), ZQ_SUCCESS);
    return s;
  }
  static ZQ_AlarmStatus status(std::uint32_t kind) { return call(ZQ_API_GetAlarmStatus, kind); }
  static ZQ_AlarmStatus raw(std::uint32_t kind) { return call(ZQ_API_GetRawAlarmStatus, kind); }
};

// Alarm number n is the n-th 32-bit word after anLinkDown in the status record and the n-th word
// of the control record: alarm 7 lies 28 bytes in. The other tests find alarms by name and would
// not notice two members changing places.
TEST_F(Alarms, RecordsListTheAlarmsInTableOrder) {
  ASSERT_EQ(t.alarms.size(), 68u);
  ASSERT_EQ(kOffsets.size(), 68u);
  const std::size_t first = offsetof(ZQ_AlarmStatus, anLinkDown);
  for (const AlarmRow& a : t.alarms) {
    // Stops with the missing name in the message, before at() below would throw.
    ASSERT_TRUE(kOffsets.count(a.name)) << a.name;
    EXPECT_EQ(kOffsets.at(a.name).first, first + 4 * a.no) << a.name;
    EXPECT_EQ(kOffsets.at(a.name).second, 4 * a.no) << a.name;
  }
  ASSERT_EQ(t.groups.size(), 10u);
  for (unsigned g = 0; g < 10; ++g) EXPECT_EQ(kGroupOffsets.at(t.groups[g].name), 4 * g);
  // globalC850 follows the last alarm directly, 272 bytes after the first one.
  EXPECT_EQ(offsetof(ZQ_AlarmStatus, globalC850), first + 4 * 68);
  EXPECT_EQ(sizeof(ZQ_AlarmControl), 4u * 68);
}

// ---- Status through the summary tree -----------------------------------------

TEST_F(Alarms, NothingPendingIsOneRead) {
  // The status registers are all 0 here, which would raise the clear-bit alarms listed in
  // RawWithEveryRegisterZero. An empty record therefore also shows that the tree reports nothing
  // from registers it has not read.
  for (std::uint32_t kind : kKinds) {
    rec().clear();
    EXPECT_STATUS(status(kind), expectedStatus({}));
    EXPECT_EQ(readRegs(), (std::vector<Reg>{kG})) << trace();
  }
}

// Bit 8 of 1E.FC00 leads to 07.FC00, and bit 15 there leads to 07.0001. That register is left at 0
// on purpose, since alarm 0 is raised by a clear bit.
TEST_F(Alarms, AutonegLinkDownAlone) {
  poke(kG, 0x0100);
  poke({0x07, 0xFC00}, 0x8000);
  EXPECT_STATUS(status(ZQ_PIRN), expectedStatus({0}));
  EXPECT_EQ(readRegs(), (std::vector<Reg>{kG, {0x07, 0xFC00}, {0x07, 0x0001}})) << trace();
}

// Bit 0 of 1E.FC00 leads to 1E.FC01, whose bit 2 leads straight to 1E.CC00 with no summary
// register between. Bit 4 there raises alarm 62 and also makes the function fetch 1E.C850 into the
// record.
TEST_F(Alarms, GlobalCC00Bit4BringsC850) {
  poke(kG, 0x0001);
  poke(kV, 0x0004);
  poke({0x1E, 0xCC00}, 0x0010);
  poke(kC850, 0x1234);
  EXPECT_STATUS(status(ZQ_KESH), expectedStatus({62}, 0x1234));
  EXPECT_EQ(readRegs(), (std::vector<Reg>{kG, kV, {0x1E, 0xCC00}, kC850})) << trace();
}

// With every summary bit set and latched (read-clear) status registers in
// mixed patterns, each status register is read once and the tree reports
// what a raw read of an identically preset PHY does.
TEST_F(Alarms, EverySummaryBitSetReadsEachStatusRegisterOnceAndAgreesWithRaw) {
  // These totals count every hook call of the tree run, so they include the summary registers and
  // 1E.C850 as well as the status registers.
  const std::map<std::uint32_t, std::size_t> kReads{
      {ZQ_TARVO, 34}, {ZQ_KESH, 36}, {ZQ_ULMA, 35}, {ZQ_PIRN, 35}, {ZQ_DOVA, 35}};
  for (std::uint32_t kind : kKinds) {
    SCOPED_TRACE(kind);
    // Runs `call` on a PHY of its own (a bus bound for the run).
    auto onFreshPhy = [&](auto call, std::vector<simphy::HookCall>& calls) {
      simphy::Bus b;
      simphy::Phy& p = b.add(kAddr);
      // Both runs seed the generator alike and draw in the same register order, so each PHY gets
      // the same values. One shared PHY would not do: the first run's reads clear the registers
      // before the second run.
      std::mt19937 rng(kind + 7);
      setAllSummaries(p);
      for (Reg r : t.statusRegisters(kind)) {
        auto v = static_cast<std::uint16_t>(rng());
        // Without this the random value would decide whether 1E.C850 is read, and the call count
        // would vary with it.
        if (r == Reg{0x1E, 0xCC00}) v |= 0x0010;
        p.poke(r.mmd, r.reg, v);
        p.clearOnRead(r.mmd, r.reg);
      }
      p.poke(kC850.mmd, kC850.reg, static_cast<std::uint16_t>(0xC850 + kind));
      const ZQ_AlarmStatus s = call(kind);
      EXPECT_TRUE(b.violations().empty()) << b.violations().text();
      calls = b.recorder().calls();
      return s;
    };
    std::vector<simphy::HookCall> treeCalls, rawCalls;
    const ZQ_AlarmStatus viaTree =
        onFreshPhy([&](std::uint32_t k) { return status(k); }, treeCalls);
    const ZQ_AlarmStatus viaRaw = onFreshPhy([&](std::uint32_t k) { return raw(k); }, rawCalls);
    EXPECT_TRUE(same(viaTree, viaRaw))
        << "tree" << describe(viaTree) << "\nraw" << describe(viaRaw);
    EXPECT_EQ(viaTree.globalC850, 0xC850 + kind);
    EXPECT_EQ(treeCalls.size(), kReads.at(kind));
    // A second read of a latched register returns the cleared value, which loses the set-bit
    // alarms and falsely raises the clear-bit ones.
    for (Reg r : t.statusRegisters(kind)) {
      std::size_t n = 0;
      for (const auto& c : treeCalls) n += c.op == Op::Read && Reg{c.mmd, c.reg} == r;
      EXPECT_EQ(n, 1u) << text({Op::Read, r, 0});
    }
  }
}

// Under set summary bits, from a PHY that raises nothing, setting or
// clearing one alarm's status bit raises that alarm and its group alone, in
// both status functions; on a kind that does not report it, nothing.
TEST_F(Alarms, EachAlarmAloneThroughBothFunctions) {
  for (std::uint32_t kind : kKinds) {
    for (const AlarmRow& a : t.alarms) {
      SCOPED_TRACE(a.name + " kind " + std::to_string(kind));
      simphy::Bus b;
      simphy::Phy& p = b.add(kAddr);
      setAllSummaries(p);
      presetQuiet(p, kind);
      const Reg r = a.status.forKind(kind);
      // Flipping the bit raises the alarm in either sense. If a clear-bit alarm on bit 2 left the
      // register at 0x0004, the flip gives 0x0000; a set-bit alarm on bit 4 of the same register
      // gives 0x0014.
      p.poke(r.mmd, r.reg, p.peek(r.mmd, r.reg) ^ a.statusBit);
      const auto want = a.reportedOn(kind) ? expectedStatus({a.no}) : expectedStatus({});
      EXPECT_STATUS(status(kind), want);
      EXPECT_STATUS(raw(kind), want);
      EXPECT_TRUE(b.violations().empty()) << b.violations().text();
    }
  }
}

// EachAlarmAloneThroughBothFunctions flips only an alarm's main bit, so the second bit of alarm 7
// is tried here. The same value 0x0001 in 1D.EC20 raises the alarm on KESH and nothing on ULMA.
TEST_F(Alarms, KeshTakesAlarm7FromBit0UlmaDoesNot) {
  for (std::uint32_t kind : {ZQ_KESH, ZQ_ULMA}) {
    simphy::Bus b;
    simphy::Phy& p = b.add(kAddr);
    setAllSummaries(p);
    presetQuiet(p, kind);
    p.poke(0x1D, 0xEC20, 0x0001);
    const auto want = kind == ZQ_KESH ? expectedStatus({7}) : expectedStatus({});
    EXPECT_STATUS(status(kind), want);
    EXPECT_STATUS(raw(kind), want);
  }
}

// Each row of the tree alone: only its top bit and summary bit set, its
// status register raising all of its alarms.  The reads are the top
// register(s), the row's summary register(s) and the status register.
TEST_F(Alarms, EachTreeRowAlone) {
  for (std::uint32_t kind : kKinds) {
    for (const TreeRow& row : t.tree) {
      if (!(row.kinds >> kind & 1u)) continue;
      const Reg st = row.status.forKind(kind);
      SCOPED_TRACE(text({Op::Read, st, 0}) + " kind " + std::to_string(kind));
      simphy::Bus b;
      simphy::Phy& p = b.add(kAddr);
      const auto topBit = static_cast<std::uint16_t>(1u << row.topBit);
      // A vendor row has its top bit in 1E.FC01, which is reached through bit 0 of 1E.FC00. With
      // top bit 2 the two registers hold 0x0004 and 0x0001; any other row puts its bit in 1E.FC00
      // itself.
      p.poke(kG.mmd, kG.reg, row.vendor ? 0x0001 : topBit);
      if (row.vendor) p.poke(kV.mmd, kV.reg, topBit);
      // MMD 0 marks a row that has no summary bit between the top register and its status
      // register.
      if (row.bitReg.mmd) p.poke(row.bitReg.mmd, row.bitReg.reg, 1u << row.bit);
      std::vector<unsigned> raised;
      std::uint16_t value = 0;
      // Gathers every alarm that shares this status register. Set-bit alarms add their bits and
      // clear-bit alarms leave theirs at 0, so one value raises them all.
      for (const AlarmRow& a : t.alarms) {
        if (!a.reportedOn(kind) || a.status.forKind(kind) != st) continue;
        raised.push_back(a.no);
        if (!a.clearRaises) value |= a.statusBits(kind);
      }
      p.poke(st.mmd, st.reg, value);
      p.poke(kC850.mmd, kC850.reg, 0x0C85);
      // 1E.CC00 is the one status register that brings a further read: all its alarms are raised
      // here, bit 4 among them, so 1E.C850 follows.
      const bool c850 = st == Reg{0x1E, 0xCC00};
      EXPECT_STATUS(status(kind), expectedStatus(raised, c850 ? 0x0C85 : 0));
      std::vector<Reg> reads{kG};
      if (row.vendor) reads.push_back(kV);
      reads.insert(reads.end(), row.reads.begin(), row.reads.end());
      reads.push_back(st);
      if (c850) reads.push_back(kC850);
      std::vector<Reg> got;
      for (const auto& c : b.recorder().calls()) got.push_back({c.mmd, c.reg});
      EXPECT_EQ(got, reads);
      EXPECT_TRUE(b.violations().empty()) << b.violations().text();
    }
  }
}

// ---- Raw status --------------------------------------------------------------

TEST_F(Alarms, RawWithEveryRegisterZero) {
  for (std::uint32_t kind : kKinds) {
    SCOPED_TRACE(kind);
    rec().clear();
    // These are the alarms raised by a clear bit; alarm 41 joins them only on TARVO and KESH.
    // 1E.CC00 is 0 too, so 1E.C850 is not among the reads.
    std::vector<unsigned> want{0, 6, 11, 15, 18, 21, 38};
    if (kind <= ZQ_KESH) want.push_back(41);
    EXPECT_STATUS(raw(kind), expectedStatus(want));
    std::vector<Reg> order;
    for (const KindReg& r : t.raw)
      if (r.on(kind)) order.push_back(r.forKind(kind));
    EXPECT_EQ(readRegs(), order);
    EXPECT_EQ(order.size(), kind == ZQ_KESH ? 24u : 23u);
  }
}

TEST_F(Alarms, RawReadsC850AfterCC02WhenCC00Bit4IsSet) {
  poke({0x1E, 0xCC00}, 0x0010);
  poke(kC850, 0xBEEF);
  const ZQ_AlarmStatus s = raw(ZQ_ULMA);
  EXPECT_EQ(s.globalC850, 0xBEEF);
  const auto regs = readRegs();
  // The 23 registers ULMA reads anyway, plus 1E.C850. That one comes after 1E.CC02, not directly
  // after 1E.CC00 whose bit asks for it.
  ASSERT_EQ(regs.size(), 24u);
  EXPECT_EQ(regs[11], (Reg{0x1E, 0xCC02}));
  EXPECT_EQ(regs[12], kC850);
}

// ---- Control -----------------------------------------------------------------

// Only one alarm's field set (any non-zero value): the 38 writes in order,
// nothing read; the alarm's enable register holds its bit(s) when the kind
// has the enable, every other value 0; 1E.FF01 last with its group bits.
TEST_F(Alarms, SetterWithOneAlarmWritesItsBitsAndGroup) {
  // The value goes by alarm number: alarm 61 gets 2 and alarm 62 gets 0xFFFFFFFF. The 2 has bit 0
  // clear, so a setter that looked at that bit alone would fail.
  const std::uint32_t values[] = {1, 2, 0xFFFFFFFF};
  for (std::uint32_t kind : kKinds) {
    std::vector<Reg> order;
    for (const KindReg& r : t.setter)
      if (r.on(kind)) order.push_back(r.forKind(kind));
    ASSERT_EQ(order.size(), 38u);
    for (const AlarmRow& a : t.alarms) {
      SCOPED_TRACE(a.name + " kind " + std::to_string(kind));
      rec().clear();
      ZQ_AlarmControl c{};
      alarm(c, a.no) = values[a.no % 3];
      const ZQ_PortHandle h = port(kind);
      EXPECT_EQ(ZQ_API_SetAlarmControl(&h, &c), ZQ_SUCCESS);
      std::vector<Access> want;
      const Reg en = a.enable.forKind(kind);
      for (Reg r : order) {
        // Each register is expected to be written even when its value is 0, so enables left from
        // an earlier call are cleared.
        std::uint32_t v = 0;
        if (r == en && a.enabledOn(kind)) v = a.enableBits(kind);
        if (r == kFF01) v = a.ff01For(kind);
        want.push_back({Op::Write, r, v});
      }
      EXPECT_EQ(accesses(), want);
    }
  }
}

TEST_F(Alarms, SetterCases) {
  struct Case {
    std::uint32_t kind;
    const char* field;  // nullptr: all 0
    Reg reg;
    std::uint16_t value;
    std::uint16_t ff01;
  };
  // Typed by hand and not taken from the table, so they check the table too. The enable and the
  // group bit are independent: globalCC01Bit7 on TARVO sets its enable with no group bit, while
  // phyXsCC01Bit0 on ULMA sets group bit 0x2000 with no enable.
  const Case cases[] = {
      {ZQ_TARVO, nullptr, {0x07, 0xD000}, 0, 0},
      {ZQ_DOVA, nullptr, {0x03, 0xF406}, 0, 0},
      {ZQ_PIRN, "globalCC02Bit0", {0x1E, 0xD402}, 0x0001, 0x0005},
      {ZQ_TARVO, "globalCC01Bit7", {0x1E, 0xD401}, 0x0080, 0x0000},
      {ZQ_KESH, "globalCC01Bit7", {0x1E, 0xD401}, 0x0080, 0x0002},
      {ZQ_ULMA, "phyXsCC01Bit0", {0x04, 0xD401}, 0x0000, 0x2000},
      {ZQ_KESH, "mmd1DEC20Bit4", {0x1D, 0xF420}, 0x0011, 0x0800},
      {ZQ_ULMA, "mmd1DEC20Bit4", {0x1D, 0xF420}, 0x0010, 0x0800},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.field ? k.field : "none") + " kind " + std::to_string(k.kind));
    rec().clear();
    ZQ_AlarmControl c{};
    if (k.field) at(c, kOffsets.at(k.field).second) = 1;
    const ZQ_PortHandle h = port(k.kind);
    ZQ_API_SetAlarmControl(&h, &c);
    const auto w = writes();
    ASSERT_EQ(w.size(), 38u);
    EXPECT_EQ(accesses().size(), 38u);  // nothing read
    EXPECT_EQ(w.back(), (Access{Op::Write, kFF01, k.ff01}));
    EXPECT_EQ(rec().values(Op::Write, k.reg.mmd, k.reg.reg), (std::vector<std::uint32_t>{k.value}));
  }
  // TARVO keeps the MMD 1 and 3 enables at 0xF000-0xF002, has 3.D404, lacks 4.F401.
  rec().clear();
  // The control record is all 0, as only the addresses written matter here.
  ZQ_AlarmControl c{};
  const ZQ_PortHandle h = port(ZQ_TARVO);
  ZQ_API_SetAlarmControl(&h, &c);
  for (Reg r : {Reg{0x01, 0xF000}, Reg{0x01, 0xF001}, Reg{0x03, 0xF000}, Reg{0x03, 0xF001},
                Reg{0x03, 0xF002}, Reg{0x03, 0xD404}})
    EXPECT_EQ(writesTo(r), 1u) << text({Op::Write, r, 0});
  EXPECT_EQ(writesTo({0x04, 0xF401}), 0u);
  EXPECT_EQ(writesTo({0x01, 0xD000}), 0u);
}

// One alarm's enable bit alone in its register reads back as that alarm
// alone (for alarms 7 and 8 on kinds 0 and 1, either of their bits).
TEST_F(Alarms, GetterReadsEachEnableBit) {
  for (std::uint32_t kind : kKinds) {
    for (const AlarmRow& a : t.alarms) {
      if (!a.enabledOn(kind)) continue;
      for (std::uint16_t bit :
           {a.enableBit, static_cast<std::uint16_t>(kind <= ZQ_KESH ? a.enableExtra : 0)}) {
        // An alarm without a second enable bit on this kind gives 0 here, and there is nothing to
        // try.
        if (!bit) continue;
        SCOPED_TRACE(a.name + " kind " + std::to_string(kind) + " bit " + std::to_string(bit));
        simphy::Bus b;
        simphy::Phy& p = b.add(kAddr);
        const Reg r = a.enable.forKind(kind);
        p.poke(r.mmd, r.reg, bit);
        ZQ_AlarmControl c;
        std::memset(&c, 0x5A, sizeof c);
        const ZQ_PortHandle h = port(kind);
        EXPECT_EQ(ZQ_API_GetAlarmControl(&h, &c), ZQ_SUCCESS);
        ZQ_AlarmControl want{};
        alarm(want, a.no) = 1;
        // The field must be exactly 1 wherever the bit sits in its register. Comparing whole
        // records works because they are 68 words with no padding.
        EXPECT_EQ(std::memcmp(&c, &want, sizeof c), 0);
        EXPECT_EQ(b.recorder().count(Op::Write), 0u);
        EXPECT_TRUE(b.violations().empty()) << b.violations().text();
      }
    }
  }
}

TEST_F(Alarms, SetThenGetRoundTripsPerKind) {
  const std::map<std::uint32_t, std::size_t> kReads{
      {ZQ_TARVO, 55}, {ZQ_KESH, 58}, {ZQ_ULMA, 46}, {ZQ_PIRN, 46}, {ZQ_DOVA, 46}};
  std::mt19937 rng(41);
  const std::uint32_t values[] = {0, 1, 2, 0xFFFFFFFF};
  for (std::uint32_t kind : kKinds) {
    // The rounds share one PHY, so enables set in one round must be written back to 0 in the next
    // for the comparison to hold.
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::to_string(kind) + " round " + std::to_string(round));
      ZQ_AlarmControl in{}, want{};
      for (const AlarmRow& a : t.alarms) {
        alarm(in, a.no) = values[rng() % 4];
        // What comes back is 1 for any non-zero input, and 0 where the kind has no enable for the
        // alarm.
        alarm(want, a.no) = a.enabledOn(kind) && alarm(in, a.no) != 0;
      }
      const ZQ_PortHandle h = port(kind);
      ZQ_API_SetAlarmControl(&h, &in);
      // Drops the setter's writes, so that the counts below belong to the getter alone.
      rec().clear();
      ZQ_AlarmControl out;
      std::memset(&out, 0x5A, sizeof out);
      ZQ_API_GetAlarmControl(&h, &out);
      EXPECT_EQ(std::memcmp(&out, &want, sizeof out), 0);
      EXPECT_EQ(rec().count(Op::Read), kReads.at(kind));
      // The getter works from the single enables and never looks at the top or group enables, so
      // masking does not change what it reports.
      EXPECT_EQ(
          rec().count(Op::Read, kFF00.mmd, kFF00.reg) + rec().count(Op::Read, kFF01.mmd, kFF01.reg),
          0u);
    }
  }
}

TEST_F(Alarms, GetterCases) {
  const ZQ_PortHandle pirn = port(ZQ_PIRN), dova = port(ZQ_DOVA);
  poke({0x04, 0xD402}, 0xE000);
  ZQ_AlarmControl c{};
  ZQ_API_GetAlarmControl(&pirn, &c);
  // Bits 15:13 of 04.D402 are three enables on PIRN. DOVA reports none of them from the same
  // value, and as the record is reused, the getter must have written the zeros.
  EXPECT_EQ(c.phyXsCC02Bit13 + c.phyXsCC02Bit14 + c.phyXsCC02Bit15, 3u);
  ZQ_API_GetAlarmControl(&dova, &c);
  EXPECT_EQ(c.phyXsCC02Bit13 + c.phyXsCC02Bit14 + c.phyXsCC02Bit15, 0u);

  poke({0x07, 0xD000}, 0x0004);
  ZQ_API_GetAlarmControl(&pirn, &c);
  EXPECT_EQ(c.anLinkDown, 1u);
  EXPECT_EQ(c.anMasterSlaveFault, 0u);
  poke({0x07, 0xD001}, 0x8000);
  ZQ_API_GetAlarmControl(&pirn, &c);
  EXPECT_EQ(c.anMasterSlaveFault, 1u);
}

// The single enables and 1E.FF01 are not touched, so the choice made with ZQ_API_SetAlarmControl
// outlasts a mask and unmask.
TEST_F(Alarms, MaskAndUnmaskWriteOnlyTheTopEnable) {
  const ZQ_PortHandle h = port(ZQ_KESH);
  EXPECT_EQ(ZQ_API_MaskAllAlarms(&h), ZQ_SUCCESS);
  EXPECT_EQ(accesses(), (std::vector<Access>{{Op::Write, kFF00, 0x0000}}));
  rec().clear();
  EXPECT_EQ(ZQ_API_UnMaskAllAlarms(&h), ZQ_SUCCESS);
  EXPECT_EQ(accesses(), (std::vector<Access>{{Op::Write, kFF00, 0xFFFF}}));
}

// ---- A kind above 4 ----------------------------------------------------------

TEST_F(Alarms, KindAboveFourMakesNoHookCall) {
  for (std::uint32_t kind : {5u, 6u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(kind);
    setAllSummaries(phy);
    rec().clear();
    EXPECT_STATUS(status(kind), expectedStatus({}));
    // The result is that of registers which all read 0: the tree finds nothing pending, while raw
    // raises the clear-bit alarms, without alarm 41.
    EXPECT_STATUS(raw(kind), expectedStatus({0, 6, 11, 15, 18, 21, 38}));

    ZQ_AlarmControl c;
    std::memset(&c, 0x5A, sizeof c);
    const ZQ_PortHandle h = port(kind);
    EXPECT_EQ(ZQ_API_GetAlarmControl(&h, &c), ZQ_SUCCESS);
    // The getter leaves these 24 fields as the caller had them and sets the other 44 to 0.
    const std::vector<unsigned> kept{10, 11, 18, 19, 20, 21, 26, 27, 28, 29, 30, 31,
                                     32, 33, 34, 40, 41, 42, 46, 47, 48, 49, 50, 63};
    for (unsigned n = 0; n < 68; ++n) {
      const bool keep = std::find(kept.begin(), kept.end(), n) != kept.end();
      EXPECT_EQ(alarm(c, n), keep ? 0x5A5A5A5Au : 0u) << t.alarms[n].name;
    }
    // The record still holds non-zero fields from the getter, and even so the setter must write
    // nothing.
    EXPECT_EQ(ZQ_API_SetAlarmControl(&h, &c), ZQ_SUCCESS);
    EXPECT_EQ(ZQ_API_MaskAllAlarms(&h), ZQ_SUCCESS);
    EXPECT_EQ(ZQ_API_UnMaskAllAlarms(&h), ZQ_SUCCESS);
    EXPECT_EQ(rec().calls().size(), 0u) << trace();
  }
}

}  // namespace
}  // namespace merrowtest::alarms

/*
 * Models MACsec table memory behind a register window: a control word names a table and entry, and
 * a strobe write copies data words between the registers and that entry. The constructor hooks the
 * strobe and clear registers of both blocks, and both blocks share one map, entries_, with the
 * block as part of the key. The entry and counter accessors reach the same map without going
 * through the registers. A strobe that breaks the rules is recorded as a violation and moves no
 * data.
 */
#include "simphy/macsec.h"

#include <algorithm>
#include <cstdio>

#include "simphy/violations.h"

namespace simphy {
namespace {

constexpr std::uint32_t kMmd = 0x1E;
constexpr std::uint16_t kStore = 0x8000, kLoad = 0x4000;
constexpr std::uint16_t kReservedControlBits = 0x0E00;

struct Range {
  std::uint16_t first, last;
};
struct TableRanges {
  Range a, b;  // b empty (first > last) for one range
};
// With first above last, within() is false for every entry, so an unused second range needs no
// special case.
constexpr Range kNone{1, 0};

// Entry ranges by table, tables 0 up; tables beyond the list have none.
constexpr TableRanges kIngressTables[] = {
    {{0, 23}, kNone}, {{0, 47}, kNone}, {{0, 31}, kNone}, {{0, 63}, kNone},
    {{0, 47}, kNone}, {{0, 23}, kNone}, {{0, 383}, {385, 400}}};
constexpr TableRanges kEgressTables[] = {
    {{0, 23}, kNone}, {{0, 47}, kNone}, {{0, 127}, kNone}, {{0, 261}, kNone}};

bool within(Range r, unsigned entry) { return entry >= r.first && entry <= r.last; }

}  // namespace

const MacsecTables::Layout& MacsecTables::layout(Block b) {
  static constexpr Layout kIngress{0x8080, 0x8081, 0x80A0, 0x800E, 1u << 8, 6};
  static constexpr Layout kEgress{0x5080, 0x5081, 0x50A0, 0x5002, 1u << 11, 3};
  return b == Block::Ingress ? kIngress : kEgress;
}

bool MacsecTables::hasEntry(Block b, unsigned table, unsigned entry) {
  const std::span<const TableRanges> tables =
      b == Block::Ingress ? std::span<const TableRanges>(kIngressTables)
                          : std::span<const TableRanges>(kEgressTables);
  if (table >= tables.size()) return false;
  return within(tables[table].a, entry) || within(tables[table].b, entry);
}

MacsecTables::MacsecTables(Phy& phy) : phy_(phy) {
  for (Block b : {Block::Ingress, Block::Egress}) {
    const Layout& l = layout(b);
    phy_.onWrite(kMmd, l.strobe, [this, b](std::uint16_t v) { strobe(b, v); });
    phy_.onWrite(kMmd, l.clearReg, [this, b](std::uint16_t v) { clearWrite(b, v); });
  }
}

MacsecTables::~MacsecTables() {
  for (Block b : {Block::Ingress, Block::Egress}) {
    phy_.onWrite(kMmd, layout(b).strobe, {});
    phy_.onWrite(kMmd, layout(b).clearReg, {});
  }
}

// An entry that was never stored reads as zeros of the block's width and is not created by the
// lookup.
std::vector<std::uint16_t> MacsecTables::entry(Block b, unsigned table, unsigned entry) const {
  const auto it = entries_.find(key(b, table, entry));
  std::vector<std::uint16_t> out(words(b), 0);
  if (it != entries_.end()) std::copy_n(it->second.begin(), words(b), out.begin());
  return out;
}

// Missing words become 0 and surplus words are dropped. The entry number is not checked against
// the table ranges here, unlike in strobe().
void MacsecTables::setEntry(Block b, unsigned table, unsigned entry,
                            std::span<const std::uint16_t> words) {
  Entry& e = entries_[key(b, table, entry)];
  e.fill(0);
  std::copy_n(words.begin(), std::min(words.size(), MacsecTables::words(b)), e.begin());
}

std::uint64_t MacsecTables::counter(Block b, unsigned entry) const {
  const std::vector<std::uint16_t> w = this->entry(b, layout(b).counterTable, entry);
  std::uint64_t v = 0;
  // Word 0 is the least significant, so the loop starts at word 3. Words 0x0001, 0x0002, 0, 0 give
  // 0x20001.
  for (unsigned k = 4; k-- > 0;) v = v << 16 | w[k];
  return v;
}

void MacsecTables::setCounter(Block b, unsigned entry, std::uint64_t value) {
  const std::uint16_t w[4] = {static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(value >> 16),
                              static_cast<std::uint16_t>(value >> 32),
                              static_cast<std::uint16_t>(value >> 48)};
  setEntry(b, layout(b).counterTable, entry, w);
}

void MacsecTables::strobe(Block b, std::uint16_t value) {
  const Layout& l = layout(b);
  phy_.poke(kMmd, l.strobe, value);
  // The table is in bits 15:12 and the entry in bits 8:0. For ingress, 0x6181 is table 6, entry
  // 385, which exists; 0x6180 is entry 384, which falls in the gap between the two ranges and is
  // refused.
  const std::uint16_t control = phy_.peek(kMmd, l.control);
  const unsigned table = control >> 12, entry = control & 0x1FFu;
  const char* broken = nullptr;
  if (value != kStore && value != kLoad)
    broken = "a strobe other than 0x8000 (store) and 0x4000 (load)";
  else if (control & kReservedControlBits)
    broken = "a control word with bits 11:9 set";
  else if (!hasEntry(b, table, entry))
    broken = "an entry outside its table";
  if (broken) {
    char what[160];
    std::snprintf(what, sizeof what, "PHY %02X: MACsec %s block strobe 0x%04X, control 0x%04X: %s",
                  phy_.address(), b == Block::Ingress ? "ingress" : "egress", value, control,
                  broken);
    phy_.violations().add(what);
    return;
  }
  if (value == kStore) {
    Entry& e = entries_[key(b, table, entry)];
    // The data registers are taken as they stand at the strobe, so software has to fill them and
    // the control word first.
    for (std::size_t k = 0; k < words(b); ++k) e[k] = phy_.peek(kMmd, l.firstData + k);
    ++stores_;
    return;
  }
  const std::vector<std::uint16_t> w = this->entry(b, table, entry);
  // Loading overwrites all the block's data registers, with zeros if nothing was stored in the
  // entry.
  for (std::size_t k = 0; k < w.size(); ++k) phy_.poke(kMmd, l.firstData + k, w[k]);
  ++loads_;
}

void MacsecTables::clearWrite(Block b, std::uint16_t value) {
  const Layout& l = layout(b);
  // The old register value must be read before the poke below, or the edge could not be seen.
  // Writing the bit again while it is still set clears nothing; it has to go to 0 first.
  const bool rising = (value & l.clearBit) && !(phy_.peek(kMmd, l.clearReg) & l.clearBit);
  phy_.poke(kMmd, l.clearReg, value);
  if (!rising) return;
  // These bounds span the counter table of this block alone, relying on the map being ordered by
  // key. Entries are zeroed in place, not erased.
  const std::uint32_t first = key(b, l.counterTable, 0), last = key(b, l.counterTable, 0xFFFF);
  for (auto it = entries_.lower_bound(first); it != entries_.end() && it->first <= last; ++it)
    it->second.fill(0);
}

}  // namespace simphy

/*
 * Reports what code under test did to one PHY between the making of a probe and a call to
 * effects(). The probe keeps a copy of the registers and its position in the bus recorder;
 * effects() sorts the later calls into reads, writes and waits, and compares the registers with
 * the copy. The text functions render these for test messages.
 */
#include "simphy/effects.h"

#include <algorithm>
#include <cstdio>

namespace simphy {

std::string text(const Reg& r) {
  char line[24];
  std::snprintf(line, sizeof line, "%02X.%04X", r.mmd, r.reg);
  return line;
}

// A read of 0x8000 gives "R 1E.C831 8000"; an op that is neither read nor write is shown as T.
std::string text(const Access& a) {
  char value[16];
  std::snprintf(value, sizeof value, " %04X", a.value);
  return (a.op == Op::Read ? "R " : a.op == Op::Write ? "W " : "T ") + text(a.r) + value;
}

std::string text(const Change& c) {
  char values[24];
  std::snprintf(values, sizeof values, " %04X -> %04X", c.before, c.after);
  return text(c.r) + values;
}

std::vector<Reg> Effects::readRegs() const {
  std::vector<Reg> out;
  for (const Access& a : reads) out.push_back(a.r);
  return out;
}

std::size_t Effects::readsOf(Reg r) const {
  return std::count_if(reads.begin(), reads.end(), [&](const Access& a) { return a.r == r; });
}

std::size_t Effects::writesTo(Reg r) const {
  return std::count_if(writes.begin(), writes.end(), [&](const Access& a) { return a.r == r; });
}

std::vector<Reg> Effects::changedRegs() const {
  std::vector<Reg> out;
  for (const Change& c : changed) out.push_back(c.r);
  return out;
}

std::string Effects::text() const {
  std::string out;
  for (const Access& a : accesses) out += simphy::text(a) + "\n";
  for (const Change& c : changed) out += "changed " + simphy::text(c) + "\n";
  return out;
}

EffectsProbe::EffectsProbe(Bus& bus, Phy& phy)
    : bus_(bus), phy_(phy), before_(phy.registerFile()), start_(bus.recorder().calls().size()) {}

// Nothing in the probe changes, so it can be asked again and each answer covers everything since
// its construction.
Effects EffectsProbe::effects() const {
  Effects e;
  const auto& calls = bus_.recorder().calls();
  for (std::size_t i = start_; i < calls.size(); ++i) {
    const HookCall& c = calls[i];
    // A write through a gang address is recorded under that address, so it is skipped here
    // although its result still shows among the changes.
    if (c.phyAddress != phy_.address()) continue;
    if (c.op == Op::Wait) {
      e.waits.push_back(c.value);
      continue;
    }
    const Access a{c.op, {c.mmd, c.reg}, c.value};
    e.accesses.push_back(a);
    (c.op == Op::Read ? e.reads : e.writes).push_back(a);
  }
  // Both files are ordered by address; a register missing from one side
  // holds 0 there.
  const std::vector<Phy::StoredRegister> after = phy_.registerFile();
  auto b = before_.begin();
  auto n = after.begin();
  const auto address = [](const Phy::StoredRegister& s) { return Reg{s.mmd, s.reg}; };
  // Merges the two sorted lists, advancing whichever side has the lower address, or both when they
  // match.
  while (b != before_.end() || n != after.end()) {
    Change c{};
    if (n == after.end() || (b != before_.end() && address(*b) < address(*n))) {
      c = {address(*b), b->value, 0};
      ++b;
    } else if (b == before_.end() || address(*n) < address(*b)) {
      c = {address(*n), 0, n->value};
      ++n;
    } else {
      c = {address(*b), b->value, n->value};
      ++b;
      ++n;
    }
    if (c.before != c.after) e.changed.push_back(c);
  }
  return e;
}

}  // namespace simphy

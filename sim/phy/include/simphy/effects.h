// What one call did to one simulated PHY: the registers it read and wrote, in
// order, the registers whose stored value it changed, and its waits.  A probe
// takes a snapshot of the PHY's register file and the recorder's position
// when it is made; its effects() compares against them.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "simphy/bus.h"

namespace simphy {

// A register address, e.g. {0x1E, 0xC831}.
struct Reg {
  std::uint32_t mmd;
  std::uint32_t reg;
  auto operator<=>(const Reg&) const = default;
};

// One register access: the value the read returned, or the value the write
// passed (all 32 bits, so a value wider than the register shows).
struct Access {
  Op op;
  Reg r;
  std::uint32_t value;
  bool operator==(const Access&) const = default;
};

// A register whose stored value differs after the call.
struct Change {
  Reg r;
  std::uint16_t before;
  std::uint16_t after;
  bool operator==(const Change&) const = default;
};

// "1E.C831", "R 1E.C831 8000", "W 07.0020 2000", "1E.C424 0012 -> FB00".
std::string text(const Reg& r);
std::string text(const Access& a);
std::string text(const Change& c);
// How GoogleTest prints them in a failed expectation.
inline void PrintTo(const Reg& r, std::ostream* os) { *os << text(r); }
inline void PrintTo(const Access& a, std::ostream* os) { *os << text(a); }
inline void PrintTo(const Change& c, std::ostream* os) { *os << text(c); }

struct Effects {
  std::vector<Access> accesses;  // reads and writes, in order
  std::vector<Access> reads;
  std::vector<Access> writes;
  std::vector<Change> changed;  // in order of MMD and register
  std::vector<std::uint32_t> waits;  // durations, in order

  // Registers read, in order, without values.
  std::vector<Reg> readRegs() const;
  std::size_t readsOf(Reg r) const;
  std::size_t writesTo(Reg r) const;
  // Registers whose value changed, without values.
  std::vector<Reg> changedRegs() const;
  // Every access and change, one a line, for failure messages.
  std::string text() const;
};

class EffectsProbe {
 public:
  // Snapshots `phy`'s register file and notes where `bus`'s recorder is.
  EffectsProbe(Bus& bus, Phy& phy);
  // Hook calls for this PHY since the snapshot (waits: those whose handle
  // carries its address) and the registers changed since.
  Effects effects() const;

 private:
  Bus& bus_;
  Phy& phy_;
  std::vector<Phy::StoredRegister> before_;
  std::size_t start_;
};

// Runs `call` between a snapshot and the report.
template <typename Call>
Effects effectsOf(Bus& bus, Phy& phy, Call&& call) {
  EffectsProbe probe(bus, phy);
  call();
  return probe.effects();
}

}  // namespace simphy

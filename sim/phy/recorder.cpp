/*
 * Answers questions about a recorded list of hook calls: how many there were, which values a
 * register saw, which waits were made, and a text form for messages. The queries scan calls_ in
 * order and change nothing, so their results keep the order of the calls.
 */
#include "simphy/recorder.h"

#include <algorithm>
#include <cstdio>

namespace simphy {

std::string describe(const HookCall& c) {
  char line[80];
  switch (c.op) {
    case Op::Read:
      std::snprintf(line, sizeof line, "R %02X %02X.%04X -> %04X", c.phyAddress, c.mmd, c.reg,
                    c.value);
      break;
    case Op::Write:
      std::snprintf(line, sizeof line, "W %02X %02X.%04X <- %04X", c.phyAddress, c.mmd, c.reg,
                    c.value);
      break;
    case Op::Wait:
      // For a wait, value holds the duration and phyAddress the port.
      std::snprintf(line, sizeof line, "T %u kind %u port %02X", c.value, c.kind, c.phyAddress);
      break;
  }
  return line;
}

// Whatever is not a wait is a register read or write.
std::size_t Recorder::registerCalls() const { return calls_.size() - count(Op::Wait); }

std::size_t Recorder::count(Op op) const {
  return std::count_if(calls_.begin(), calls_.end(), [&](const HookCall& c) { return c.op == op; });
}

std::size_t Recorder::count(Op op, std::uint32_t mmd, std::uint32_t reg) const {
  return values(op, mmd, reg).size();
}

// Accesses of all PHY addresses are mixed here, since the address is not compared. Values keep 32
// bits, so a write wider than 16 bits remains visible.
std::vector<std::uint32_t> Recorder::values(Op op, std::uint32_t mmd, std::uint32_t reg) const {
  std::vector<std::uint32_t> out;
  for (const HookCall& c : calls_)
    if (c.op == op && c.mmd == mmd && c.reg == reg) out.push_back(c.value);
  return out;
}

std::size_t Recorder::countWrites(std::uint32_t mmd, std::uint32_t reg, std::uint32_t value) const {
  const auto v = values(Op::Write, mmd, reg);
  return std::count(v.begin(), v.end(), value);
}

std::vector<std::uint32_t> Recorder::waits() const {
  std::vector<std::uint32_t> out;
  for (const HookCall& c : calls_)
    if (c.op == Op::Wait) out.push_back(c.value);
  return out;
}

std::string Recorder::dump() const {
  std::string out;
  for (const HookCall& c : calls_) out += describe(c) + "\n";
  return out;
}

}  // namespace simphy

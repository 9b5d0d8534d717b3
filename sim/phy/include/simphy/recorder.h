// The ordered log of hook calls a test program received, with query helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace simphy {

enum class Op : std::uint8_t { Read, Write, Wait };

struct HookCall {
  Op op;
  std::uint32_t phyAddress;  // Wait: the handle's phyAddress
  std::uint32_t mmd;         // 0 for Wait
  std::uint32_t reg;         // 0 for Wait
  std::uint32_t value;       // Read: value returned; Write: value as passed; Wait: duration
  std::uint32_t kind;        // Wait: the handle's kind; 0 otherwise
  std::uint64_t timeNs;      // virtual time when the call completed
};

// "R 00 1E.C831 -> 8000", "W 00 1E.0200 <- C000", "T 1 kind 3 port 00".
std::string describe(const HookCall& c);

class Recorder {
 public:
  void add(const HookCall& c) {
    if (enabled_) calls_.push_back(c);
  }
  // A long flash or boot load run may switch recording off.
  void setEnabled(bool on) { enabled_ = on; }
  void clear() { calls_.clear(); }

  const std::vector<HookCall>& calls() const { return calls_; }
  // Reads and writes, all registers.
  std::size_t registerCalls() const;
  std::size_t count(Op op) const;
  std::size_t count(Op op, std::uint32_t mmd, std::uint32_t reg) const;
  // Values read from or written to one register, in order.
  std::vector<std::uint32_t> values(Op op, std::uint32_t mmd, std::uint32_t reg) const;
  // Writes of one value to one register.
  std::size_t countWrites(std::uint32_t mmd, std::uint32_t reg, std::uint32_t value) const;
  // Durations of the wait calls, in order.
  std::vector<std::uint32_t> waits() const;
  // One line a call, for failure messages.
  std::string dump() const;

 private:
  std::vector<HookCall> calls_;
  bool enabled_ = true;
};

}  // namespace simphy

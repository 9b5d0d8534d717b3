// One target's view of the back end: register access gated by kind, and the
// few composite accesses every command uses.
#pragma once

#include "flashengine/engine.h"

namespace flash {

inline uint64_t roundDown(uint64_t v, uint64_t unit) { return v / unit * unit; }
inline uint64_t roundUp(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }

class Engine::Io {
 public:
  Io(Backend &backend, const ZQ_PortHandle &target)
      : target(target), backend_(backend), on_(backend.serves(target.kind)) {}

  uint16_t read(Reg reg) { return on_ ? backend_.read(target, reg) : 0; }
  void write(Reg reg, uint16_t value) {
    if (on_) backend_.write(target, reg, value);
  }
  void command(uint16_t word1, uint16_t word2) {
    write(Reg::Transfer, word2);
    write(Reg::Command, word1);
  }
  // Upper half first.
  void address(uint32_t address) {
    write(Reg::AddressHigh, static_cast<uint16_t>((address >> 16) & 0xFF));
    write(Reg::AddressLow, static_cast<uint16_t>(address & 0xFFFF));
  }
  // Bytes in the order the part sends them: DataLow bits 7:0 first.
  uint32_t data() {
    const uint32_t lo = read(Reg::DataLow);
    const uint32_t hi = read(Reg::DataHigh);
    return hi << 16 | lo;
  }
  // n (1 to 4) bytes: the upper half only when there are more than two.
  void data(const uint8_t *bytes, uint32_t n) {
    auto at = [&](uint32_t i) -> uint16_t { return i < n ? bytes[i] : 0; };
    if (n > 2) write(Reg::DataHigh, static_cast<uint16_t>(at(3) << 8 | at(2)));
    write(Reg::DataLow, static_cast<uint16_t>(at(1) << 8 | at(0)));
  }
  // Read-modify-write, writing only when the bits change.
  void setBits(Reg reg, uint16_t bits) {
    const uint16_t v = read(reg);
    if ((v & bits) != bits) write(reg, static_cast<uint16_t>(v | bits));
  }
  void clearBits(Reg reg, uint16_t bits) {
    const uint16_t v = read(reg);
    if (v & bits) write(reg, static_cast<uint16_t>(v & ~bits));
  }
  bool on() const { return on_; }

  const ZQ_PortHandle &target;

 private:
  Backend &backend_;
  bool on_;
};

// Takes control (processor halted), detects the part, runs work(type) when
// detection succeeded, and always returns control.
template <class Work>
int Engine::withDetectedPart(const ZQ_PortHandle &t, uint16_t divider, Work &&work) {
  SavedControl saved;
  takeControl(t, saved, true, divider);
  uint32_t type = 0;
  int r = determineType(t, type, nullptr);
  if (r == ZQ_SUCCESS) r = work(type);
  returnControl(t, saved);
  return r;
}

}  // namespace flash

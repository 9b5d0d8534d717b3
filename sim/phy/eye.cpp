/*
 * Simulates eye measurements on SerDes lanes behind the PIF registers. A rising start bit begins a
 * measurement, reads of the done register count towards its end, and the last one stores a value
 * computed from the X and Y registers. A separate result register is computed on each read from
 * phase and offset. The values are fixed patterns, so a test can predict each point.
 */
#include "simphy/eye.h"

#include <cstdio>

#include "simphy/violations.h"

namespace simphy {

namespace {
constexpr std::uint16_t kBit2 = 0x04;
// The lane registers the host writes or the measurement changes.
constexpr std::uint16_t kLaneRegisters[] = {0x1F, 0x20, 0x21, 0x22, 0x25, 0x26, 0x27, 0x56, 0x57};
}  // namespace

// The fields fill 15 bits and the multiplier is odd, so different points give different values.
// Lane 1, x 2, y 3 makes point 0x2083.
std::uint16_t SerdesEye::laneValue(unsigned lane, std::uint8_t xField, std::uint8_t yField) {
  const std::uint32_t point = (lane & 3u) << 13 | (xField & 0x7Fu) << 6 | (yField & 0x3Fu);
  return static_cast<std::uint16_t>(point * 0x6A4Bu + 0x0F0Fu);
}

std::uint16_t SerdesEye::ulmaValue(std::uint8_t phase, std::uint8_t offset) {
  const std::uint32_t point = std::uint32_t{phase} << 7 | (offset & 0x7Fu);
  return static_cast<std::uint16_t>(point * 0x9E37u + 0x1234u);
}

SerdesEye::SerdesEye(PifEngine& pif) : pif_(pif) {
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    for (std::uint16_t reg : kLaneRegisters)
      pif_.onWrite(kDevice, laneRegister(lane, reg),
                   [this, lane, reg](std::uint16_t v) { laneWrite(lane, reg, v); });
    pif_.onRead(kDevice, laneRegister(lane, kDoneReg),
                [this, lane](std::uint16_t stored) { return doneRead(lane, stored); });
  }
  pif_.onRead(kDevice, kResult, [this](std::uint16_t) {
    const auto phase = static_cast<std::uint8_t>(pif_.peek(kDevice, kPhase) >> 1);
    // The offset sits in bits 14:8 of its register, and the phase is stored shifted left by one.
    const auto offset = static_cast<std::uint8_t>((pif_.peek(kDevice, kOffset) >> 8) & 0x7F);
    return ulmaValue(phase, offset);
  });
}

void SerdesEye::laneWrite(unsigned lane, std::uint16_t reg, std::uint16_t value) {
  const std::uint16_t at = laneRegister(lane, reg);
  if (value > 0xFF) {
    char what[96];
    std::snprintf(what, sizeof what, "PHY %02X: write of 0x%04X to PIF 1C.%04X, an 8-bit register",
                  pif_.phy().address(), value, at);
    pif_.phy().violations().add(what);
  }
  const std::uint16_t old = pif_.peek(kDevice, at);
  // Only the low byte is replaced. A wider value is reported above, and its low byte is still
  // stored.
  pif_.poke(kDevice, at, static_cast<std::uint16_t>((old & 0xFF00) | (value & 0xFF)));
  if (reg != kStart) return;
  if (!(old & kBit2) && (value & kBit2)) start(lane);
  // Dropping the start bit abandons a running measurement and clears done, so the host can begin
  // another with a new rising edge.
  if ((old & kBit2) && !(value & kBit2)) {
    lanes_[lane].measuring = false;
    const std::uint16_t done = laneRegister(lane, kDoneReg);
    pif_.poke(kDevice, done, pif_.peek(kDevice, done) & ~kBit2);
  }
}

void SerdesEye::start(unsigned lane) {
  Lane& l = lanes_[lane];
  l.measuring = true;
  l.reads = 0;
  ++l.started;
  const std::uint16_t done = laneRegister(lane, kDoneReg);
  pif_.poke(kDevice, done, pif_.peek(kDevice, done) & ~kBit2);
}

std::uint16_t SerdesEye::doneRead(unsigned lane, std::uint16_t stored) {
  Lane& l = lanes_[lane];
  if (!l.measuring) return stored;
  ++l.reads;
  // With done_after_ at 3, the third read reports done. If it is unset, the measurement never ends
  // by itself.
  if (!done_after_ || l.reads < *done_after_) return stored;
  l.measuring = false;
  const std::uint16_t v =
      laneValue(lane, static_cast<std::uint8_t>(pif_.peek(kDevice, laneRegister(lane, kX))),
                static_cast<std::uint8_t>(pif_.peek(kDevice, laneRegister(lane, kY))));
  const auto setLow = [this](std::uint16_t at, std::uint8_t b) {
    pif_.poke(kDevice, at, static_cast<std::uint16_t>((pif_.peek(kDevice, at) & 0xFF00) | b));
  };
  setLow(laneRegister(lane, kValueHigh), static_cast<std::uint8_t>(v >> 8));
  setLow(laneRegister(lane, kValueLow), static_cast<std::uint8_t>(v));
  const auto done = static_cast<std::uint16_t>(stored | kBit2);
  pif_.poke(kDevice, laneRegister(lane, kDoneReg), done);
  return done;
}

}  // namespace simphy

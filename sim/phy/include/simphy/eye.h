// The SERDES receive eye registers in PIF device 0x1C, behind a PifEngine.
//
// System-side lanes 0 to 3, each a block of 8-bit registers at 0x2000 x lane
// (the upper byte of each word is the PHY's own and does not take writes; a
// write with bits above 7:0 is a rule break):
//   0x1F bit 2   start (a rising edge starts a measurement; clearing it stops)
//   0x20 bit 2   done: sets on the n-th read of 0x20 after a start, or never
//   0x21 bits 6:0, 0x22 bits 5:0   horizontal and vertical position
//   0x25, 0x26   the measured value, high and low byte, once done
//   0x27, 0x56, 0x57   settings the measurement bracket changes
// and the shared 1C.8096 / 1C.8097 (word count, high and low byte) and
// 1C.827F (the horizontal reference R).
//
// The eye of kinds 2 to 4: 1C.0028 (control), 1C.0038 (bits 14:8 vertical
// offset, bit 15 eye mode), 1C.0094 (bits 8:1 phase, bit 0 eye mode) and
// 1C.002A, which reads ulmaValue() of the phase and offset in force.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "simphy/pif.h"

namespace simphy {

class SerdesEye {
 public:
  static constexpr std::uint8_t kDevice = 0x1C;
  static constexpr unsigned kLanes = 4;
  static constexpr std::uint16_t kLaneStride = 0x2000;
  static constexpr std::uint16_t kStart = 0x1F, kDoneReg = 0x20, kX = 0x21, kY = 0x22,
                                 kValueHigh = 0x25, kValueLow = 0x26;
  static constexpr std::uint16_t kWordCountHigh = 0x8096, kWordCountLow = 0x8097,
                                 kReference = 0x827F;
  static constexpr std::uint16_t kControl = 0x0028, kResult = 0x002A, kOffset = 0x0038,
                                 kPhase = 0x0094;

  explicit SerdesEye(PifEngine& pif);
  SerdesEye(const SerdesEye&) = delete;
  SerdesEye& operator=(const SerdesEye&) = delete;

  static constexpr std::uint16_t laneRegister(unsigned lane, std::uint16_t reg) {
    return static_cast<std::uint16_t>(kLaneStride * lane + reg);
  }
  // The value a lane measures at the positions of 0x21 bits 6:0 and 0x22
  // bits 5:0, and the value 1C.002A reads at a phase and an offset.  Both
  // are one-to-one, so every point of a grid reads differently.
  static std::uint16_t laneValue(unsigned lane, std::uint8_t xField, std::uint8_t yField);
  static std::uint16_t ulmaValue(std::uint8_t phase, std::uint8_t offset);

  // The read of 0x20 that first shows the done bit (from 1), or never.
  void doneAfterReads(std::optional<std::uint32_t> n) { done_after_ = n; }
  // Measurements started, per lane.
  std::size_t measurements(unsigned lane) const { return lanes_.at(lane).started; }

 private:
  struct Lane {
    bool measuring = false;
    std::uint32_t reads = 0;
    std::size_t started = 0;
  };
  void laneWrite(unsigned lane, std::uint16_t reg, std::uint16_t value);
  void start(unsigned lane);
  std::uint16_t doneRead(unsigned lane, std::uint16_t stored);

  PifEngine& pif_;
  std::optional<std::uint32_t> done_after_ = 3;
  std::array<Lane, kLanes> lanes_{};
};

}  // namespace simphy

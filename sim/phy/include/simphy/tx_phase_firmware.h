// The PHY firmware's transmit phase setting.  The host appends three records
// to the firmware's list in processor memory (the 16-bit little-endian end
// offset at 0x3FFE028C counts from 0x3FFE0000) and restarts the processor.
// At each restart with bit 6 set (Processor::onRestart) the model reads the
// end offset; when the three records of 12 or 32 bytes just before it carry
// the header bytes 03 23, 03 31, 03 32, then 84 00 11 C4, and the same step
// value at bytes 8 and 9, it sets 1.C142 to the value its step table gives
// for that step value.  The new value shows from the k-th read of 1.C142
// after the restart (k per step; 0 never).  A restart without such records,
// or with a step value of no step, puts 1.C142 back to its idle value at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "simphy/phy.h"

namespace simphy {

class TxPhaseFirmware {
 public:
  static constexpr std::uint32_t kListBase = 0x3FFE0000, kListEnd = 0x3FFE028C;
  static constexpr std::size_t kSteps = 8;

  // What a restart found.
  struct Seen {
    std::uint32_t listEnd;
    std::uint32_t recordSize;         // 12 or 32; 0 when no records were found
    std::optional<std::size_t> step;  // the step of the step value, if any
    std::uint16_t stepValue;
    std::uint16_t mask;  // bytes 2 and 3 of the first record
  };

  // Attaches to 1.C142 and the PHY's processor; detaches when it goes.
  explicit TxPhaseFirmware(Phy& phy, std::uint16_t idle = 0x0000);
  ~TxPhaseFirmware();
  TxPhaseFirmware(const TxPhaseFirmware&) = delete;
  TxPhaseFirmware& operator=(const TxPhaseFirmware&) = delete;

  // The read that first shows a step's value (1: the first read); 0: never.
  void confirmOnRead(std::uint32_t k) { confirm_on_.fill(k); }
  void confirmOnRead(std::size_t step, std::uint32_t k) { confirm_on_.at(step) = k; }

  const std::vector<Seen>& restarts() const { return seen_; }
  std::size_t c142Reads() const { return c142_reads_; }

 private:
  void restarted();
  std::uint16_t read16(std::uint32_t address) const;
  bool recordsAt(std::uint32_t end, std::uint32_t size) const;

  Phy& phy_;
  std::size_t restarts_listener_ = 0;
  std::uint16_t idle_;
  std::array<std::uint32_t, kSteps> confirm_on_;
  std::vector<Seen> seen_;
  std::optional<std::uint16_t> pending_;  // shown from read number `due_` on
  std::uint32_t due_ = 0;
  std::uint32_t reads_since_restart_ = 0;
  std::size_t c142_reads_ = 0;
};

}  // namespace simphy

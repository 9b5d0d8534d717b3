// A 32-bit PHY counter behind two registers that latch each other in the
// word order of 1E.C441 bit 13 (Phy::latchPairOnRead).  The count itself is
// a function, typically of the virtual clock, which moves on at every MDIO
// access, so a reader that takes the words in the wrong order gets halves of
// two different moments.  The model keeps the value it latched last and
// counts second words read live, so a test can name a torn value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "simphy/phy.h"

namespace simphy {

class LatchedCounter {
 public:
  using CountFn = std::function<std::uint32_t()>;

  LatchedCounter(Phy& phy, std::uint32_t mmd, std::uint32_t lowReg, std::uint32_t highReg,
                 CountFn count);
  LatchedCounter(const LatchedCounter&) = delete;
  LatchedCounter& operator=(const LatchedCounter&) = delete;

  // A count that starts at `base` and moves on by `step` with every MDIO
  // access (51.2 us of virtual time at the default timing); the default step
  // changes both halves each time.
  static CountFn followingClock(std::uint32_t base, std::uint32_t step = 0x00010001,
                                std::uint64_t accessNs = 51200);

  // The whole count at the last read that latched (0 before any).
  std::uint32_t latched() const { return latched_; }
  // Reads that latched, and second words read live (out of order).
  std::size_t latches() const { return first_reads_; }
  std::size_t tornReads() const {
    return second_reads_ > first_reads_ ? second_reads_ - first_reads_ : 0;
  }

 private:
  std::uint16_t word(bool high);

  Phy& phy_;
  CountFn count_;
  std::uint32_t latched_ = 0;
  std::size_t first_reads_ = 0;
  std::size_t second_reads_ = 0;  // includes the snapshot each latch takes
};

}  // namespace simphy

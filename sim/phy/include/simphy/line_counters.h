// The line counters of a 10GBASE-T-family connection in MMD 3 as the PHY
// keeps them for the transmit phase measurement: each gathers events at a
// steady rate on the virtual clock and starts again from 0 when it is read.
//
// A two-register counter hands its count out at the read of the word that
// comes first in the order 1E.C441 bit 13 selects (high word first when
// set); the other word then gives the rest of that same count.  Read the
// other way round, the second word gives a half of the count taken before
// (a torn read, counted).  A one-register counter hands its count out at
// every read.  Counts stop at the most the registers hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "simphy/phy.h"

namespace simphy {

class GatheringCounter {
 public:
  // Two registers: the low one, and the high one with `highBits` bits.
  GatheringCounter(Phy& phy, std::uint32_t mmd, std::uint32_t lowReg, std::uint32_t highReg,
                   unsigned highBits, std::uint32_t perMs);
  // One 16-bit register.
  GatheringCounter(Phy& phy, std::uint32_t mmd, std::uint32_t reg, std::uint32_t perMs);
  // Detaches from its registers.
  ~GatheringCounter();
  GatheringCounter(const GatheringCounter&) = delete;
  GatheringCounter& operator=(const GatheringCounter&) = delete;

  // Every count handed out, in order.
  const std::vector<std::uint32_t>& taken() const { return taken_; }
  std::size_t tornReads() const { return torn_; }

 private:
  std::uint32_t take();
  std::uint16_t pairWord(bool high);

  Phy& phy_;
  std::uint32_t mmd_;
  std::array<std::uint32_t, 2> regs_;  // the second the same as the first for one register
  std::uint64_t max_;
  std::uint32_t per_ms_;
  std::uint64_t since_ns_;
  std::vector<std::uint32_t> taken_;
  std::uint32_t current_ = 0;
  bool second_due_ = false;
  std::size_t torn_ = 0;
};

// The set the transmit phase statistics read, for one family: the PCS
// counters at 3.E820/E821 and 3.E810/E811 (6-bit high word), histogram bins
// 1-5 at 3.E840-E849, bins 6-8 at 3.E850-E852 (TARVO, KESH) or 3.E84A-E84C
// with bins 9 and 10 at 3.E84D and 3.E84E (the other families), and the
// counter at 3.E808.  Each gathers at its own rate.
struct LineCounters {
  LineCounters(Phy& phy, std::uint32_t family);

  std::unique_ptr<GatheringCounter> pcsE820, pcsE810, e808;
  std::array<std::unique_ptr<GatheringCounter>, 10> bins;  // bins 1-10; absent: null
};

}  // namespace simphy

#include "simphy/counters.h"

#include "simphy/clock.h"

namespace simphy {

LatchedCounter::LatchedCounter(Phy& phy, std::uint32_t mmd, std::uint32_t lowReg,
                               std::uint32_t highReg, CountFn count)
    : phy_(phy), count_(std::move(count)) {
  phy_.onRead(mmd, lowReg, [this](std::uint16_t) { return word(false); });
  phy_.onRead(mmd, highReg, [this](std::uint16_t) { return word(true); });
  phy_.latchPairOnRead(mmd, lowReg, highReg);
}

LatchedCounter::CountFn LatchedCounter::followingClock(std::uint32_t base, std::uint32_t step,
                                                       std::uint64_t accessNs) {
  return [=] {
    const auto accesses = static_cast<std::uint32_t>(VirtualClock::instance().nowNs() / accessNs);
    return base + accesses * step;
  };
}

// Called for a live read of either word, and for the snapshot of the second
// word that a read of the first takes.
std::uint16_t LatchedCounter::word(bool high) {
  const std::uint32_t now = count_();
  if (high == phy_.highWordFirst()) {
    ++first_reads_;
    latched_ = now;
  } else {
    ++second_reads_;
  }
  return static_cast<std::uint16_t>(high ? now >> 16 : now);
}

}  // namespace simphy

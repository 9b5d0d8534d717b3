/*
 * Simulates line counters that clear when read: each register's read callback works out a count
 * from the virtual time since the last take and a fixed rate per millisecond, so nothing runs
 * between reads. For a two-register counter the word read first takes the count and the other word
 * returns the rest of that same count.
 */
#include "simphy/line_counters.h"

#include <algorithm>

#include "simphy/clock.h"
#include "zq_types.h"

namespace simphy {
namespace {

constexpr std::uint64_t kNsPerMs = 1000000;

std::uint64_t now() { return VirtualClock::instance().nowNs(); }

}  // namespace

// The limit is 2^(16 + highBits) - 1, so 6 high bits stop the count at 4194303.
GatheringCounter::GatheringCounter(Phy& phy, std::uint32_t mmd, std::uint32_t lowReg,
                                   std::uint32_t highReg, unsigned highBits, std::uint32_t perMs)
    : phy_(phy),
      mmd_(mmd),
      regs_{lowReg, highReg},
      max_((std::uint64_t{1} << (16 + highBits)) - 1),
      per_ms_(perMs),
      since_ns_(now()) {
  phy_.onRead(mmd, lowReg, [this](std::uint16_t) { return pairWord(false); });
  phy_.onRead(mmd, highReg, [this](std::uint16_t) { return pairWord(true); });
}

GatheringCounter::GatheringCounter(Phy& phy, std::uint32_t mmd, std::uint32_t reg,
                                   std::uint32_t perMs)
    : phy_(phy), mmd_(mmd), regs_{reg, reg}, max_(0xFFFF), per_ms_(perMs), since_ns_(now()) {
  phy_.onRead(mmd, reg, [this](std::uint16_t) { return static_cast<std::uint16_t>(take()); });
}

GatheringCounter::~GatheringCounter() {
  // The callbacks capture `this`, so they must go before the object does; the PHY has to outlive
  // it.
  for (std::uint32_t r : regs_) phy_.onRead(mmd_, r, nullptr);
}

std::uint32_t GatheringCounter::take() {
  const std::uint64_t t = now();
  // Saturates instead of wrapping. At 300 per ms, 10000 ns give 3; the fraction is dropped, as the
  // interval restarts here.
  const std::uint64_t count = std::min<std::uint64_t>((t - since_ns_) * per_ms_ / kNsPerMs, max_);
  since_ns_ = t;
  current_ = static_cast<std::uint32_t>(count);
  taken_.push_back(current_);
  return current_;
}

std::uint16_t GatheringCounter::pairWord(bool high) {
  if (high == phy_.highWordFirst()) {
    take();
    second_due_ = true;
  } else if (second_due_) {
    second_due_ = false;
  } else {
    // Second word without a fresh first: it still returns its half of the last count taken.
    ++torn_;
  }
  return static_cast<std::uint16_t>(high ? current_ >> 16 : current_);
}

LineCounters::LineCounters(Phy& phy, std::uint32_t family) {
  constexpr std::uint32_t k3 = 0x03;
  pcsE820 = std::make_unique<GatheringCounter>(phy, k3, 0xE820, 0xE821, 16, 9000);
  pcsE810 = std::make_unique<GatheringCounter>(phy, k3, 0xE810, 0xE811, 6, 300);
  for (std::uint32_t i = 0; i < 5; ++i)
    bins[i] = std::make_unique<GatheringCounter>(phy, k3, 0xE840 + 2 * i, 0xE841 + 2 * i, 16,
                                                 1000 * (i + 1));
  const bool tarvoKesh = family == ZQ_TARVO || family == ZQ_KESH;
  const std::uint32_t narrow = tarvoKesh ? 0xE850 : 0xE84A;
  for (std::uint32_t i = 0; i < 3; ++i)
    bins[5 + i] = std::make_unique<GatheringCounter>(phy, k3, narrow + i, 3 + i);
  // For TARVO and KESH, bins 8 and 9 are not created.
  if (!tarvoKesh)
    for (std::uint32_t i = 0; i < 2; ++i)
      bins[8 + i] = std::make_unique<GatheringCounter>(phy, k3, 0xE84D + i, 1 + i);
  e808 = std::make_unique<GatheringCounter>(phy, k3, 0xE808, 2);
}

}  // namespace simphy

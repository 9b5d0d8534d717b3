/*
 * Scripts the busy bit that a PHY shows in one register. Reads of the register pass through
 * busyNow(), which uses up a read count or compares the virtual clock with a deadline. Waits on
 * the PHY count as polls and can arm the next busy period.
 */
#include "simphy/busy.h"

#include "simphy/clock.h"

namespace simphy {

namespace {
constexpr std::uint32_t kMmd = 0x1E, kReg = 0xC831;
constexpr std::uint16_t kBusyBit = 0x8000;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
}  // namespace

// The hooks capture this, so the script must stay in place while the PHY can call them.
BusyScript::BusyScript(Phy& phy) : phy_(phy) {
  phy_.onRead(kMmd, kReg, [this](std::uint16_t stored) {
    const auto rest = static_cast<std::uint16_t>(stored & ~kBusyBit);
    return busyNow() ? static_cast<std::uint16_t>(rest | kBusyBit) : rest;
  });
  phy_.onWait([this](std::uint32_t) {
    ++polls_;
    const std::size_t index = polls_ - 1;
    if (next_poll_) {
      arm(*next_poll_);
      next_poll_.reset();
    } else if (per_poll_) {
      // With a plan of two, the first wait arms plan[0], the second plan[1], and later ones
      // afterwards_.
      arm(index < plan_.size() ? plan_[index] : afterwards_);
    }
  });
}

void BusyScript::once(Busy b) {
  per_poll_ = false;
  next_poll_.reset();
  arm(b);
}

void BusyScript::untilNs(std::uint64_t virtualNs) {
  per_poll_ = false;
  next_poll_.reset();
  reads_left_ = 0;
  until_ns_ = virtualNs;
}

void BusyScript::perPoll(std::vector<Busy> plan, Busy afterwards) {
  per_poll_ = true;
  next_poll_.reset();
  plan_ = std::move(plan);
  afterwards_ = afterwards;
  polls_ = 0;
  arm(Busy::never());  // until the first poll
}

void BusyScript::arm(Busy b) {
  reads_left_ = 0;
  until_ns_ = 0;
  const std::uint64_t now = VirtualClock::instance().nowNs();
  switch (b.kind) {
    case Busy::Kind::Reads: reads_left_ = b.amount; break;
    // Armed at 1000 for 500 ns, it is busy at 1499 and idle at 1500.
    case Busy::Kind::ForNs: until_ns_ = now + b.amount; break;
    case Busy::Kind::Forever: until_ns_ = kNever; break;
  }
}

bool BusyScript::busyNow() {
  bool busy = false;
  if (reads_left_ > 0) {
    --reads_left_;
    busy = true;
  } else if (VirtualClock::instance().nowNs() < until_ns_) {
    busy = true;
  }
  if (busy) ++busy_reads_;
  return busy;
}

}  // namespace simphy

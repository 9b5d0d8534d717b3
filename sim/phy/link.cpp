/*
 * Simulates a link that drops when software restarts autonegotiation through 07.0000 and returns
 * once enough waiting has passed. Each restart takes the next scripted outcome, and the wait
 * listener adds up delays until that outcome's time is reached. Register changes go in with poke,
 * so they run no write hook.
 */
#include "simphy/link.h"

#include "simphy/connection.h"

namespace simphy {
namespace {

constexpr std::uint32_t kAn = 0x07, kControl = 0x0000, kMasterSlaveControl = 0x0020,
                        kMasterSlaveStatus = 0x0021;
constexpr std::uint32_t kVendor = 0x1E, kMetric = 0xC884;
constexpr std::uint16_t kRestart = 0x0200, kReset = 0x8000;
constexpr std::uint16_t kManual = 0x8000, kMaster = 0x4000;

}  // namespace

Link::Link(Phy& phy) : phy_(phy) {
  phy_.onWrite(kAn, kControl, [this](std::uint16_t v) { control(v); });
  waits_ = phy_.onWait([this](std::uint32_t d) { waited(d); });
}

// Both callbacks capture this, so they must be detached before the object goes.
Link::~Link() {
  phy_.onWrite(kAn, kControl, nullptr);
  phy_.removeWaitListener(waits_);
}

// The restart count is kept: after two restarts, the next one uses each[2].
void Link::script(std::vector<Renegotiation> each, Renegotiation afterwards) {
  plan_ = std::move(each);
  afterwards_ = afterwards;
}

void Link::up(const Renegotiation& r) {
  down_ = false;
  setConnectionCode(phy_, 4);
  setRateCode(phy_, r.rate);
  phy_.poke(kVendor, kMetric,
            static_cast<std::uint16_t>((phy_.peek(kVendor, kMetric) & 0xFF00) | r.metric));
  const std::uint16_t ms = phy_.peek(kAn, kMasterSlaveControl);
  if (ms & kManual) {
    const std::uint16_t status = phy_.peek(kAn, kMasterSlaveStatus);
    phy_.poke(kAn, kMasterSlaveStatus,
              static_cast<std::uint16_t>((status & ~kMaster) | (ms & kMaster)));
  }
}

void Link::control(std::uint16_t value) {
  // Restart and reset read back as 0, as self-clearing bits do.
  phy_.poke(kAn, kControl, static_cast<std::uint16_t>(value & ~(kRestart | kReset)));
  if (!(value & kRestart)) return;
  const std::size_t index = renegotiations_++;
  current_ = index < plan_.size() ? plan_[index] : afterwards_;
  down_ = true;
  waited_ = 0;
  setConnectionCode(phy_, kDownCode);
  for (const auto& fn : on_renegotiation_) fn(index);
}

void Link::waited(std::uint32_t duration) {
  // An outcome without upAfter keeps the link down until another restart.
  if (!down_ || !current_.upAfter) return;
  waited_ += duration;
  if (waited_ >= *current_.upAfter) up(current_);
}

}  // namespace simphy

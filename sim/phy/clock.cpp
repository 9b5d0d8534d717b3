/*
 * Derives C library style ticks and seconds from one shared virtual nanosecond count, rounding
 * down, with seconds offset by kEpoch.
 */
#include "simphy/clock.h"

namespace simphy {

VirtualClock& VirtualClock::instance() {
  static VirtualClock clock;
  return clock;
}

std::clock_t VirtualClock::ticks() const {
  constexpr std::uint64_t kNsPerTick = 1000000000u / CLOCKS_PER_SEC;
  return static_cast<std::clock_t>(nowNs() / kNsPerTick);
}

std::time_t VirtualClock::seconds() const {
  return kEpoch + static_cast<std::time_t>(nowNs() / 1000000000u);
}

}  // namespace simphy

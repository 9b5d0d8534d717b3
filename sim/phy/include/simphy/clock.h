// The virtual clock of a simulated PHY test: every MDIO access and every wait
// moves it on, and the test program's clock(), time() and monotonic
// clock_gettime() read it (hooks.cpp), so the library's time-outs pass in
// milliseconds of real time.  It is atomic: the hooks and clock() may be
// called from several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace simphy {

// The monotonic clock reads this much more than the virtual time.
inline constexpr std::uint64_t kMonotonicBaseNs = 1000ull * 1000000000u;

class VirtualClock {
 public:
  // The one clock of the process; clock() and time() have no argument to
  // name another.
  static VirtualClock& instance();

  std::uint64_t nowNs() const { return now_ns_.load(std::memory_order_relaxed); }
  void advanceNs(std::uint64_t ns) { now_ns_.fetch_add(ns, std::memory_order_relaxed); }
  void reset() { now_ns_.store(0, std::memory_order_relaxed); }

  // Processor time in clock() ticks (CLOCKS_PER_SEC a second).
  std::clock_t ticks() const;
  // Calendar time: kEpoch plus the whole virtual seconds passed.
  std::time_t seconds() const;

  static constexpr std::time_t kEpoch = 1767225600;  // 2026-01-01 00:00:00 UTC

 private:
  std::atomic<std::uint64_t> now_ns_{0};
};

}  // namespace simphy

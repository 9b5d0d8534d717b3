// An exclusive flock that is waited for in the kernel, but only up to a
// deadline on CLOCK_MONOTONIC.
#pragma once

#include <time.h>

#include <cstdint>

namespace records {

// Takes an exclusive flock on FD, waiting until DEADLINE_NS (CLOCK_MONOTONIC,
// nanoseconds): 0 once it is held, ETIMEDOUT at the deadline, or the errno
// of a failed lock.  A timer signal directed at the calling thread ends the
// blocking wait at the deadline; the signal's former handling is restored.
int lock_until(int fd, int64_t deadline_ns) noexcept;

constexpr int64_t kNsPerSec = 1000000000;

// CLOCK_MONOTONIC in nanoseconds.
int64_t monotonic_ns() noexcept;

inline struct timespec to_timespec(int64_t ns) {
  return {static_cast<time_t>(ns / kNsPerSec), static_cast<long>(ns % kNsPerSec)};
}

}  // namespace records

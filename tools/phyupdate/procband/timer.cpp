// The prerequisite timer: a CLOCK_BOOTTIME timer (it keeps counting while the
// system is suspended) armed absolute for the next whole second at which a
// missing directory is tried again or a deadline passes.
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "messages.h"
#include "procband.h"

namespace {

// Disarms and closes the timer descriptor when it is open.
void close_timer() {
  pollfd& entry = procband_ctx.pollfd[PROCBAND_POLL_TIMER];
  if (entry.fd < 0) return;
  const itimerspec off{};
  if (::timerfd_settime(entry.fd, 0, &off, nullptr) != 0) {
    PROCBAND_SAY(kTimerStopFailed, std::strerror(errno));
  }
  ::close(entry.fd);
  entry = pollfd{-1, 0, 0};
}

int add_seconds(int now, int seconds) {
  const long long sum = static_cast<long long>(now) + seconds;
  return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

// The earliest second to wake up at, or 0 for none.  Slots whose deadline
// has passed are given up on here.
int earliest_candidate(bool* clock_failed) {
  int now = 0;
  int earliest = 0;
  for (procband_prereq& slot : procband_ctx.prereq) {
    if (!slot.enabled || (slot.deadline <= 0 && slot.retry <= 0)) continue;
    if (now == 0) {
      now = procband_boottime_now();
      if (now <= 0) {
        *clock_failed = true;
        return 0;
      }
    }
    int candidate;
    if (slot.deadline == 0) {
      continue;
    } else if (slot.deadline < 0) {
      candidate = add_seconds(now, slot.retry);
    } else if (slot.deadline <= now) {
      slot.satisfied = 1;
      slot.deadline = 0;
      slot.retry = -1;
      continue;
    } else {
      const int retry_at = slot.retry > 0 ? add_seconds(now, slot.retry) : INT_MAX;
      candidate = retry_at <= slot.deadline ? retry_at : slot.deadline;
    }
    if (earliest == 0 || candidate < earliest) earliest = candidate;
  }
  return earliest;
}

}  // namespace

extern "C" void procband_arm_prerequisite_timer(int force) noexcept {
  procband_context& ctx = procband_ctx;
  if (ctx.armed_expiry == 0 || (ctx.armed_expiry > 0 && !force)) return;

  bool clock_failed = false;
  const int expiry = earliest_candidate(&clock_failed);
  if (clock_failed) {
    PROCBAND_SAY(kNoTimeForTimer);
    return;
  }
  if (expiry == 0) {
    // Nothing to wait for now.  The timer is not stopped for good: a
    // directory found missing later (once an earlier prerequisite is met)
    // must still be tried again, and poll has no time-out of its own.
    close_timer();
    ctx.armed_expiry = -1;
    return;
  }

  pollfd& entry = ctx.pollfd[PROCBAND_POLL_TIMER];
  if (entry.fd < 0) {
    const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
      PROCBAND_SAY(kTimerCreateFailed, std::strerror(errno));
      return;
    }
    entry = pollfd{fd, POLLIN, 0};
  }
  itimerspec at{};
  at.it_value.tv_sec = expiry;
  if (::timerfd_settime(entry.fd, TFD_TIMER_ABSTIME, &at, nullptr) != 0) {
    PROCBAND_SAY(kTimerArmFailed);
    return;
  }
  ctx.armed_expiry = expiry;
}

extern "C" void procband_stop_prerequisite_timer(void) noexcept {
  close_timer();
  procband_ctx.armed_expiry = 0;
}

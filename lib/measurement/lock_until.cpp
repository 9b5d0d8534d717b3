// flock(2) blocks without a time limit.  A waiter here lets the kernel queue
// it (the lock is handed on the moment its holder lets go or dies) and has a
// timer of its own interrupt the wait at the deadline.
#include "measurement/lock_until.h"

#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace records {

namespace {

// Should the first expiry come before the wait has begun, the next one
// still ends it.
constexpr int64_t kRepeatNs = 10 * 1000 * 1000;
constexpr int kWakeSignal = SIGALRM;

void wake(int) {}

// While it lives, kWakeSignal interrupts the calling thread's blocking calls
// from the deadline on.
class WakeTimer {
 public:
  explicit WakeTimer(int64_t delay_ns) {
    struct sigaction sa {};
    sa.sa_handler = wake;  // no SA_RESTART: the wait returns EINTR
    sigemptyset(&sa.sa_mask);
    installed_ = sigaction(kWakeSignal, &sa, &old_action_) == 0;
    if (!installed_) {
      error_ = errno;
      return;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, kWakeSignal);
    pthread_sigmask(SIG_UNBLOCK, &set, &old_mask_);
    struct sigevent sev {};
    sev.sigev_notify = SIGEV_THREAD_ID;
    sev.sigev_signo = kWakeSignal;
    sev._sigev_un._tid = gettid();
    armed_ = timer_create(CLOCK_MONOTONIC, &sev, &timer_) == 0;
    if (!armed_) {
      error_ = errno;
      return;
    }
    struct itimerspec when {};
    when.it_value = to_timespec(delay_ns > 0 ? delay_ns : 1);
    when.it_interval = to_timespec(kRepeatNs);
    timer_settime(timer_, 0, &when, nullptr);
  }
  ~WakeTimer() {
    // A signal raised before the timer is gone arrives unblocked, while our
    // handler is still in place.
    if (armed_) timer_delete(timer_);
    if (!installed_) return;
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    sigaction(kWakeSignal, &old_action_, nullptr);
  }
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;
  // 0 once armed, or the errno that kept it from being armed.
  int error() const { return error_; }

 private:
  struct sigaction old_action_ {};
  sigset_t old_mask_{};
  timer_t timer_{};
  bool installed_ = false;
  bool armed_ = false;
  int error_ = 0;
};

}  // namespace

int64_t monotonic_ns() noexcept {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * kNsPerSec + ts.tv_nsec;
}

int lock_until(int fd, int64_t deadline_ns) noexcept {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK && errno != EINTR) return errno;
  WakeTimer timer(deadline_ns - monotonic_ns());
  if (int err = timer.error()) return err;
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) return 0;
    if (errno != EINTR) return errno;
    if (monotonic_ns() >= deadline_ns) return ETIMEDOUT;
  }
}

}  // namespace records

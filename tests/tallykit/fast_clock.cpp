/*
 * Defines libc's time functions under their own names and converts between real and virtual time
 * on the way to the kernel. Clock readings go from real to virtual, while deadlines and spans go
 * from virtual to real, all through one linear scale that fast_clock_set replaces. With factor 1
 * the arguments pass through unchanged.
 */
#include "fast_clock.h"

#include <dlfcn.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t kNsPerSec = 1000000000;

// virtual = base_virtual + (real - base_real) * factor
struct Scale {
  int64_t base_real = 0;
  int64_t base_virtual = 0;
  int64_t factor = 1;
};
// Set while the program is quiet (at its start, or by the test between
// cases); read by every call.
std::atomic<int64_t> base_real{0}, base_virtual{0}, factor_now{1};

// The three loads are not one atomic step, so a change of factor during a call could mix old and
// new values.
Scale current() { return {base_real.load(), base_virtual.load(), factor_now.load()}; }

int64_t ns_of(const struct timespec& ts) { return ts.tv_sec * kNsPerSec + ts.tv_nsec; }

struct timespec timespec_of(int64_t ns) {
  return {static_cast<time_t>(ns / kNsPerSec), static_cast<long>(ns % kNsPerSec)};
}

int64_t real_now() {
  struct timespec ts;
  // The raw system call bypasses the clock_gettime defined below, which would return virtual time.
  syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
  return ns_of(ts);
}

// With both bases at 100 s and factor 10, real 103 s reads as 130 s, and real_of turns 130 s back
// into 103 s.
int64_t virtual_of(const Scale& s, int64_t real) { return s.base_virtual + (real - s.base_real) * s.factor; }
int64_t real_of(const Scale& s, int64_t virt) { return s.base_real + (virt - s.base_virtual) / s.factor; }

// A span of virtual time as real time; never 0 when it was not.
int64_t shorter(const Scale& s, int64_t span) {
  if (span <= 0) return span;
  // 5 ns at factor 10 divides to 0, which would disarm a timer or mean no time-out at all, so it
  // becomes 1.
  int64_t r = span / s.factor;
  return r > 0 ? r : 1;
}

template <typename Fn>
Fn next(const char* name) {
  // RTLD_NEXT finds the definition after this object's own; a plain lookup could return the
  // wrapper and recurse without end.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void read_factor() {
  // Text that is no number parses as 0, which fast_clock_set turns into 1.
  if (const char* v = std::getenv("FAST_CLOCK")) fast_clock_set(static_cast<unsigned>(std::strtoul(v, nullptr, 10)));
}

}  // namespace

extern "C" {

void fast_clock_set(unsigned factor) {
  Scale old = current();
  int64_t now = real_now();
  // The virtual time reached under the old scale becomes the new base. Going from factor 10 to 20
  // when virtual time is 130 s, one real second later gives 150 s.
  base_virtual = virtual_of(old, now);
  base_real = now;
  factor_now = factor > 0 ? factor : 1;
}

int64_t fast_clock_real_ns() { return real_now(); }

int clock_gettime(clockid_t id, struct timespec* ts) {
  long rc = syscall(SYS_clock_gettime, id, ts);
  Scale s = current();
  if (rc == 0 && id == CLOCK_MONOTONIC && s.factor > 1) *ts = timespec_of(virtual_of(s, ns_of(*ts)));
  return static_cast<int>(rc);
}

int sem_clockwait(sem_t* sem, clockid_t id, const struct timespec* abstime) {
  using Fn = int (*)(sem_t*, clockid_t, const struct timespec*);
  static Fn real = next<Fn>("sem_clockwait");
  Scale s = current();
  if (id != CLOCK_MONOTONIC || s.factor == 1) return real(sem, id, abstime);
  // The deadline is an absolute virtual time, so it is mapped as a point on the clock, not divided
  // as a span.
  struct timespec until = timespec_of(real_of(s, ns_of(*abstime)));
  return real(sem, id, &until);
}

int timer_settime(timer_t timer, int flags, const struct itimerspec* value, struct itimerspec* old) {
  using Fn = int (*)(timer_t, int, const struct itimerspec*, struct itimerspec*);
  static Fn real = next<Fn>("timer_settime");
  Scale s = current();
  if (s.factor == 1 || !value) return real(timer, flags, value, old);
  struct itimerspec r = *value;
  int64_t first = ns_of(value->it_value);
  // A zero it_value disarms the timer and must stay zero; real_of could make it another time. The
  // interval is a span even with TIMER_ABSTIME.
  if (first != 0) r.it_value = timespec_of(flags & TIMER_ABSTIME ? real_of(s, first) : shorter(s, first));
  r.it_interval = timespec_of(shorter(s, ns_of(value->it_interval)));
  int rc = real(timer, flags, &r, old);
  if (rc == 0 && old) {
    // The old setting comes back as real time left, so it is multiplied to give the program
    // virtual time.
    old->it_value = timespec_of(ns_of(old->it_value) * s.factor);
    old->it_interval = timespec_of(ns_of(old->it_interval) * s.factor);
  }
  return rc;
}

int setsockopt(int fd, int level, int name, const void* value, socklen_t len) {
  using Fn = int (*)(int, int, int, const void*, socklen_t);
  static Fn real = next<Fn>("setsockopt");
  Scale s = current();
  if (s.factor == 1 || level != SOL_SOCKET || (name != SO_SNDTIMEO && name != SO_RCVTIMEO) ||
      len < sizeof(struct timeval))
    return real(fd, level, name, value, len);
  struct timeval tv;
  std::memcpy(&tv, value, sizeof tv);
  // Counted in microseconds: 30 s at factor 10 becomes 3 s. Zero, which means no time-out, stays
  // zero.
  int64_t us = shorter(s, static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec);
  tv = {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  return real(fd, level, name, &tv, sizeof tv);
}

}  // extern "C"

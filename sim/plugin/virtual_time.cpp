// The virtual clock seen by the whole process when the plug-in is
// LD_PRELOADed: time() and clock_gettime() (real-time and monotonic clocks)
// return the time at load plus the simulator's virtual time, and each call
// moves the virtual time on by FLASHSIM_CLOCK_STEP_NS.  A program that polls
// a busy part for tens of seconds then finishes in a fraction of one, and the
// part's busy times run on the same clock.  Loaded by dlopen only, the
// plug-in's definitions are not seen by the program and nothing changes.
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "simulator.h"

namespace {

using clock_gettime_fn = int (*)(clockid_t, struct timespec*);

clock_gettime_fn real_clock_gettime() {
  static clock_gettime_fn fn =
      reinterpret_cast<clock_gettime_fn>(dlsym(RTLD_NEXT, "clock_gettime"));
  return fn;
}

struct Bases {
  bool active = false;
  struct timespec realtime{}, monotonic{};
};

Bases& bases() {
  static Bases b = [] {
    Bases v;
    const char* preload = std::getenv("LD_PRELOAD");
    const std::string& file = flashsim::simulator().file();
    v.active = preload && !file.empty() && std::strstr(preload, file.c_str()) != nullptr;
    if (real_clock_gettime()) {
      real_clock_gettime()(CLOCK_REALTIME, &v.realtime);
      real_clock_gettime()(CLOCK_MONOTONIC, &v.monotonic);
    }
    return v;
  }();
  return b;
}

bool virtual_time(clockid_t id, struct timespec* ts) {
  Bases& b = bases();
  if (!b.active || (id != CLOCK_REALTIME && id != CLOCK_MONOTONIC)) return false;
  flashsim::Simulator& sim = flashsim::simulator();
  uint64_t step = sim.config() ? sim.config()->clock_step_ns : 100000;
  sim.context().clock.advance(step);
  const struct timespec& base = id == CLOCK_REALTIME ? b.realtime : b.monotonic;
  uint64_t ns = uint64_t(base.tv_nsec) + sim.context().clock.now_ns();
  ts->tv_sec = base.tv_sec + static_cast<time_t>(ns / 1000000000);
  ts->tv_nsec = static_cast<long>(ns % 1000000000);
  return true;
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* ts) noexcept {
  if (virtual_time(id, ts)) return 0;
  clock_gettime_fn real = real_clock_gettime();
  return real ? real(id, ts) : -1;
}

extern "C" time_t time(time_t* out) noexcept {
  struct timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (out) *out = ts.tv_sec;
  return ts.tv_sec;
}

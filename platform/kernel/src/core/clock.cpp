// Virtual time: a nanosecond clock that only tests and sleeps move, the
// jiffies derived from it (CONFIG_HZ a second, starting 300 s before the
// 32-bit wrap),
// and the timers, which run in softirq context when their jiffy passes.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core.h"
#include "uk_harness.h"

extern "C" {
// The cast through unsigned int keeps the upper half of a 64-bit long zero. With a CONFIG_HZ of
// 1000 the start is 2^32 - 300000 = 4294667296.
volatile unsigned long jiffies = static_cast<unsigned long>(static_cast<unsigned int>(-300 * CONFIG_HZ));
}

namespace uk {
namespace {

constexpr unsigned long kInitialJiffies = static_cast<unsigned long>(static_cast<unsigned int>(-300 * CONFIG_HZ));
constexpr uint64_t kNsPerJiffy = 1000000000 / CONFIG_HZ;

struct Timer {
  unsigned long expires;
  void (*fire)(void*);
  // Address used to name the timer in reports and to find the module that owns it; the call itself
  // goes through fire.
  const void* code;
  std::string module;
};

std::mutex g_clock_mu;  // moves of the clock
std::atomic<uint64_t> g_ns{0};
std::mutex g_mu;        // timers
std::condition_variable g_cv;
std::map<void*, Timer> g_timers;
// Timer whose function is running now, guarded by g_mu. It is only compared, never dereferenced,
// so the function may free its timer.
void* g_running = nullptr;
std::thread::id g_running_thread;
std::mutex g_run_mu;    // one thread runs timers at a time
uint64_t g_rng = 0x853c49e6748fea9bULL;
std::mutex g_rng_mu;

// Called with g_clock_mu held. The waiters are woken last, so that they test their deadlines
// against the new jiffies.
void set_clock(uint64_t ns) {
  g_ns.store(ns);
  jiffies = kInitialJiffies + ns / kNsPerJiffy;
  notify_all_waiters();
}

// Earliest pending expiry, if any.
bool next_expiry(unsigned long& out) {
  // Leaves out untouched when no timer is pending. The signed difference keeps the order right
  // across a wrap of the counter.
  std::lock_guard lk(g_mu);
  bool found = false;
  for (const auto& [t, tm] : g_timers) {
    if (!found || static_cast<long>(tm.expires - out) < 0) out = tm.expires;
    found = true;
  }
  return found;
}

const bool g_registered = [] {
  add_leftover_check([](const std::string& module, std::vector<std::string>& out) {
    std::lock_guard lk(g_mu);
    take_owned(g_timers, module, out, [](const auto& t) {
      return format("timer %p (%s) still pending", t.first,
                    describe_code(t.second.code).c_str());
    });
  });
  return true;
}();

}  // namespace

void run_due_timers() {
  ThreadContext& c = context();
  // Leaves the timers for later when this thread is atomic. It also stops a timer function from
  // getting here again and trying g_run_mu, which its own thread already holds.
  if (c.preempt != 0 || c.irqs_off) return;
  std::unique_lock run(g_run_mu, std::try_to_lock);
  if (!run.owns_lock()) return;
  for (;;) {
    void* timer = nullptr;
    void (*fire)(void*) = nullptr;
    {
      std::lock_guard lk(g_mu);
      const unsigned long now = jiffies;
      // Picks the earliest timer that is due. At jiffy 100, with expiries of 95, 90 and 120, the
      // rounds fire 90, then 95, and then stop.
      for (const auto& [t, tm] : g_timers) {
        if (static_cast<long>(now - tm.expires) >= 0 &&
            (!timer || static_cast<long>(tm.expires - g_timers[timer].expires) < 0)) {
          timer = t;
        }
      }
      if (!timer) break;
      fire = g_timers[timer].fire;
      // Removed before the call, so the function can arm its own timer again without the new entry
      // being lost.
      g_timers.erase(timer);
      g_running = timer;
      g_running_thread = std::this_thread::get_id();
    }
    // g_mu is free during the call, so the function may arm, cancel or query timers.
    c.preempt += kSoftirqOffset;
    fire(timer);
    c.preempt -= kSoftirqOffset;
    check_balanced("timer function", 0, 0);
    {
      std::lock_guard lk(g_mu);
      g_running = nullptr;
    }
    g_cv.notify_all();
  }
}

// Moves the clock from expiry to expiry, so that a timer function sees the jiffy it was due at and
// not the final time. With timers at +2 and +5 jiffies, an advance of 10 stops at 2, at 5 and then
// at 10.
void advance_clock(uint64_t ns, bool may_run_timers) {
  std::unique_lock clk(g_clock_mu);
  const uint64_t target = g_ns.load() + ns;
  if (may_run_timers) {
    unsigned long next;
    while (next_expiry(next)) {
      const uint64_t at = (next - kInitialJiffies) * kNsPerJiffy;
      if (static_cast<long>(next - jiffies) > 0 && at > target) break;
      // Another thread may have moved the clock while the lock was dropped, so time is only ever
      // set forward.
      if (at > g_ns.load()) set_clock(at);
      // Dropped so that a timer function can advance the clock itself without deadlocking on
      // g_clock_mu.
      clk.unlock();
      run_due_timers();
      clk.lock();
      unsigned long again;
      // A timer that is still due means run_due_timers did not get to it. That also happens when
      // this thread is atomic, and going round again would then spin for good.
      if (next_expiry(again) && static_cast<long>(again - jiffies) <= 0) {
        break;  // another thread runs timers; leave the rest to it
      }
    }
  }
  if (target > g_ns.load()) set_clock(target);
  clk.unlock();
  if (may_run_timers) run_due_timers();
}

}  // namespace uk

using namespace uk;

extern "C" {

unsigned long long uk_clock_ns(void) { return g_ns.load(); }

void uk_clock_advance_ns(unsigned long long ns, int may_run_timers) {
  advance_clock(ns, may_run_timers != 0);
}

// Arming a pending timer replaces its expiry and function; the result tells whether it was
// pending.
int uk_timer_arm(void* timer, unsigned long expires, void (*fire)(void*), const void* code) {
  std::string module = module_of(code);
  std::lock_guard lk(g_mu);
  const bool was = g_timers.count(timer) != 0;
  g_timers[timer] = {expires, fire, code, std::move(module)};
  return was;
}

int uk_timer_cancel(void* timer, int sync) {
  std::unique_lock lk(g_mu);
  const bool was = g_timers.erase(timer) != 0;
  if (sync && g_running == timer) {
    if (g_running_thread == std::this_thread::get_id()) {
      report("del_timer_sync called from the timer's own function (it would wait for itself)");
    } else {
      // The wait releases g_mu, which the running thread needs in order to clear g_running.
      g_cv.wait(lk, [&] { return g_running != timer; });
    }
  }
  return was;
}

int uk_timer_pending(const void* timer) {
  std::lock_guard lk(g_mu);
  return g_timers.count(const_cast<void*>(timer)) != 0;
}

// A xorshift generator with a fixed start, so the same seed and the same calls give the same bytes
// on each run.
void uk_random_bytes(void* buf, uk_size_t len) {
  std::lock_guard lk(g_rng_mu);
  auto* b = static_cast<unsigned char*>(buf);
  for (size_t i = 0; i < len; ++i) {
    g_rng ^= g_rng << 13;
    g_rng ^= g_rng >> 7;
    g_rng ^= g_rng << 17;
    b[i] = static_cast<unsigned char>(g_rng >> 24);
  }
}

unsigned long uk_jiffies(void) noexcept { return jiffies; }

unsigned int uk_hz(void) noexcept { return CONFIG_HZ; }
uint64_t uk_clock_now_ns(void) noexcept { return g_ns.load(); }

void uk_advance_jiffies(unsigned long n) noexcept { advance_clock(n * kNsPerJiffy, true); }

void uk_random_seed(uint64_t seed) noexcept {
  std::lock_guard lk(g_rng_mu);
  // Xorshift never leaves a state of zero, so a zero seed becomes 1.
  g_rng = seed ? seed : 1;
}

}  // extern "C"

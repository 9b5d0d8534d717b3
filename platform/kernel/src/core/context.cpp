// Execution context of each thread (process, softirq, hard-irq; preempt and
// interrupt state), the lock tracker and the blocking primitives beneath
// mutexes and wait queues.
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core.h"
#include "uk_harness.h"

namespace uk {
namespace {

thread_local ThreadContext t_ctx;
// One counter for all wait queues and the clock; any change sends every sleeper back to test its
// own reason to wait.
std::atomic<uint64_t> g_generation{0};
// Sum of the read-side nesting depths of all threads, so a thread nested twice counts as 2.
std::atomic<int> g_rcu_readers{0};

// What has been seen so far of all locks that share a key. A class is at fault once it has been
// taken in interrupt context and also with that kind of interrupt enabled, even if the two never
// met in time.
struct LockClass {
  std::string name;
  bool in_hardirq = false;
  bool hardirq_on = false;
  bool in_softirq = false;
  bool softirq_on = false;
  bool reported = false;
};
std::mutex g_lock_mu;
std::unordered_map<const void*, LockClass> g_classes;
// The lock order graph, as lockdep keeps it: an edge from each class held
// to each class taken next, over every thread and every lock of the test.
std::unordered_map<const void*, std::set<const void*>> g_after;
std::unordered_map<const void*, std::string> g_class_names;

// The classes on a path of the order graph from `from` to `to` (both
// included), or none when `to` cannot be reached.
std::vector<const void*> order_path(const void* from, const void* to) {
  // Serves as the visited set and as the way back. The start maps to null, which ends the walk
  // that rebuilds the path.
  std::unordered_map<const void*, const void*> came_from{{from, nullptr}};
  std::vector<const void*> queue{from};
  for (size_t i = 0; i < queue.size(); ++i) {
    const void* at = queue[i];
    if (at == to) {
      std::vector<const void*> path;
      for (const void* p = to; p; p = came_from[p]) path.insert(path.begin(), p);
      return path;
    }
    const auto next = g_after.find(at);
    if (next == g_after.end()) continue;
    for (const void* n : next->second) {
      // Only a class seen for the first time is queued, so the search ends even when the graph
      // already has cycles.
      if (came_from.emplace(n, at).second) queue.push_back(n);
    }
  }
  return {};
}

// A new edge held -> taken closes a cycle when taken already leads to held.
void check_order(const void* held, const void* taken) {
  // Called with g_lock_mu held. The graph is searched only for a new edge, so a cycle is not
  // reported again each time the same pair is taken.
  if (!g_after[held].insert(taken).second) return;
  // If A -> B is known and a thread holding B takes A, the path from A to B exists and the report
  // reads B -> A -> B. No thread has to deadlock for this to be found.
  const std::vector<const void*> path = order_path(taken, held);
  if (path.empty()) return;
  std::string chain = g_class_names[held];
  for (const void* k : path) chain += " -> " + g_class_names[k];
  report(format("possible circular locking dependency: %s taken while holding %s closes the "
                "cycle %s",
                g_class_names[taken].c_str(), g_class_names[held].c_str(), chain.c_str()));
}

std::string held_names(const ThreadContext& c) {
  std::string s;
  for (const auto& h : c.held) s += std::string(s.empty() ? "" : ", ") + (h.name ? h.name : "?");
  return s.empty() ? "none" : s;
}

void check_irq_safety(const void* key, const char* name, int kind, const ThreadContext& c) {
  // These kinds are left out of the interrupt check but still take part in the order graph.
  if (kind == UK_LOCK_MUTEX || kind == UK_LOCK_RWREAD) return;
  LockClass& cl = g_classes[key];
  if (cl.name.empty()) cl.name = name ? name : "?";
  const bool hardirq = (c.preempt & 0xf0000) != 0;
  // Serving a softirq adds 0x100 and disabling softirqs adds 0x200. A count of 0x200 therefore
  // means only disabled, while 0x100 means a softirq is running; both make bh_off true.
  const bool serving_softirq = (c.preempt & kSoftirqOffset) != 0;
  const bool bh_off = (c.preempt & 0xff00) != 0;
  // A lock taken outside a hard interrupt with interrupts off sets neither flag, since that use
  // cannot be interrupted by a handler wanting the same lock.
  if (hardirq) cl.in_hardirq = true;
  else if (!c.irqs_off) cl.hardirq_on = true;
  if (serving_softirq) cl.in_softirq = true;
  else if (!bh_off && !c.irqs_off && !hardirq) cl.softirq_on = true;
  if (cl.reported) return;
  if (cl.in_hardirq && cl.hardirq_on) {
    cl.reported = true;
    report("inconsistent lock state: " + cl.name +
           " is taken in hard-irq context and elsewhere with interrupts enabled");
  } else if (cl.in_softirq && cl.softirq_on) {
    cl.reported = true;
    report("inconsistent lock state: " + cl.name +
           " is taken in softirq context and elsewhere with softirqs enabled");
  }
}

}  // namespace

ThreadContext& context() { return t_ctx; }

// Reports without testing anything; callers check may_sleep first.
void might_sleep_at(const std::string& where, const char* what) {
  const ThreadContext& c = t_ctx;
  report(format("BUG: sleeping function called from invalid context at %s (%s): "
                "in_atomic(): %d, irqs_disabled(): %d, preempt count %#x, held locks: %s",
                where.c_str(), what, c.preempt != 0, c.irqs_off != 0, c.preempt,
                held_names(c).c_str()));
}

bool may_sleep() { return t_ctx.preempt == 0 && !t_ctx.irqs_off; }

void notify_all_waiters() {
  // The count changes before the notify, because a waiter that finds its old value goes back to
  // sleep.
  g_generation.fetch_add(1);
  g_generation.notify_all();
}

void check_balanced(const char* where, int preempt_before, int irqs_before) {
  ThreadContext& c = t_ctx;
  if (c.preempt != preempt_before || c.irqs_off != irqs_before) {
    report(format("%s returned with an unbalanced context (preempt count %#x, interrupts %s; held locks: %s)",
                  where, c.preempt, c.irqs_off ? "disabled" : "enabled", held_names(c).c_str()));
    // Puts the context back as it was, so one leak does not make later calls on this thread report
    // as well.
    c.preempt = preempt_before;
    c.irqs_off = irqs_before;
    c.held.clear();
  }
}

}  // namespace uk

using namespace uk;

extern "C" {

int* uk_preempt_count_ptr(void) { return &t_ctx.preempt; }
int uk_irqs_disabled(void) { return t_ctx.irqs_off != 0; }

unsigned long uk_irq_save(void) {
  // A nested save returns 0, so its restore leaves interrupts off and only the outermost one turns
  // them on again.
  const unsigned long flags = t_ctx.irqs_off ? 0 : 0x200;
  t_ctx.irqs_off = 1;
  return flags;
}

void uk_irq_restore(unsigned long flags) {
  t_ctx.irqs_off = (flags & 0x200) ? 0 : 1;
  // Lines raised while interrupts were off are delivered as soon as they are back on.
  if (!t_ctx.irqs_off) deliver_pending_irqs();
}

void uk_bh_enable(void) {
  // Catches up on timers that run_due_timers passed over while this thread was atomic.
  if (t_ctx.preempt == 0 && !t_ctx.irqs_off) run_due_timers();
}

void uk_might_sleep(const char* what, const char* file, int line) {
  if (may_sleep()) return;
  might_sleep_at(format("%s:%d", file, line), what);
}

void uk_might_sleep_code(const char* what, const void* caller) {
  if (may_sleep()) return;
  might_sleep_at(describe_code(caller), what);
}

// The thread id, not the process id, so each test thread looks like a task of its own.
int uk_current_pid(void) { return static_cast<int>(syscall(SYS_gettid)); }

// The name is read once per thread and kept, so a later rename does not show.
const char* uk_current_comm(void) {
  thread_local char comm[16] = "";
  if (!comm[0]) {
    if (pthread_getname_np(pthread_self(), comm, sizeof comm) != 0 || !comm[0])
      std::snprintf(comm, sizeof comm, "uk-test");
  }
  return comm;
}

int uk_capable(int cap) {
  // The range test comes first, since shifting a 64-bit mask by 64 or more is undefined.
  return cap >= 0 && cap < 64 && ((t_ctx.caps >> cap) & 1) != 0;
}

unsigned int uk_current_euid(void) { return t_ctx.uid; }

// Recursion is judged by the lock itself, order and interrupt use by its key. Two read locks of
// the same lock by one thread are allowed; any other repeat is fatal, as the thread would wait for
// itself.
void uk_lock_acquire(const void* lock, const void* key, const char* name, int kind) {
  ThreadContext& c = t_ctx;
  for (const auto& h : c.held) {
    if (h.lock == lock && !(kind == UK_LOCK_RWREAD && h.kind == UK_LOCK_RWREAD)) {
      uk_fatal("possible recursive locking detected: %s is already held by this thread "
               "(a deadlock on real hardware)", name ? name : "?");
    }
  }
  {
    std::lock_guard lk(g_lock_mu);
    check_irq_safety(key, name, kind, c);
    if (auto it = g_class_names.find(key); it == g_class_names.end())
      g_class_names.emplace(key, name ? name : "?");
    else if (name && it->second != name)
      it->second = name;  // a key reused by a module loaded at the same place
    // Each lock held gets an edge to the new one, not just the latest. Two locks of the same class
    // add none, since an edge from a class to itself would always look like a cycle.
    for (const auto& h : c.held) {
      if (h.key != key) check_order(h.key, key);
    }
  }
  c.held.push_back({lock, key, name, kind});
  ++c.lock_acquisitions;
}

void uk_lock_release(const void* lock) {
  ThreadContext& c = t_ctx;
  // Searches from the newest lock back, but accepts any position, so locks may be released in a
  // different order from the one they were taken in.
  for (auto it = c.held.rbegin(); it != c.held.rend(); ++it) {
    if (it->lock == lock) {
      // A reverse iterator's base is one element further on, so the next one's base is the entry
      // that was found.
      c.held.erase(std::next(it).base());
      return;
    }
  }
  report(format("bad unlock balance: releasing a lock (%p) this thread does not hold", lock));
}

void uk_cpu_relax(void) { sched_yield(); }

// Returns at once if the word no longer holds old, so a change made just before the call is not
// missed.
void uk_word_wait(volatile int* word, int old) {
  std::atomic_ref<int> ref(*const_cast<int*>(word));
  ref.wait(old);
}

// The word must be changed before this call; a waiter that still finds its old value stays asleep.
void uk_word_wake(volatile int* word) {
  std::atomic_ref<int> ref(*const_cast<int*>(word));
  ref.notify_all();
}

void uk_waitq_wake(volatile int* seq) {
  // The queue's own number moves before the global one, so a waiter roused by the second sees the
  // first.
  std::atomic_ref<int>(*const_cast<int*>(seq)).fetch_add(1);
  notify_all_waiters();
}

void uk_waitq_wait(volatile int* seq, int old, int has_deadline, unsigned long deadline) {
  for (;;) {
    // Read before the two tests. A wake-up or clock move that comes after them has changed the
    // generation, so the wait below does not block. Wake-ups meant for other queues just take
    // another turn of the loop.
    const uint64_t g = g_generation.load();
    if (std::atomic_ref<int>(*const_cast<int*>(seq)).load() != old) return;
    if (has_deadline && static_cast<long>(jiffies - deadline) >= 0) return;
    g_generation.wait(g);
  }
}

void uk_rcu_read_lock(void) {
  // Raising the preempt count makes any sleeping call inside the read section show up in
  // may_sleep.
  ++t_ctx.preempt;
  ++t_ctx.rcu_depth;
  g_rcu_readers.fetch_add(1);
}

void uk_rcu_read_unlock(void) {
  if (t_ctx.rcu_depth <= 0) {
    report("rcu_read_unlock without rcu_read_lock");
    return;
  }
  --t_ctx.preempt;
  --t_ctx.rcu_depth;
  g_rcu_readers.fetch_sub(1);
}

// Waits for a moment with no reader on any other thread, including readers that began after the
// call. The caller's own depth is subtracted, so it does not wait for itself: with 3 readers
// counted and a depth of 1, it waits for the other 2.
void uk_synchronize_rcu(void) {
  uk_might_sleep("synchronize_rcu", __FILE__, __LINE__);
  while (g_rcu_readers.load() - t_ctx.rcu_depth > 0) std::this_thread::yield();
}

// Tells whether locks of the two names were ever nested directly, in either order; a link through
// a third lock does not count.
int uk_locks_nested(const char* a, const char* b) noexcept {
  std::lock_guard lk(g_lock_mu);
  auto named = [](const void* key, const char* n) {
    auto it = g_class_names.find(key);
    return it != g_class_names.end() && it->second == n;
  };
  for (const auto& [first, nexts] : g_after) {
    for (const void* next : nexts) {
      if ((named(first, a) && named(next, b)) || (named(first, b) && named(next, a))) return 1;
    }
  }
  return 0;
}

// Bit n grants capability n, for the calling thread only.
void uk_set_capabilities(uint64_t mask) noexcept { t_ctx.caps = mask; }
unsigned long uk_lock_acquisitions(void) noexcept { return t_ctx.lock_acquisitions; }
void uk_set_uid(unsigned int uid) noexcept { t_ctx.uid = uid; }

}  // extern "C"

// Work queues: one worker thread per queue runs the items in process
// context, in order.  An item is pending at most once, as in the kernel.
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core.h"
#include "uk_harness.h"

namespace uk {
namespace {

// Runs queued functions on one worker thread per queue. uk_work_queue records an item in g_pending
// and in its queue's list; the worker takes it out of both, marks it as running, calls it without
// the lock, and then wakes the waiters. Flush and cancel sleep until those marks clear. All of
// this state is guarded by g_mu, and g_cv is shared by workers and waiters alike.
struct Item {
  void* work;
  void (*run)(void*);
  std::string module;
};

struct Queue {
  std::string name;
  std::deque<Item> items;
  void* running = nullptr;
  std::thread::id worker_id;
  bool stop = false;
  std::thread worker;
};

std::mutex& g_mu = *new std::mutex;  // never destroyed: the system queue's worker outlives exit
// Workers and waiters with different conditions sleep on this one variable, so wakeups use
// notify_all; notify_one could wake only a thread whose condition is still false.
std::condition_variable& g_cv = *new std::condition_variable;
std::map<void*, Queue*> g_pending;  // work -> queue
std::vector<Queue*> g_queues;

void worker_main(Queue* q) {
  {
    // Linux limits thread names to 15 characters plus the terminator, so 7 characters of the queue
    // name remain after "kworker/".
    std::string name = ("kworker/" + q->name).substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
  }
  std::unique_lock lk(g_mu);
  q->worker_id = std::this_thread::get_id();
  for (;;) {
    g_cv.wait(lk, [&] { return q->stop || !q->items.empty(); });
    // Stop ends the worker only once the list is empty, so items still queued at that point are
    // run first.
    if (q->items.empty()) return;
    Item it = q->items.front();
    q->items.pop_front();
    // The item stops being pending before it runs, so the function can queue itself again.
    g_pending.erase(it.work);
    q->running = it.work;
    // The lock is not recursive; holding it here would deadlock a function that queues, cancels or
    // flushes work.
    lk.unlock();
    it.run(it.work);
    check_balanced("work function", 0, 0);
    lk.lock();
    q->running = nullptr;
    g_cv.notify_all();
  }
}


// Sets self only when it returns true, telling whether the caller is the worker running that item
// and would therefore wait for itself.
bool is_running(void* work, bool& self) {
  for (Queue* q : g_queues) {
    if (q->running == work) {
      self = q->worker_id == std::this_thread::get_id();
      return true;
    }
  }
  return false;
}

Queue* create(const std::string& name) {
  auto* q = new Queue;
  q->name = name;
  {
    std::lock_guard lk(g_mu);
    g_queues.push_back(q);
  }
  q->worker = std::thread(worker_main, q);
  return q;
}

const bool g_registered = [] {
  add_leftover_check([](const std::string& module, std::vector<std::string>& out) {
    std::lock_guard lk(g_mu);
    for (Queue* q : g_queues) {
      for (auto it = q->items.begin(); it != q->items.end();) {
        if (it->module == module) {
          out.push_back(format("work item %p still queued on %s", it->work, q->name.c_str()));
          // Both records must go together: a stale pending entry would make uk_work_queue refuse
          // this address from then on.
          g_pending.erase(it->work);
          it = q->items.erase(it);
        } else {
          ++it;
        }
      }
    }
  });
  return true;
}();

}  // namespace
}  // namespace uk

using namespace uk;

extern "C" {

void* uk_wq_create(const char* name, int) { return create(name ? name : "wq"); }

void uk_wq_flush(void* wq) {
  auto* q = static_cast<Queue*>(wq);
  std::unique_lock lk(g_mu);
  if (q->worker_id == std::this_thread::get_id()) {
    report("flush_workqueue called from a work item of the same queue (it would wait for itself)");
    return;
  }
  // Waits for the whole queue to go idle, including items added after the flush began.
  g_cv.wait(lk, [&] { return q->items.empty() && !q->running; });
}

void uk_wq_destroy(void* wq) {
  auto* q = static_cast<Queue*>(wq);
  uk_wq_flush(q);
  {
    std::lock_guard lk(g_mu);
    q->stop = true;
    // Unlisted before it is deleted, so that is_running and the leftover check never follow a
    // dangling pointer.
    std::erase(g_queues, q);
  }
  g_cv.notify_all();
  // The worker uses q until it returns, so the join must come before the delete.
  q->worker.join();
  delete q;
}

void* uk_system_wq(void) {
  static Queue* q = [] {
    Queue* s = create("events");
    s->worker.detach();
    return s;
  }();
  return q;
}

int uk_work_queue(void* wq, void* work, void (*run)(void*), const void* code) {
  auto* q = static_cast<Queue*>(wq);
  std::string module = module_of(code);
  std::lock_guard lk(g_mu);
  // Pending is tracked per work address across all queues: a second call returns 0 even when it
  // names another queue, and the item stays on the first.
  if (g_pending.count(work)) return 0;
  g_pending[work] = q;
  q->items.push_back({work, run, std::move(module)});
  g_cv.notify_all();
  return 1;
}

// Takes the item off its queue if it is pending, then waits for a run in progress to finish. The
// result says only whether a pending item was removed, so cancelling one that was merely running
// returns 0.
int uk_work_cancel(void* work) {
  std::unique_lock lk(g_mu);
  bool was = false;
  if (auto it = g_pending.find(work); it != g_pending.end()) {
    std::erase_if(it->second->items, [&](const Item& i) { return i.work == work; });
    g_pending.erase(it);
    was = true;
  }
  bool self = false;
  if (is_running(work, self)) {
    if (self) {
      report("cancel_work_sync called from the work item itself (it would wait for itself)");
      return was;
    }
    g_cv.wait(lk, [&] { bool s; return !is_running(work, s); });
  }
  return was;
}

// Returns 1 if the item was pending or running at the call and has since finished, 0 if it was
// idle.
int uk_work_flush(void* work) {
  std::unique_lock lk(g_mu);
  bool self = false;
  const bool busy = g_pending.count(work) || is_running(work, self);
  if (self) {
    report("flush_work called from the work item itself (it would wait for itself)");
    return 0;
  }
  g_cv.wait(lk, [&] { bool s; return !g_pending.count(work) && !is_running(work, s); });
  return busy;
}

int uk_work_pending(const void* work) {
  std::lock_guard lk(g_mu);
  return g_pending.count(const_cast<void*>(work)) != 0;
}

void uk_flush_system_wq(void) noexcept { uk_wq_flush(uk_system_wq()); }

}  // extern "C"

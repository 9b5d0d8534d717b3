// Internal interfaces between the parts of the kernel stand-in's core.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../uk_abi.h"

namespace uk {

// Execution context of one thread, laid out as the kernel's preempt count.
struct ThreadContext {
  int preempt = 0;
  int irqs_off = 0;   // nesting of disabled interrupts
  int rcu_depth = 0;
  uint64_t caps = ~uint64_t{0};
  unsigned uid = 0;
  unsigned long lock_acquisitions = 0;  // every lock this thread has taken
  struct Held {
    const void* lock;
    const void* key;
    const char* name;
    int kind;
  };
  std::vector<Held> held;
};
ThreadContext& context();
// True when a sleeping call is allowed on this thread.
bool may_sleep();
constexpr int kSoftirqOffset = 0x100;
constexpr int kSoftirqDisableOffset = 0x200;
constexpr int kHardirqOffset = 0x10000;

// Appends a report (a fault in the code under test) and echoes it.
void report(const std::string& text);
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_line(int level, const std::string& text);

// Wakes every waiter that watches the global sequence (wait queues, time).
void notify_all_waiters();

// "symbol+0xoff" (or the address) of code, for reports.
std::string describe_code(const void* addr);
// Reports a sleeping call at where (a source position or a code address).
void might_sleep_at(const std::string& where, const char* what);

// Modules: which loaded module a code or data address belongs to ("" = none).
std::string module_of(const void* addr);
// Each registry lists what a module left behind at unload.
using LeftoverCheck = std::function<void(const std::string& module, std::vector<std::string>& out)>;
void add_leftover_check(LeftoverCheck check);
// Removes the entries of a map (values with a "module" member) that module
// owns, describing each through describe(entry) into out.
template <typename Map, typename Describe>
void take_owned(Map& map, const std::string& module, std::vector<std::string>& out,
                Describe describe) {
  for (auto it = map.begin(); it != map.end();) {
    if (!module.empty() && it->second.module == module) {
      out.push_back(describe(*it));
      it = map.erase(it);
    } else {
      ++it;
    }
  }
}

// Virtual time.
void advance_clock(uint64_t ns, bool may_run_timers);
void run_due_timers();

// Interrupts: delivers pending level-triggered lines if this thread can take them.
void deliver_pending_irqs();

// Runs fn in the context of a freshly entered kernel path of this thread
// and reports an unbalanced context on return.
void check_balanced(const char* where, int preempt_before, int irqs_before);

}  // namespace uk

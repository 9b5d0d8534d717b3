// Interrupt lines.  ACPI GSIs map one to one onto irq numbers.  Handlers run
// in hard-irq context with interrupts disabled, never concurrently on one
// line.  A level-triggered line keeps firing while its input stays asserted;
// a line that stays asserted although every handler says IRQ_NONE, or that
// storms, is reported and disabled as the kernel does.
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "core.h"
#include "uk_harness.h"

namespace uk {
namespace {

// Handlers run on the thread that raises the interrupt: uk_fire_irq gives an edge, while raising
// the level, requesting or enabling can start an asserted level line. If that thread cannot take
// interrupts, the level cases mark the line pending and deliver_pending_irqs runs it later.
// deliver decides how many rounds are due and run_handlers performs one. g_mu guards the
// bookkeeping and is released while handlers run; each line's run_mu is held for a whole round, so
// free, disable and synchronize can wait on it.
struct Action {
  int (*handler)(int, void*);
  void* dev;
  std::string name;
  unsigned long flags;
  std::string module;
};

// Lines are created on demand and not erased here, so a Line pointer stays valid after g_mu is
// dropped.
struct Line {
  int gsi_refs = 0;
  bool level = false;
  bool asserted = false;
  bool pending = false;
  // Counts nested disables; handlers run only while it is 0.
  int disable_depth = 0;
  // An error for the next uk_gsi_register to return, used once.
  int fail_next = 0;
  std::vector<Action> actions;
  // Taken before g_mu in run_handlers, so nobody may wait for it while holding g_mu.
  std::mutex run_mu;
  // Counts handler calls, not rounds: one round over two handlers adds 2.
  unsigned long runs = 0;
  int last_handled = -1;  // the last round: 1 handled, 0 every handler said IRQ_NONE
  // Atomic because free, disable and synchronize read it without g_mu to see whether they were
  // called from the line's own handler.
  std::atomic<std::thread::id> runner{};  // the thread running the handlers
};

constexpr unsigned long kIrqfShared = 0x80;
constexpr int kNobodyCared = 100;
constexpr int kStormRounds = 10000;

std::mutex g_mu;
std::map<unsigned, Line> g_lines;
// Lets deliver_pending_irqs return without taking the lock when nothing waits.
std::atomic<bool> g_any_pending{false};

bool can_take_irq() {
  const ThreadContext& c = context();
  // Only the masked bits of the count block an interrupt. A preempt count of 1 gives 1 & 0xf0000 =
  // 0, so plain preemption disabling does not.
  return !c.irqs_off && (c.preempt & 0xf0000) == 0;
}

// One round: every handler once.  Returns whether any handled it.
bool run_handlers(unsigned irq, Line& line) {
  std::lock_guard run(line.run_mu);
  std::vector<Action> actions;
  {
    std::lock_guard lk(g_mu);
    // A copy, so handlers run without g_mu and may call functions here that take it. It is made
    // after run_mu is held, so a round that starts after uk_irq_free has waited no longer sees the
    // removed action.
    actions = line.actions;
    line.runner = std::this_thread::get_id();
  }
  ThreadContext& c = context();
  const int saved_preempt = c.preempt;
  const int saved_irqs = c.irqs_off;
  c.preempt += kHardirqOffset;
  c.irqs_off = 1;
  bool handled = false;
  for (const Action& a : actions) {
    // Every handler is called even after one has claimed the interrupt, as several devices on a
    // shared line may need service.
    if (a.handler(static_cast<int>(irq), a.dev) != 0) handled = true;
  }
  // Subtracting rather than restoring keeps a handler's leak visible: from 0, one unreleased count
  // leaves 1, which check_balanced compares with the saved 0.
  c.preempt -= kHardirqOffset;
  c.irqs_off = saved_irqs;
  check_balanced("interrupt handler", saved_preempt, saved_irqs);
  std::lock_guard lk(g_mu);
  line.runs += actions.size();
  line.last_handled = handled ? 1 : 0;
  line.runner = std::thread::id{};
  return handled;
}

// Delivers irq: once for an edge, then again while a level line stays asserted.
int deliver(unsigned irq, bool edge) {
  Line* line;
  {
    std::lock_guard lk(g_mu);
    auto it = g_lines.find(irq);
    if (it == g_lines.end()) return -2;  // ENOENT
    line = &it->second;
    // Cleared before the rounds, so a mark made during them is kept.
    line->pending = false;
  }
  int rounds = 0;
  int unhandled = 0;
  for (;;) {
    {
      std::lock_guard lk(g_mu);
      // Checked again before each round, because a handler may disable the line or free its last
      // action.
      const bool active = line->disable_depth == 0 && !line->actions.empty();
      const bool fire = active && ((edge && rounds == 0) || (line->level && line->asserted));
      if (!fire) break;
    }
    const bool handled = run_handlers(irq, *line);
    ++rounds;
    // Counts rounds in a row; one handled round starts it again from 0.
    unhandled = handled ? 0 : unhandled + 1;
    std::lock_guard lk(g_mu);
    if (!line->level || !line->asserted) break;
    if (unhandled >= kNobodyCared) {
      report(format("irq %u: nobody cared (the level-triggered line stays asserted while every "
                    "handler returns IRQ_NONE); disabling it", irq));
      ++line->disable_depth;
      break;
    }
    // Catches a line whose handlers do claim the interrupt but never quiet it: unhandled stays 0,
    // so only the total of 10000 rounds ends the loop.
    if (rounds >= kStormRounds) {
      report(format("irq %u: interrupt storm (the level-triggered line stayed asserted through %d "
                    "handler rounds); disabling it", irq, rounds));
      // This takes a disable level like any other, so one more uk_irq_enable is needed to revive
      // the line.
      ++line->disable_depth;
      break;
    }
  }
  return rounds;
}

// Call with g_mu held. deliver_pending_irqs clears the flag under the same lock, so a mark cannot
// slip between its clearing and its scan.
void mark_pending(Line& line) {
  line.pending = true;
  g_any_pending.store(true);
}

const bool g_registered = [] {
  add_leftover_check([](const std::string& module, std::vector<std::string>& out) {
    std::lock_guard lk(g_mu);
    for (auto& entry : g_lines) {
      const unsigned irq = entry.first;
      // Erased as well as reported, so a later interrupt cannot call into unloaded code.
      std::erase_if(entry.second.actions, [&](const Action& a) {
        if (a.module != module) return false;
        out.push_back(format("interrupt handler \"%s\" still requested on irq %u", a.name.c_str(), irq));
        return true;
      });
    }
  });
  return true;
}();

}  // namespace

void deliver_pending_irqs() {
  if (!g_any_pending.load() || !can_take_irq()) return;
  std::vector<unsigned> due;
  {
    std::lock_guard lk(g_mu);
    g_any_pending.store(false);
    for (auto& [irq, line] : g_lines)
      if (line.pending) due.push_back(irq);
  }
  // Passing no edge means a line whose input has dropped since it was marked runs no round.
  for (unsigned irq : due) deliver(irq, false);
}

}  // namespace uk

using namespace uk;

extern "C" {

int uk_gsi_register(unsigned int gsi, int level_triggered, int) {
  std::lock_guard lk(g_mu);
  Line& line = g_lines[gsi];
  // An injected failure is used up here and adds no reference.
  if (line.fail_next) {
    const int err = line.fail_next;
    line.fail_next = 0;
    return err;
  }
  ++line.gsi_refs;
  line.level = level_triggered != 0;
  return static_cast<int>(gsi);
}

void uk_gsi_unregister(unsigned int gsi) {
  std::lock_guard lk(g_mu);
  auto it = g_lines.find(gsi);
  if (it == g_lines.end() || it->second.gsi_refs == 0) {
    report(format("acpi_unregister_gsi(%u) without a registration", gsi));
    return;
  }
  // The line and its handlers stay; only new requests and uk_gsi_irq depend on the count.
  --it->second.gsi_refs;
}

int uk_irq_request(unsigned int irq, int (*handler)(int, void*), unsigned long flags,
                   const char* name, void* dev) {
  std::string module = module_of(reinterpret_cast<const void*>(handler));
  bool fire_now = false;
  {
    std::lock_guard lk(g_mu);
    auto it = g_lines.find(irq);
    if (it == g_lines.end() || it->second.gsi_refs == 0) return -22;  // EINVAL: no such line
    Line& line = it->second;
    // A shared handler needs a dev, since that is what uk_irq_free matches on.
    if ((flags & kIrqfShared) && !dev) return -22;
    for (const Action& a : line.actions) {
      if (!(a.flags & kIrqfShared) || !(flags & kIrqfShared)) return -16;  // EBUSY
    }
    line.actions.push_back({handler, dev, name ? name : "", flags, std::move(module)});
    // The input may already be asserted, so the handler can run before this function returns; the
    // caller's data must be ready by then.
    if (line.level && line.asserted && line.disable_depth == 0) {
      if (can_take_irq()) fire_now = true;
      else mark_pending(line);
    }
  }
  if (fire_now) deliver(irq, false);
  return 0;
}

const char* uk_irq_free(unsigned int irq, void* dev) {
  Line* line = nullptr;
  const char* name = nullptr;
  {
    std::lock_guard lk(g_mu);
    auto it = g_lines.find(irq);
    if (it != g_lines.end()) {
      line = &it->second;
      for (auto a = line->actions.begin(); a != line->actions.end(); ++a) {
        if (a->dev == dev) {
          // Names live as long as the handler's module; keep a copy.
          static std::vector<std::string>& names = *new std::vector<std::string>;
          names.push_back(a->name);
          name = names.back().c_str();
          line->actions.erase(a);
          break;
        }
      }
    }
  }
  if (!name) {
    report(format("Trying to free already-free IRQ %u", irq));
    return nullptr;
  }
  // A handler freeing its own line would wait for itself, as its thread already holds run_mu.
  if (line->runner != std::this_thread::get_id()) {
    std::lock_guard wait(line->run_mu);  // waits for a running handler
  }
  return name;
}

void uk_irq_disable(unsigned int irq, int sync) {
  Line* line;
  {
    std::lock_guard lk(g_mu);
    line = &g_lines[irq];
    // Raised before the own-handler check below, so the disable counts even when the wait is
    // refused.
    ++line->disable_depth;
  }
  if (sync) {
    if (line->runner == std::this_thread::get_id()) {
      report(format("disable_irq(%u) from its own handler (it would wait for itself)", irq));
      return;
    }
    std::lock_guard wait(line->run_mu);
  }
}

void uk_irq_enable(unsigned int irq) {
  bool fire_now = false;
  {
    std::lock_guard lk(g_mu);
    Line& line = g_lines[irq];
    if (line.disable_depth == 0) {
      report(format("Unbalanced enable for IRQ %u", irq));
      return;
    }
    // Only the last enable looks at the input: after two disables the first call goes from 2 to 1
    // and does nothing, the second reaches 0 and fires a line still asserted.
    if (--line.disable_depth == 0 && line.level && line.asserted) {
      if (can_take_irq()) fire_now = true;
      else mark_pending(line);
    }
  }
  if (fire_now) deliver(irq, false);
}

void uk_irq_synchronize(unsigned int irq) {
  Line* line;
  {
    std::lock_guard lk(g_mu);
    line = &g_lines[irq];
  }
  if (line->runner == std::this_thread::get_id()) return;
  std::lock_guard wait(line->run_mu);
}

// Returns the number of rounds run, which is 0 when the line is disabled or has no handler, or -2
// for an unknown line.
int uk_fire_irq(unsigned int irq) noexcept {
  if (!can_take_irq()) return -11;  // EAGAIN: this thread has interrupts off
  return deliver(irq, true);
}

void uk_gsi_set_level(unsigned int gsi, int asserted) noexcept {
  bool fire_now = false;
  {
    std::lock_guard lk(g_mu);
    Line& line = g_lines[gsi];
    // Stored even without a handler, so a later request or enable finds it.
    line.asserted = asserted != 0;
    if (line.asserted && !line.actions.empty() && line.disable_depth == 0) {
      // Delivering from inside the handler would block on run_mu.
      if (line.runner == std::this_thread::get_id()) return;  // the running round re-checks
      if (can_take_irq()) fire_now = true;
      else mark_pending(line);
    }
  }
  if (fire_now) deliver(gsi, false);
}

int uk_gsi_irq(unsigned int gsi) noexcept {
  std::lock_guard lk(g_mu);
  auto it = g_lines.find(gsi);
  return it != g_lines.end() && it->second.gsi_refs > 0 ? static_cast<int>(gsi) : -1;
}

// The value is handed back unchanged by the next registration; 0 cancels a failure set earlier.
void uk_fail_gsi(unsigned int gsi, int err) noexcept {
  std::lock_guard lk(g_mu);
  g_lines[gsi].fail_next = err;
}

unsigned long uk_irq_handler_runs(unsigned int irq) noexcept {
  std::lock_guard lk(g_mu);
  auto it = g_lines.find(irq);
  return it == g_lines.end() ? 0 : it->second.runs;
}

// Gives -1 for an unknown line and for one that has not run yet.
int uk_irq_last_handled(unsigned int irq) noexcept {
  std::lock_guard lk(g_mu);
  auto it = g_lines.find(irq);
  return it == g_lines.end() ? -1 : it->second.last_handled;
}

int uk_irq_handler_count(unsigned int irq) noexcept {
  std::lock_guard lk(g_mu);
  auto it = g_lines.find(irq);
  return it == g_lines.end() ? 0 : static_cast<int>(it->second.actions.size());
}

}  // extern "C"

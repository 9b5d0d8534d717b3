// The event loop: one pass waits in poll for inotify records, signals and the
// prerequisite timer, and turns each into a transition.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files.h"
#include "messages.h"
#include "procband.h"
#include "watch_mask.h"

namespace {

// Scheduling priority while a separate target is up.
constexpr int kRaisedPriority = -5;
// Exit status of a launcher ended by SIGTERM.
constexpr int kTerminatedStatus = 15;

// on_signals reads into one record of this size, so each successful read delivers exactly one
// signal.
static_assert(sizeof(signalfd_siginfo) == 128, "signal records are 128 bytes");

// Inotify records are read into one buffer, aligned for their header.
alignas(inotify_event) char inotify_buffer[4096];

void raise_priority() {
  if (procband_ctx.priority == kRaisedPriority) return;
  if (::setpriority(PRIO_PROCESS, 0, kRaisedPriority) != 0) {
    PROCBAND_SAY(kRaisePriorityFailed, std::strerror(errno));
  }
  // Recorded even when the call failed, so a launcher that may not raise its priority reports it
  // once and not on every pass.
  procband_ctx.priority = kRaisedPriority;
}

void on_timer(int state, int* next) {
  uint64_t expirations = 0;
  // The read also clears the timer's readiness; without it the next poll would return at once.
  const ssize_t n = ::read(procband_ctx.pollfd[PROCBAND_POLL_TIMER].fd, &expirations,
                           sizeof expirations);
  if (n != static_cast<ssize_t>(sizeof expirations)) {
    PROCBAND_SAY(kTimerReadFailed, std::strerror(errno));
  }
  // Forced, because the timer still counts as armed after it expires and an unforced call would do
  // nothing.
  procband_arm_prerequisite_timer(1);
  procband_transition(state, PROCBAND_EVENT_TIMER, 0, next);
}

// The target said it is about to exit.  Only the target may say so.
void on_exit_announced(const signalfd_siginfo& info, int state, int* next) {
  procband_context& ctx = procband_ctx;
  if (ctx.exit_notified || !ctx.launched) return;
  if (ctx.target_pid <= 0 || static_cast<pid_t>(info.ssi_pid) != ctx.target_pid) return;
  // Set before the rest, so a repeated SIGUSR1 does not add a second line to the history.
  ctx.exit_notified = 1;
  ::gettimeofday(&ctx.exit_time, nullptr);
  procband_exit_history_append(static_cast<unsigned long>(ctx.exit_time.tv_sec));
  ::kill(ctx.parent_pid, SIGUSR1);
  procband_transition(state, PROCBAND_EVENT_EXIT_ANNOUNCED, 0, next);
}

void on_child(const signalfd_siginfo& info, int state, int* next) {
  procband_context& ctx = procband_ctx;
  int status = 0;
  // WNOHANG keeps the loop from blocking here; a child that was already reaped, or has not ended,
  // is ignored.
  if (::waitpid(static_cast<pid_t>(info.ssi_pid), &status, WNOHANG) <= 0) return;
  ctx.target_running = 0;
  int event;
  int datum;
  if (WIFEXITED(status)) {
    datum = WEXITSTATUS(status);
    ctx.exit_status = datum;
    event = PROCBAND_EVENT_TARGET_EXITED;
  } else if (WIFSIGNALED(status)) {
    datum = WTERMSIG(status);
    // Follows the shell's convention: a target killed by signal 9 gives status 137 (128 + 9),
    // while the transition gets the bare 9.
    ctx.exit_status = 0x80 | datum;
    event = PROCBAND_EVENT_TARGET_KILLED;
  } else {
    PROCBAND_SAY(kUnknownChildSignal, status);
    return;
  }
  procband_post_exit();
  procband_transition(state, event, datum, next);
}

void on_signals(int state, int* next) {
  const int fd = procband_ctx.pollfd[PROCBAND_POLL_SIGNALS].fd;
  signalfd_siginfo info;
  // Ends only when a read delivers nothing, so the descriptor must be non-blocking or the launcher
  // would hang here once the queue is empty.
  while (::read(fd, &info, sizeof info) > 0) {
    switch (info.ssi_signo) {
      case SIGUSR1:
        on_exit_announced(info, state, next);
        break;
      case SIGCHLD:
        on_child(info, state, next);
        break;
      case SIGTERM:
        // Reaping comes before the cleanup because the exit bookkeeping it runs builds its paths
        // from strings that the cleanup frees.
        procband_reap_target();
        procband_cleanup();
        std::exit(kTerminatedStatus);
      default:
        procband_transition(state, PROCBAND_EVENT_INTERRUPTED, 0, next);
        break;
    }
  }
}

// The watched directory of a watch descriptor, or nullptr.
const char* watched_dir(int wd) {
  for (uint32_t i = 0; i < procband_ctx.watch_count; ++i) {
    if (procband_ctx.watch[i].wd == wd) return procband_ctx.watch[i].dir;
  }
  return nullptr;
}

void on_inotify_record(const inotify_event& record, int state, int* next) {
  const char* dir = watched_dir(record.wd);
  if (!dir) {
    PROCBAND_SAY(kUnwantedInotifyEvent);
    return;
  }
  // A record without a name concerns the watched directory itself, so there is no file to compare
  // with the slots.
  if (record.len == 0) return;
  procband::PathBuffer path;
  // A path that does not fit is longer than any slot's path can match.
  if (!procband::form_path(path, "%s/%s", dir, record.name)) return;
  // Does not stop at the first match, since several slots may name the same file and each needs
  // its own transition.
  for (int i = 0; i < PROCBAND_SLOT_COUNT; ++i) {
    procband_prereq& slot = procband_ctx.prereq[i];
    if (!slot.enabled || std::strcmp(slot.path, path.data()) != 0) continue;
    if (record.mask & procband::kAppearedMask) {
      procband_transition(state, PROCBAND_EVENT_PREREQ_PRESENT, i, next);
    }
    if (record.mask & procband::kGoneMask) {
      // Cleared first, because a prerequisite check without RECHECK skips slots still marked
      // satisfied.
      slot.satisfied = 0;
      procband_transition(state, PROCBAND_EVENT_PREREQ_GONE, i, next);
    }
  }
}

void on_inotify(int state, int* next) {
  const int fd = procband_ctx.pollfd[PROCBAND_POLL_INOTIFY].fd;
  for (;;) {
    const ssize_t n = ::read(fd, inotify_buffer, sizeof inotify_buffer);
    // EAGAIN only means that the non-blocking descriptor has been drained; other errors end the
    // launcher.
    if (n < 0 && errno != EAGAIN) {
      PROCBAND_SAY(kInotifyReadFailed, std::strerror(errno));
      procband_stop_and_end();
    }
    if (n <= 0) return;
    const std::size_t size = static_cast<std::size_t>(n);
    std::size_t at = 0;
    while (size - at >= sizeof(inotify_event)) {
      const auto* record = reinterpret_cast<const inotify_event*>(inotify_buffer + at);
      // Records vary in length: a 16-byte header with a name field of 16 bytes puts the next
      // record 32 bytes on.
      const std::size_t length = sizeof(inotify_event) + record->len;
      if (length > size - at) break;  // the kernel returns whole records
      on_inotify_record(*record, state, next);
      at += length;
    }
  }
}

}  // namespace

extern "C" int procband_poll_events(int state, int* next) noexcept {
  procband_context& ctx = procband_ctx;
  if (state == PROCBAND_STATE_UP) raise_priority();

  // Poll ignores entries with a negative descriptor, which is why closed ones hold -1.
  if (::poll(ctx.pollfd, PROCBAND_POLL_COUNT, -1) < 0) {
    const int error = errno;
    procband_restore_priority();
    PROCBAND_SAY(kPollFailed, std::strerror(error));
    return -1;
  }
  // Runs inotify, signals, then the timer, all with the same STATE; a later transition can
  // overwrite the *next of an earlier one.
  for (int i = 0; i < PROCBAND_POLL_COUNT; ++i) {
    if (ctx.pollfd[i].fd < 0 || !(ctx.pollfd[i].revents & POLLIN)) continue;
    switch (i) {
      case PROCBAND_POLL_TIMER:
        on_timer(state, next);
        break;
      case PROCBAND_POLL_SIGNALS:
        on_signals(state, next);
        break;
      case PROCBAND_POLL_INOTIFY:
        on_inotify(state, next);
        break;
      default:
        break;
    }
  }

  if (state != PROCBAND_STATE_UP) procband_restore_priority();
  return 0;
}

extern "C" void procband_restore_priority(void) noexcept {
  if (procband_ctx.priority == 0) return;
  if (::setpriority(PRIO_PROCESS, 0, 0) != 0) {
    PROCBAND_SAY(kRestorePriorityFailed, std::strerror(errno));
  }
  // Reset even after a failure, so the error is reported once and a later up state tries to raise
  // the priority again.
  procband_ctx.priority = 0;
}

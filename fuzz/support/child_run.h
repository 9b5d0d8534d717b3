// A step that may end the process (a launcher failure exits), run in a forked
// child so that the fuzzer lives on and can compare how it ended.
//
// The child's exit goes straight to _exit: libFuzzer's own exit handler would
// report "fuzz target exited", and LeakSanitizer's would look for leaks of a
// process that is ending on purpose.  A sanitizer report, an abort or any
// other signal in the child comes back as kChildCrashed, so the parent fails
// on the input that caused it.
#pragma once

#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

inline constexpr int kChildCrashed = -1;

namespace detail {

inline constexpr int kSanitizerDeath = 113;

inline void exit_at_once(int status, void*) { _exit(status); }
inline void sanitizer_death() { _exit(kSanitizerDeath); }

}  // namespace detail

// Runs FN in a child process: its exit status (0 when FN returned), or
// kChildCrashed.
template <class Fn>
int exit_status_in_child(Fn fn) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    // The sanitizers report faults and call the death callback; libFuzzer's
    // handlers of the rest would exit with the status a launcher failure has.
    for (int sig : {SIGABRT, SIGILL, SIGTRAP}) signal(sig, SIG_DFL);
    __sanitizer_set_death_callback(detail::sanitizer_death);
    on_exit(detail::exit_at_once, nullptr);
    fn();
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == detail::kSanitizerDeath) return kChildCrashed;
  return WEXITSTATUS(status);
}

}  // namespace fuzzsupport

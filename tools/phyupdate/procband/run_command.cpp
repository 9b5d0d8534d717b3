// Running a helper command (the post-exit script) and waiting for it.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "messages.h"
#include "procband.h"
#include "signals.h"
#include "wait_status.h"

namespace procband {

pid_t wait_for(pid_t pid, int* status) noexcept {
  pid_t r;
  do {
    r = ::waitpid(pid, status, 0);
  } while (r < 0 && errno == EINTR);
  return r;
}

int recorded_exit_status(int status) noexcept {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 0x80 | WTERMSIG(status);
  return 0;
}

}  // namespace procband

namespace {

// Exit code of a child whose program could not be executed.
constexpr int kExecFailedCode = 127;

}  // namespace

extern "C" int procband_run_command(char* const argv[], int* code) noexcept {
  const pid_t pid = ::fork();
  if (pid < 0) {
    PROCBAND_SAY(kForkFailed, argv[0], std::strerror(errno));
    return -1;
  }
  if (pid == 0) {
    // The command gets the usual actions of the signals the launcher blocked
    // for its signal descriptor.
    const sigset_t blocked = procband::launcher_signals();
    ::sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
    ::execvp(argv[0], argv);
    PROCBAND_SAY(kExecFailedChild, argv[0], std::strerror(errno));
    // Not exit: the parent's stdio buffers, copied by fork, are not ours to flush.
    ::_exit(kExecFailedCode);
  }
  int status = 0;
  if (procband::wait_for(pid, &status) < 0 || (status & 0x7f) != 0) {
    PROCBAND_SAY(kAbnormalTermination, argv[0]);
    return -1;
  }
  if (WEXITSTATUS(status) == kExecFailedCode) {
    PROCBAND_SAY(kExecFailed, argv[0]);
    return -1;
  }
  *code = WEXITSTATUS(status);
  return 0;
}

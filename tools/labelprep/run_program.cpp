// Starting a system program as a child and waiting for its status.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "labelprep.h"

namespace {

// In the child after a failed execve.  Early in boot standard error is the
// console and no log daemon runs yet: one line there is all anyone will see
// of a policy that was not loaded or a file system that was not relabelled.
[[noreturn]] void report_not_run(const char* path, int error) {
  char line[512];
  int n = std::snprintf(line, sizeof line, "labelprep: %s not run: %s\n", path,
                        std::strerror(error));
  if (n > 0) {
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    line[len - 1] = '\n';
    ssize_t ignored = write(STDERR_FILENO, line, len);
    (void)ignored;
  }
  // A missing or unusable program counts as success: a system without the
  // SELinux tools must still boot.
  _exit(0);
}

}  // namespace

int run_program(const char* path, char* const argv[]) noexcept {
  pid_t pid = fork();
  if (pid < 0) return errno;
  if (pid == 0) {
    execve(path, argv, environ);
    report_not_run(path, errno);
  }
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    // Stopped: it has not ended yet.
  }
}

// Running a child program for the library.
//
// The callback runs in a grandchild of the caller: an intermediate process
// forks the command's process, waits for it and sends its wait status up a
// pipe.  So the status reaches the caller whatever the caller does with its
// own children: the kernel reaps by itself an exec'd child of a caller that
// ignores SIGCHLD or sets SA_NOCLDWAIT (exec makes SIGCHLD the exit signal
// of every process again), and another thread of the caller may reap any
// child with waitpid(-1); the command's process is the intermediate's child,
// out of their reach.  The intermediate signals nothing when it ends, and
// the caller waits for it through a pidfd, so no other waiter takes a
// stranger's status in its place.
//
// Both processes may be forked from a multi-threaded caller and are made with
// the clone system call rather than the C library's fork (whose child state
// the C library would set up), so they do only async-signal-safe work:
// prctl, sigaction, waitpid, execv, write(2) of fixed texts, the C library's
// static error-text table, and _exit (no stdio buffers of the parent are
// flushed twice, no atexit handler runs).
//
// A callback that cannot start its program ends the child with the error
// number as its status, which would look like the program's own exit status:
// the child says so through a close-on-exec pipe (closed unread once the
// program runs), so the caller can name the program and how it ended only
// when it did run.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fd.h"
#include "report.h"
#include "vrfspace.h"

using namespace vrfspace;

namespace {

constexpr int kKilledBySignal = -10;

// What the intermediate process sends up the pipe: the command's wait status
// and whether the callback's own failure ended it, or the error number of the
// fork or wait that failed.
struct Outcome {
  std::int32_t failed_errno;     // 0: status holds the wait status
  std::int32_t status;
  std::int32_t callback_failed;  // 1: the callback's own negative result ended it
};

// The programs of the library's child callbacks: the path, then the argument
// vector (for ip, the namespace name follows).
constexpr const char* kIpPath = "/sbin/ip";
constexpr const char* kIpArgs[] = {"ip", "netns", "add"};
constexpr const char* kSysctlPath = "/sbin/sysctl";
constexpr const char* kSysctlArgs[] = {"sysctl", "-wq", "net.ipv4.ip_forward=0"};

// The process that forked the command (set in the intermediate process), for
// the command's check that its parent is still there.
std::atomic<pid_t> g_exec_parent{0};

// Replaces the process with PATH and ARGV; returns -errno when that fails.
std::int32_t exec_program(const char* path, const char* const* argv) noexcept {
  execv(path, const_cast<char* const*>(argv));
  return -errno;
}

[[noreturn]] void run_command(const char* name, std::int32_t value, exec_cmd_fn callback,
                              int failed_fd) noexcept {
  std::int32_t rc = callback(name, static_cast<std::uint16_t>(value));
  if (rc < 0) {
    const char* line[] = {"Failed to run command in child : ", err_text(-rc), "\n", nullptr};
    report_pieces(line);
    const char failed = 1;
    ssize_t written = write(failed_fd, &failed, 1);
    (void)written;  // unreported, the status is taken as the program's own
    _exit(-rc & 0xFF);
  }
  _exit(0);
}

// Says on standard error which command failed on its own and how it ended
// (STATUS a wait status that is not a clean exit).
void report_command_end(exec_cmd_fn callback, const char* name, int status) noexcept {
  if (name == nullptr) name = "(null)";
  char command[320];
  if (callback == vrf_shm_netns_add_child)
    std::snprintf(command, sizeof command, "%s %s %s %s", kIpPath, kIpArgs[1], kIpArgs[2], name);
  else if (callback == cfg_namespace_properties_sysctl_child)
    std::snprintf(command, sizeof command, "%s %s %s", kSysctlPath, kSysctlArgs[1], kSysctlArgs[2]);
  else
    std::snprintf(command, sizeof command, "The command run for %s", name);
  if (WIFSIGNALED(status)) {
    const char* text = sigdescr_np(WTERMSIG(status));
    report("%s was ended by signal %d (%s)\n", command, WTERMSIG(status),
           text ? text : "unknown signal");
  } else {
    report("%s exited with status %d\n", command, WEXITSTATUS(status));
  }
}

[[noreturn]] void run_intermediate(pid_t caller, int report_fd, const char* name,
                                   std::int32_t value, exec_cmd_fn callback) noexcept {
  // It dies with the caller: nobody is left to report to, and a command such
  // as ip (which dies with this process) must not race the caller's successor.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != caller) _exit(1);
  // The command's end must come to this process's wait, whatever SIGCHLD
  // disposition the caller had.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &dfl, nullptr);
  g_exec_parent.store(getpid(), std::memory_order_relaxed);
  Outcome out{};
  int failed[2];
  if (pipe2(failed, O_CLOEXEC | O_NONBLOCK) != 0) {
    out.failed_errno = errno;
    ssize_t written = write(report_fd, &out, sizeof out);
    _exit(written == sizeof out ? 0 : 1);
  }
  pid_t pid = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0UL));
  if (pid == 0) {
    close(report_fd);
    close(failed[0]);
    run_command(name, value, callback, failed[1]);
  }
  close(failed[1]);
  if (pid < 0) out.failed_errno = errno;
  while (pid > 0 && waitpid(pid, &out.status, 0) < 0) {
    if (errno != EINTR) {
      out.failed_errno = errno;
      break;
    }
  }
  char byte;
  out.callback_failed = read(failed[0], &byte, 1) == 1;
  ssize_t written = write(report_fd, &out, sizeof out);
  _exit(written == sizeof out ? 0 : 1);
}

}  // namespace

extern "C" std::int32_t exec_cmd(const char* name, std::int32_t value,
                                 exec_cmd_fn callback) noexcept {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -errno;
  Fd report_in(ends[0]);
  Fd report_out(ends[1]);
  const pid_t caller = getpid();
  int pidfd = -1;
  // No exit signal: the kernel never reaps it by itself, and waitpid(-1)
  // without __WALL does not see it.
  pid_t pid = static_cast<pid_t>(syscall(SYS_clone, CLONE_PIDFD, nullptr, &pidfd, nullptr, 0UL));
  if (pid < 0) return -errno;
  if (pid == 0) {
    close(report_in.release());
    run_intermediate(caller, report_out.get(), name, value, callback);
  }
  Fd intermediate(pidfd);
  close(report_out.release());
  // The intermediate ends after the command, its outcome already in the pipe.
  // A thread of the caller waiting with __WALL may have reaped it (ECHILD).
  siginfo_t info;
  while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(intermediate.get()), &info,
                WEXITED | __WALL) != 0) {
    if (errno == ECHILD) break;
    if (errno != EINTR) return -errno;
  }
  Outcome out{};
  // Nothing to read: the intermediate was killed before it could report.
  if (read(report_in.get(), &out, sizeof out) != static_cast<ssize_t>(sizeof out)) {
    report("The process waiting for the command run for %s was killed\n", name ? name : "(null)");
    errno = 0;
    return kKilledBySignal;
  }
  if (out.failed_errno != 0) {
    errno = out.failed_errno;
    return -out.failed_errno;
  }
  // The callback's own error number, already reported by the child.
  if (out.callback_failed) {
    errno = WEXITSTATUS(out.status);
    return -WEXITSTATUS(out.status);
  }
  if (out.status == 0) return 0;
  report_command_end(callback, name, out.status);
  errno = 0;
  return WIFSIGNALED(out.status) ? kKilledBySignal : -WEXITSTATUS(out.status);
}

extern "C" std::int32_t cfg_namespace_properties_sysctl_child(const char* name,
                                                              std::uint16_t) noexcept {
  const char* const argv[] = {kSysctlArgs[0], kSysctlArgs[1], kSysctlArgs[2], nullptr};
  std::int32_t rc = exec_program(kSysctlPath, argv);
  const char* line[] = {"Failed to ", "cfg_namespace_properties_sysctl_child", " for ", name, "\n",
                        nullptr};
  report_pieces(line);
  return rc;
}

extern "C" std::int32_t vrf_shm_netns_add_child(const char* name, std::uint16_t) noexcept {
  // The namespace is made under the table mutex: when the caller dies (and
  // with it the process that forked ip), ip must not go on to race the
  // caller's successor.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  pid_t parent = g_exec_parent.load(std::memory_order_relaxed);
  if (parent != 0 && getppid() != parent) return -ESRCH;
  const char* const argv[] = {kIpArgs[0], kIpArgs[1], kIpArgs[2], name, nullptr};
  std::int32_t rc = exec_program(kIpPath, argv);
  const char* line[] = {"Failed to crreate namespace ", name, "\n", nullptr};
  report_pieces(line);
  return rc;
}

// Running a child program for the library.
//
// The child of exec_cmd may be forked from a multi-threaded caller, and is
// made with the clone system call rather than the C library's fork (whose
// child state the C library would set up), so it does only
// async-signal-safe work: execv, write(2) of fixed texts, the C library's
// static error-text table, and _exit (no stdio buffers of the parent are
// flushed twice, no atexit handler runs).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "report.h"
#include "vrfspace.h"

using namespace vrfspace;

namespace {

constexpr int kKilledBySignal = -10;

// The process that forked the latest exec_cmd child, for the child's check
// that its parent is still there.
std::atomic<pid_t> g_exec_parent{0};

// Replaces the process with PATH and ARGV; returns -errno when that fails.
std::int32_t exec_program(const char* path, const char* const* argv) noexcept {
  execv(path, const_cast<char* const*>(argv));
  return -errno;
}

}  // namespace

extern "C" std::int32_t exec_cmd(const char* name, std::int32_t value,
                                 exec_cmd_fn callback) noexcept {
  g_exec_parent.store(getpid(), std::memory_order_relaxed);
  // A fork whose child signals nothing when it ends: a caller that ignores
  // SIGCHLD has its children reaped by the kernel before they can be waited
  // for, but only those that end with SIGCHLD.  This child is waited for
  // with __WALL and its status is always there.
  pid_t pid = static_cast<pid_t>(syscall(SYS_clone, 0UL, nullptr, nullptr, nullptr, 0UL));
  if (pid < 0) return -errno;
  if (pid == 0) {
    std::int32_t rc = callback(name, static_cast<std::uint16_t>(value));
    if (rc < 0) {
      const char* line[] = {"Failed to run command in child : ", err_text(-rc), "\n", nullptr};
      report_pieces(line);
      _exit(-rc & 0xFF);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, __WALL) < 0) {
    if (errno != EINTR) return -errno;
  }
  if (WIFSIGNALED(status)) return kKilledBySignal;
  return -WEXITSTATUS(status);
}

extern "C" std::int32_t cfg_namespace_properties_sysctl_child(const char* name,
                                                              std::uint16_t) noexcept {
  const char* const argv[] = {"sysctl", "-wq", "net.ipv4.ip_forward=0", nullptr};
  std::int32_t rc = exec_program("/sbin/sysctl", argv);
  const char* line[] = {"Failed to ", "cfg_namespace_properties_sysctl_child", " for ", name, "\n",
                        nullptr};
  report_pieces(line);
  return rc;
}

extern "C" std::int32_t vrf_shm_netns_add_child(const char* name, std::uint16_t) noexcept {
  // The namespace is made under the table mutex: when the caller dies, ip
  // must not go on to race the caller's successor.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  pid_t parent = g_exec_parent.load(std::memory_order_relaxed);
  if (parent != 0 && getppid() != parent) return -ESRCH;
  const char* const argv[] = {"ip", "netns", "add", name, nullptr};
  std::int32_t rc = exec_program("/sbin/ip", argv);
  const char* line[] = {"Failed to crreate namespace ", name, "\n", nullptr};
  report_pieces(line);
  return rc;
}

// Setting up a separately run target: its cgroups, OOM score adjustment and
// process-id file, and two per-process kernel knobs (the core-dump filter and
// the platform kernel's fault notification).
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files.h"
#include "messages.h"
#include "procband.h"
#include "tracked_text.h"

namespace {

using procband::Msg;
using procband::PathBuffer;

constexpr char kCgroupRoot[] = "/sys/fs/cgroup";
// Version-1 controllers, in the order the target joins them.
constexpr const char* kControllers[] = {"cpu",     "cpuacct", "cpuset", "memory",
                                        "devices", "freezer", "net_cls"};

// Sends the text without its terminating zero. A failure gives the same message with only the
// path, whether the text was a process id or an OOM value.
bool write_text(const char* path, const char* text) {
  if (procband_write_file(path, text, std::strlen(text)) == 0) return true;
  PROCBAND_SAY(kWritePidFailed, path);
  return false;
}

// Writes the process id into the tasks file of each controller in turn, so a cgroup "app" gives
// /sys/fs/cgroup/cpu/app/tasks first. The first failure ends the loop, and groups already joined
// are not left again.
bool join_cgroups(const char* cgroup, const char* pid_text) {
  for (const char* controller : kControllers) {
    PathBuffer path;
    if (!procband::form_path(path, "%s/%s/%s/tasks", kCgroupRoot, controller, cgroup)) {
      PROCBAND_SAY(kCgroupPathTooLong, cgroup, controller);
      return false;
    }
    if (!write_text(path.data(), pid_text)) return false;
  }
  return true;
}

bool set_oom_score_adj(int pid, const char* value) {
  PathBuffer path;
  if (!procband::form_path(path, "/proc/%d/oom_score_adj", pid)) {
    PROCBAND_SAY(kOomPathTooLong);
    return false;
  }
  // A missing file counts as success and the value is dropped. Without the test first, the failed
  // open would be reported and would stop the setup.
  return !procband_file_exists(path.data()) || write_text(path.data(), value);
}

bool write_pid_file(int pid) {
  PathBuffer path;
  if (!procband::form_path(path, "%s/%s.procpid", procband_ctx.scoreboard_dir,
                           procband_ctx.sentinel)) {
    PROCBAND_SAY(kPidFilePathTooLong);
    return false;
  }
  ownedfile::FileDescriptor fd = procband::create_truncated(path.data(), O_WRONLY);
  if (!fd) {
    PROCBAND_SAY(kPidFileOpenFailed);
    return false;
  }
  // The longest int, -2147483648, takes 11 characters; with the newline and the zero that is 13 of
  // the 16 bytes.
  char line[16];
  const int n = std::snprintf(line, sizeof line, "%d\n", pid);
  // The close is checked too, because a write error may surface only there.
  if (!procband::write_whole(fd.get(), line, static_cast<std::size_t>(n)) || !fd.close()) {
    PROCBAND_SAY(kWritePidFailed, path.data());
    return false;
  }
  return true;
}

// A file under /proc/<pid>/ written whole when the kernel has it; the three
// messages are the knob's own.
template <Msg PathTooLong, Msg OpenFailed, Msg WriteFailed>
int set_proc_knob(const char* name, int pid, const void* data, std::size_t length) {
  using procband::say_message;
  PathBuffer path;
  if (!procband::form_path(path, "/proc/%d/%s", pid, name)) {
    say_message<PathTooLong>();
    return -1;
  }
  // When the kernel lacks this knob or the process is already gone, the call succeeds without a
  // message.
  if (!procband_file_exists(path.data())) return 0;
  ownedfile::FileDescriptor fd = procband::create_truncated(path.data(), O_RDWR);
  if (!fd) {
    say_message<OpenFailed>(std::strerror(errno), path.data());
    return -1;
  }
  if (!procband::write_whole(fd.get(), data, length)) {
    say_message<WriteFailed>(std::strerror(errno), path.data());
    return -1;
  }
  return 0;
}

}  // namespace

// Does nothing and returns 0 unless the process manager launched this program. Otherwise the first
// failing step returns -1 and skips the rest, so the process-id file is written only after the
// cgroup and OOM steps succeeded or their variables were unset. Steps already done are not undone.
extern "C" int procband_setup_child(int pid) noexcept {
  if (!procband_ctx.launched) return 0;
  char pid_text[16];
  std::snprintf(pid_text, sizeof pid_text, "%d", pid);
  {
    procband::Text cgroup(procband_getenv(PROCBAND_VAR_PROCESS_CGROUP));
    if (cgroup && !join_cgroups(cgroup.get(), pid_text)) return -1;
  }
  {
    procband::Text oom(procband_getenv(PROCBAND_VAR_PROCESS_OOM_SCORE_ADJ));
    if (oom && !set_oom_score_adj(pid, oom.get())) return -1;
  }
  return write_pid_file(pid) ? 0 : -1;
}

extern "C" int procband_set_coredump_filter(int pid) noexcept {
  // The text and its terminating zero byte; the kernel reads up to the zero.
  static constexpr char kFilter[] = "0x7B";
  return set_proc_knob<procband::kCoredumpPathTooLong, procband::kCoredumpOpenFailed,
                       procband::kCoredumpWriteFailed>("coredump_filter", pid, kFilter,
                                                       sizeof kFilter);
}

extern "C" int procband_set_fault_notify(int pid, int on) noexcept {
  // Exactly one byte goes out, with no terminating zero, unlike the core-dump filter.
  return set_proc_knob<procband::kFaultNotifyPathTooLong, procband::kFaultNotifyOpenFailed,
                       procband::kFaultNotifyWriteFailed>("fault_notify", pid, on ? "1" : "0", 1);
}

// Stopping a separately running target and recording its exit.
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files.h"
#include "messages.h"
#include "procband.h"
#include "tracked_text.h"
#include "wait_status.h"

// Sends SIGTERM to a target still marked as running, unless its exit was already noted, then waits
// for it and stores its status in the shared context. The post-exit step follows, running the
// configured script and appending a line to the exit log. That line is built from the context, so
// the status must be stored first.
extern "C" void procband_reap_target(void) noexcept {
  procband_context& ctx = procband_ctx;
  if (!ctx.target_running) return;
  if (!ctx.exit_notified) ::kill(ctx.target_pid, SIGTERM);
  int status = 0;
  const pid_t r = procband::wait_for(ctx.target_pid, &status);
  ctx.target_running = 0;
  if (r < 0) {
    ctx.exit_status = 0;
    PROCBAND_SAY(kTargetWaitFailed, std::strerror(errno));
  } else {
    // A target ended by SIGTERM, signal 15, is recorded as 0x80 | 15 = 143.
    ctx.exit_status = procband::recorded_exit_status(status);
  }
  procband_post_exit();
}

namespace {

void run_post_exit_script() {
  procband::Text script(procband_getenv(PROCBAND_VAR_POST_EXIT_SCRIPT_PATH));
  if (!script) return;
  char* const argv[] = {script.get(), nullptr};
  int code = 0;
  // A script that fails is only reported; the exit log is still written.
  if (procband_run_command(argv, &code) == 0 && code != 0) {
    PROCBAND_SAY(kPostExitScriptFailed, code);
  }
}

}  // namespace

extern "C" void procband_post_exit(void) noexcept {
  using namespace procband;
  procband_context& ctx = procband_ctx;
  run_post_exit_script();
  if (!ctx.launched) return;

  struct timeval exit_time = ctx.exit_time;
  // An exit already noted keeps its stored time; otherwise the time is taken now and added to the
  // exit history here.
  if (!ctx.exit_notified) {
    ::gettimeofday(&exit_time, nullptr);
    procband_exit_history_append(static_cast<unsigned long>(exit_time.tv_sec));
  }

  PathBuffer path;
  if (!form_path(path, "%s/%s_exitlog", ctx.state_dir, ctx.sentinel)) {
    PROCBAND_SAY(kExitLogPathTooLong);
    procband_stop_and_end();
  }
  ownedfile::FileDescriptor log(::open(path.data(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!log) {
    PROCBAND_SAY(kExitLogOpenFailed, std::strerror(errno), path.data());
    return;
  }
  // One write per line, so lines of a log that others append to stay whole.
  char line[96];
  const int n = std::snprintf(line, sizeof line, "%d %d %d %lu\n", static_cast<int>(::getpid()),
                              ctx.parent_pid, ctx.exit_status,
                              static_cast<unsigned long>(exit_time.tv_sec));
  write_whole(log.get(), line, static_cast<std::size_t>(n));
}

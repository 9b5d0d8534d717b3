// Releasing the record, and the launcher's end after a failure that stops it.
#include <sys/inotify.h>

#include <cstdio>
#include <cstdlib>

#include "procband.h"
#include "state_file.h"
#include "tracked_text.h"

extern "C" void procband_cleanup(void) noexcept {
  using procband::release;
  procband_context& ctx = procband_ctx;
  release(ctx.scoreboard_dir);
  release(ctx.state_dir);
  release(ctx.sentinel);
  release(ctx.target_path);
  release(ctx.target_name);
  for (procband_prereq& slot : ctx.prereq) {
    if (slot.enabled) release(slot.path);
  }
  const int inotify_fd = ctx.pollfd[PROCBAND_POLL_INOTIFY].fd;
  const uint32_t count = ctx.watch_count < PROCBAND_MAX_WATCHES ? ctx.watch_count : PROCBAND_MAX_WATCHES;
  for (uint32_t i = 0; i < count; ++i) {
    if (inotify_fd >= 0) ::inotify_rm_watch(inotify_fd, ctx.watch[i].wd);
    release(ctx.watch[i].dir);
  }
  ctx.watch_count = 0;
}

// The process manager must see the failure: the status is never 0, and the
// entry never runs after this.
extern "C" void procband_stop_and_end(void) noexcept {
  procband_reap_target();
  if (procband::state_file_written()) procband_write_state(PROCBAND_STATE_TERMINATE);
  procband_cleanup();
  if (procband_ctx.stream) std::fflush(procband_ctx.stream);
  std::exit(EXIT_FAILURE);
}

// The launcher's states: init reads the configuration, dormant waits for the
// prerequisites, launch runs the entry, terminate cleans up.  Up and restart
// belong to a separately run target, which this in-process launcher never
// has.
#include "launch.h"
#include "messages.h"
#include "procband.h"

namespace {

void dormant(int* next) {
  procband_context& ctx = procband_ctx;
  ctx.exit_notified = 0;
  if (procband_check_prerequisites(0)) {
    *next = PROCBAND_STATE_LAUNCH;
    return;
  }
  if (ctx.armed_expiry == -1) procband_arm_prerequisite_timer(0);
  if (procband_poll_events(PROCBAND_STATE_DORMANT, next) != 0) {
    PROCBAND_SAY(kPrereqWaitFailed);
    procband_stop_and_end();
  }
}

void up(int* next) {
  if (procband_poll_events(PROCBAND_STATE_UP, next) != 0) {
    PROCBAND_SAY(kMonitorFailed);
    procband_stop_and_end();
  }
  if (*next == PROCBAND_STATE_DORMANT) procband_reap_target();
}

}  // namespace

extern "C" void procband_process_state(int state, int* next) noexcept {
  if (static_cast<unsigned>(state) > PROCBAND_STATE_TERMINATE) {
    PROCBAND_SAY(kInvalidStateProcessed, state);
    procband_stop_and_end();
  }
  if (state != PROCBAND_STATE_INIT) procband_write_state(state);
  switch (state) {
    case PROCBAND_STATE_INIT:
      procband_configure(next);
      return;
    case PROCBAND_STATE_DORMANT:
      dormant(next);
      return;
    case PROCBAND_STATE_LAUNCH:
      procband::launch(next);
      return;
    case PROCBAND_STATE_UP:
      up(next);
      return;
    case PROCBAND_STATE_RESTART:
      procband_ctx.exit_notified = 0;
      *next = PROCBAND_STATE_TERMINATE;
      return;
    case PROCBAND_STATE_TERMINATE:
      procband_cleanup();
      return;
    default:
      PROCBAND_SAY(kInvalidCurrentState, state);
      procband_stop_and_end();
  }
}

// The launcher's start: the direct start from a shell, or the state machine
// when the process manager started the program.
#include <poll.h>

#include <cstdio>
#include <cstdlib>

#include "procband.h"
#include "sorvek.h"
#include "variables.h"

procband_context procband_ctx;

extern "C" int procband_main(int argc, char** argv, procband_entry entry) noexcept {
  (void)sorv_init();
  procband_context& ctx = procband_ctx;
  ctx = procband_context{};
  ctx.launched = procband::variable_is_set(PROCBAND_VAR_LAUNCHED_BY_GORVU) ? 1 : 0;
  if (!ctx.launched || procband::variable_is_set(PROCBAND_VAR_PROCESS_UNDER_DEBUGGER)) {
    std::exit(entry(argc, argv));
  }

  ctx.stream = stdout;
  ctx.argc = argc;
  ctx.argv = argv;
  ctx.entry = entry;
  for (pollfd& p : ctx.pollfd) p = pollfd{-1, 0, 0};

  int state = PROCBAND_STATE_INIT;
  do {
    int next = state;
    procband_process_state(state, &next);
    state = next;
  } while (state != PROCBAND_STATE_TERMINATE);

  procband_write_state(PROCBAND_STATE_TERMINATE);
  procband_cleanup();
  return ctx.exit_status;
}

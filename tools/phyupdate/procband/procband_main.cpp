// The launcher's start: the direct start from a shell.  The state machine the
// process manager's start needs is not in this build; such a start is refused.
#include <cstdio>
#include <cstdlib>

#include "messages.h"
#include "procband.h"
#include "sorvek.h"
#include "variables.h"

procband_context procband_ctx;

extern "C" int procband_main(int argc, char** argv, procband_entry entry) noexcept {
  (void)sorv_init();
  procband_ctx = procband_context{};
  procband_ctx.launched = procband::variable_is_set(PROCBAND_VAR_LAUNCHED_BY_GORVU) ? 1 : 0;
  if (!procband_ctx.launched || procband::variable_is_set(PROCBAND_VAR_PROCESS_UNDER_DEBUGGER)) {
    std::exit(entry(argc, argv));
  }
  procband_ctx.stream = stdout;
  PROCBAND_SAY(kNoStateMachine);
  return EXIT_FAILURE;
}

// The launcher's start: the direct start from a shell.  The state machine the
// process manager's start needs is not in this build; such a start is refused.
#include "procband.h"

#include <cstdio>
#include <cstdlib>

#include "sorvek.h"

procband_context procband_ctx;

namespace {

constexpr char kMessagePrefix[] = "PROCBAND:   ERR: ";

bool has_value(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

extern "C" int procband_main(int argc, char** argv, procband_entry entry) noexcept {
  (void)sorv_init();
  procband_ctx = procband_context{};
  procband_ctx.launched = has_value("LAUNCHED_BY_GORVU") ? 1 : 0;
  if (!procband_ctx.launched || has_value("PROCESS_UNDER_DEBUGGER")) {
    std::exit(entry(argc, argv));
  }
  std::fprintf(stdout,
               "%sstarted by the process manager (LAUNCHED_BY_GORVU is set), but this build has "
               "no launcher state machine; start the program directly\n",
               kMessagePrefix);
  std::fflush(stdout);
  return EXIT_FAILURE;
}

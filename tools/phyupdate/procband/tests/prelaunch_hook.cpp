// A prelaunch hook for tests, preloaded in front of a program that carries
// the launcher.  What it does comes from the environment:
//   PRELAUNCH_ADD=WORD    appends WORD (a tracked copy) to the extra arguments
//   PRELAUNCH_COUNT=N     then sets the count to N, entries untouched
//   PRELAUNCH_RC=N        returns N (0 without it)
#include <cstdlib>

#include "procband.h"
#include "quillet.h"

extern "C" int procband_process_prelaunch_handler(procband_args* args) noexcept {
  if (const char* word = std::getenv("PRELAUNCH_ADD")) {
    if (args->count >= 0 && args->count < PROCBAND_MAX_ARGS) {
      args->argv[args->count++] = __quillet_strdup(word, QUILLET_TAG_PROCBAND_BYTE);
    }
  }
  if (const char* count = std::getenv("PRELAUNCH_COUNT")) args->count = std::atoi(count);
  const char* result = std::getenv("PRELAUNCH_RC");
  return result ? std::atoi(result) : 0;
}

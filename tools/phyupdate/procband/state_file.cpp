// The state file "<state_dir>/<sentinel>#<pid>_procband_state": the name of
// the launcher's current state, without a newline, for the process manager
// and other tools to read.  Terminate deletes it.
#include "state_file.h"

#include <unistd.h>

#include <cstring>

#include "files.h"
#include "messages.h"
#include "procband.h"

namespace procband {
namespace {

// Names by state number; terminate (6) has none, it deletes the file.
constexpr const char* kStateNames[] = {nullptr, "init", "dormant", "up", "up", "restart"};

bool written = false;

}  // namespace

bool state_file_written() noexcept { return written; }

}  // namespace procband

extern "C" void procband_write_state(int state) noexcept {
  using namespace procband;
  if (state != PROCBAND_STATE_TERMINATE &&
      (state < PROCBAND_STATE_INIT || state > PROCBAND_STATE_RESTART)) {
    PROCBAND_SAY(kInvalidStateWrite, state);
    return;
  }
  PathBuffer path;
  const char* dir = procband_ctx.state_dir;
  const char* sentinel = procband_ctx.sentinel;
  if (!dir || !sentinel ||
      !form_path(path, "%s/%s#%d_procband_state", dir, sentinel, static_cast<int>(::getpid()))) {
    PROCBAND_SAY(kStatePathTooLong);
    procband_stop_and_end();
  }
  if (state == PROCBAND_STATE_TERMINATE) {
    written = false;
    if (procband_delete_file(path.data()) != 0) PROCBAND_SAY(kStateDeleteFailed, path.data());
    return;
  }
  const char* name = kStateNames[state];
  if (procband_write_file(path.data(), name, std::strlen(name)) != 0) {
    PROCBAND_SAY(kStateWriteFailed, name, path.data());
  }
  if (procband_file_exists(path.data())) written = true;
}

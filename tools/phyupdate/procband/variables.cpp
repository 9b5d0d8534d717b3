// The configuration variables the process manager sets, read by index.  A
// variable counts as set only when its value is not empty.
#include "variables.h"

#include <cstdlib>

#include "messages.h"
#include "procband.h"
#include "quillet.h"
#include "table_order.h"

namespace procband {
namespace {

// The index is there for the compile-time order check alone; lookups go by the row's position and
// read just the name.
struct Variable {
  procband_var index;
  const char* name;
};

// A new variable needs its row at the same position as its enumerator, since the enum value is
// used directly as the subscript.
constexpr Variable kVariables[] = {
    {PROCBAND_VAR_LAUNCHED_BY_GORVU, "LAUNCHED_BY_GORVU"},
    {PROCBAND_VAR_PROCESS_UNDER_DEBUGGER, "PROCESS_UNDER_DEBUGGER"},
    {PROCBAND_VAR_PROCESS_SCOREBOARD_DIR, "PROCESS_SCOREBOARD_DIR"},
    {PROCBAND_VAR_PVQ_STATE_DIR, "PVQ_STATE_DIR"},
    {PROCBAND_VAR_PROCESS_SENTINEL, "PROCESS_SENTINEL"},
    {PROCBAND_VAR_TARGET_PROC_PATH, "TARGET_PROC_PATH"},
    {PROCBAND_VAR_HOLD_FAILURES, "HOLD_FAILURES"},
    {PROCBAND_VAR_HOLD_INTERVAL, "HOLD_INTERVAL"},
    {PROCBAND_VAR_CHASSIS_STATE_TRIGGER, "CHASSIS_STATE_TRIGGER"},
    {PROCBAND_VAR_CHASSIS_BOOTSTRAP_TRIGGER, "CHASSIS_BOOTSTRAP_TRIGGER"},
    {PROCBAND_VAR_CHASSIS_CONTROLLER_TRIGGER, "CHASSIS_CONTROLLER_TRIGGER"},
    {PROCBAND_VAR_SYSTEM_STARTUP_TRIGGER, "SYSTEM_STARTUP_TRIGGER"},
    {PROCBAND_VAR_PROCESS_STARTUP_TRIGGER, "PROCESS_STARTUP_TRIGGER"},
    {PROCBAND_VAR_SKELDA_NODE_TRIGGER, "SKELDA_NODE_TRIGGER"},
    {PROCBAND_VAR_QEL_TRIGGER, "QEL_TRIGGER"},
    {PROCBAND_VAR_UCODE_IFDEV_WAIT_TIME, "UCODE_IFDEV_WAIT_TIME"},
    {PROCBAND_VAR_UCODE_IFDEV_REQ_TRIGGER, "UCODE_IFDEV_REQ_TRIGGER"},
    {PROCBAND_VAR_UCODE_IFDEV_REP_TRIGGER, "UCODE_IFDEV_REP_TRIGGER"},
    {PROCBAND_VAR_PROCESS_DEBUGGER, "PROCESS_DEBUGGER"},
    {PROCBAND_VAR_PROCESS_DEBUGGER_OPTIONS, "PROCESS_DEBUGGER_OPTIONS"},
    {PROCBAND_VAR_POST_EXIT_SCRIPT_PATH, "POST_EXIT_SCRIPT_PATH"},
    {PROCBAND_VAR_PROCESS_CGROUP, "PROCESS_CGROUP"},
    {PROCBAND_VAR_PROCESS_OOM_SCORE_ADJ, "PROCESS_OOM_SCORE_ADJ"},
};

// Without this check, a swapped row would compile and make a lookup quietly read a different
// variable.
static_assert(rows_in_order(kVariables, &Variable::index, PROCBAND_VAR_COUNT),
              "kVariables rows must follow enum procband_var");

// The value when it is set and not empty.
const char* value_of(int index) noexcept {
  const char* name = variable_name(index);
  // An index outside the table ends here, before a null name could reach getenv.
  if (!name) return nullptr;
  const char* value = std::getenv(name);
  // A variable set to "" gives nullptr, just like one that is absent. The pointer returned leads
  // into the environment itself, so it must not be freed or kept across a change to that variable.
  return value && *value ? value : nullptr;
}

}  // namespace

const char* variable_name(int index) noexcept {
  // The index is a plain int from callers, so both ends are checked; PROCBAND_VAR_COUNT itself is
  // already outside.
  if (index < 0 || index >= PROCBAND_VAR_COUNT) return nullptr;
  return kVariables[index].name;
}

bool variable_is_set(int index) noexcept { return value_of(index) != nullptr; }

}  // namespace procband

// Returns a copy from the tracked allocator, which the caller owns and frees with __quillet_free.
// A nullptr can mean an unset or empty variable, a bad index or a failed copy; the failed copy is
// the one case that prints a message.
extern "C" char* procband_getenv(int index) noexcept {
  const char* value = procband::value_of(index);
  if (!value) return nullptr;
  char* copy = __quillet_strdup(value, QUILLET_TAG_PROCBAND_BYTE);
  // The name can't be null here, because a value was found through the same index.
  if (!copy) PROCBAND_SAY(kDupEnv, procband::variable_name(index), value);
  return copy;
}

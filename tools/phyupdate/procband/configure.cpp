// The configuration step of the init state: reads the variables the process
// manager set, checks them and fills the record.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "messages.h"
#include "procband.h"
#include "quillet.h"
#include "table_order.h"
#include "tracked_text.h"
#include "variables.h"

namespace {

using procband::Text;

constexpr char kChassisCompatible[] = "compatible";

struct SlotSource {
  procband_slot slot;
  procband_var variable;
  const char* content;  // text the file must begin with
  bool with_deadline;   // given up on at the UCODE_IFDEV deadline
};

// In check order.
constexpr SlotSource kSlots[] = {
    {PROCBAND_SLOT_CHASSIS_STATE, PROCBAND_VAR_CHASSIS_STATE_TRIGGER, kChassisCompatible, false},
    {PROCBAND_SLOT_CHASSIS_CONTROLLER, PROCBAND_VAR_CHASSIS_CONTROLLER_TRIGGER, nullptr, false},
    {PROCBAND_SLOT_SYSTEM_STARTUP, PROCBAND_VAR_SYSTEM_STARTUP_TRIGGER, nullptr, false},
    {PROCBAND_SLOT_PROCESS_STARTUP, PROCBAND_VAR_PROCESS_STARTUP_TRIGGER, nullptr, false},
    {PROCBAND_SLOT_SKELDA_NODE, PROCBAND_VAR_SKELDA_NODE_TRIGGER, nullptr, false},
    {PROCBAND_SLOT_QEL, PROCBAND_VAR_QEL_TRIGGER, nullptr, false},
    {PROCBAND_SLOT_UCODE_IFDEV_REQ, PROCBAND_VAR_UCODE_IFDEV_REQ_TRIGGER, nullptr, true},
    {PROCBAND_SLOT_UCODE_IFDEV_REP, PROCBAND_VAR_UCODE_IFDEV_REP_TRIGGER, nullptr, true},
    {PROCBAND_SLOT_CHASSIS_BOOTSTRAP, PROCBAND_VAR_CHASSIS_BOOTSTRAP_TRIGGER, nullptr, false},
};

static_assert(procband::rows_in_order(kSlots, &SlotSource::slot, PROCBAND_SLOT_COUNT),
              "kSlots rows must follow enum procband_slot");

// stat succeeds, others may execute it, and it is not empty.
bool is_executable(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && (st.st_mode & S_IXOTH) && st.st_size != 0;
}

bool is_directory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The variable's copy when it names a directory; else nullptr after the
// message for an unset variable or for one that is not a directory.
template <procband::Msg Missing, procband::Msg NotDirectory>
char* existing_directory(int variable) {
  Text dir(procband_getenv(variable));
  if (!dir) {
    procband::say_message<Missing>();
    return nullptr;
  }
  if (!is_directory(dir.get())) {
    procband::say_message<NotDirectory>(dir.get());
    return nullptr;
  }
  return dir.take();
}

// Decimal digits only, from the first character on, within 32 bits.
bool parse_count(const char* text, uint32_t* out) {
  if (!text || !*text) return false;
  uint64_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*c - '0');
    if (value > UINT32_MAX) return false;
  }
  *out = static_cast<uint32_t>(value);
  return true;
}

// A decimal number as strtol reads it, held to the range of int.
int parse_seconds(const char* text) {
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

void fill_slot(const SlotSource& source, int deadline) {
  procband_prereq& slot = procband_ctx.prereq[source.slot];
  slot.path = procband_getenv(source.variable);
  slot.enabled = slot.path ? 1 : 0;
  slot.satisfied = 0;
  slot.deadline = deadline;
  slot.retry = -1;
  slot.content = source.content;
}

// Absolute boot-time second of the UCODE_IFDEV deadline, or -1 for none.
int ucode_ifdev_deadline() {
  Text wait(procband_getenv(PROCBAND_VAR_UCODE_IFDEV_WAIT_TIME));
  if (!wait) return -1;
  const int seconds = parse_seconds(wait.get());
  if (seconds < 1) {
    PROCBAND_SAY(kUnexpectedWaitTime, wait.get(), seconds);
    return -1;
  }
  const int now = procband_boottime_now();
  if (now <= 0) {
    PROCBAND_SAY(kNoCurrentTimeForDeadline);
    return -1;
  }
  const long long deadline = static_cast<long long>(now) + seconds;
  return deadline > INT_MAX ? INT_MAX : static_cast<int>(deadline);
}

// Fills the record from the manager's variables, in the order of the
// comments below; false after the failure's own message.  Every copy not yet
// in the record is freed on the way out.
bool fill_record() {
  procband_context& ctx = procband_ctx;

  // Under the process manager?
  ctx.launched = procband::variable_is_set(PROCBAND_VAR_LAUNCHED_BY_GORVU) ? 1 : 0;
  ctx.armed_expiry = -1;
  if (ctx.launched) ctx.parent_pid = static_cast<int>(::getppid());

  // The debugger, when one is named.
  ctx.debugger_options = nullptr;
  ctx.debugger = procband_getenv(PROCBAND_VAR_PROCESS_DEBUGGER);
  if (ctx.debugger) {
    ctx.debugger_options = procband_getenv(PROCBAND_VAR_PROCESS_DEBUGGER_OPTIONS);
    if (!is_executable(ctx.debugger)) {
      PROCBAND_SAY(kDebuggerNotExecutable, ctx.debugger);
      return false;
    }
  }

  // Prerequisite slots; the two UCODE_IFDEV slots get the deadline.
  for (procband_prereq& slot : ctx.prereq) slot = procband_prereq{};
  for (const SlotSource& source : kSlots) {
    if (!source.with_deadline) fill_slot(source, -1);
  }
  const int deadline = ucode_ifdev_deadline();
  for (const SlotSource& source : kSlots) {
    if (source.with_deadline) fill_slot(source, deadline);
  }

  // The target runs in this process.
  if (!ctx.entry) {
    PROCBAND_SAY(kEntryPointMissing);
    return false;
  }
  ctx.exec_mode = PROCBAND_EXEC_IN_PROCESS;

  // Hold-down settings: both set, digits only.
  {
    Text failures(procband_getenv(PROCBAND_VAR_HOLD_FAILURES));
    Text interval(procband_getenv(PROCBAND_VAR_HOLD_INTERVAL));
    if (!parse_count(failures.get(), &ctx.hold_failures) ||
        !parse_count(interval.get(), &ctx.hold_interval)) {
      return false;
    }
  }

  // Directories, sentinel and target path.
  ctx.scoreboard_dir = ctx.state_dir = ctx.sentinel = ctx.target_path = ctx.target_name = nullptr;
  Text scoreboard(existing_directory<procband::kNoScoreboardDir, procband::kScoreboardNotDir>(
      PROCBAND_VAR_PROCESS_SCOREBOARD_DIR));
  if (!scoreboard) return false;
  Text state_dir(existing_directory<procband::kNoStateDir, procband::kStateDirNotDir>(
      PROCBAND_VAR_PVQ_STATE_DIR));
  if (!state_dir) return false;
  Text sentinel(procband_getenv(PROCBAND_VAR_PROCESS_SENTINEL));
  if (!sentinel) {
    PROCBAND_SAY(kNoSentinel);
    return false;
  }
  Text target_path(procband_getenv(PROCBAND_VAR_TARGET_PROC_PATH));
  if (!target_path) {
    PROCBAND_SAY(kNoTargetPath);
    return false;
  }

  // A separate target must be executable.
  if (ctx.exec_mode == PROCBAND_EXEC_SEPARATE && !is_executable(target_path.get())) {
    PROCBAND_SAY(kTargetNotExecutable, target_path.get());
    return false;
  }

  // The target's name is the last component of its path.
  Text split(__quillet_strdup(target_path.get(), QUILLET_TAG_PROCBAND_BYTE));
  const char* dir = nullptr;
  const char* file = nullptr;
  if (!split || procband_split_path(split.get(), &dir, &file) != 0) {
    PROCBAND_SAY(kNoFileInPath, target_path.get());
    return false;
  }
  Text target_name(__quillet_strdup(file, QUILLET_TAG_PROCBAND_BYTE));
  if (!target_name) {
    PROCBAND_SAY(kDupTargetName, file);
    return false;
  }

  // Into the record.  A separate target must not be this program itself.
  ctx.scoreboard_dir = scoreboard.take();
  ctx.state_dir = state_dir.take();
  ctx.sentinel = sentinel.take();
  ctx.target_path = target_path.take();
  ctx.target_name = target_name.take();
  if (ctx.exec_mode == PROCBAND_EXEC_SEPARATE && !ctx.debugger && ctx.argv && ctx.argv[0] &&
      std::strcmp(ctx.target_path, ctx.argv[0]) == 0) {
    PROCBAND_SAY(kCannotForkSelf);
    return false;
  }

  return true;
}

}  // namespace

extern "C" void procband_configure(int* next) noexcept {
  if (!fill_record()) {
    PROCBAND_SAY(kInitFailed);
    procband::release(procband_ctx.debugger);
    procband::release(procband_ctx.debugger_options);
    procband_stop_and_end();
  }
  // On to dormant.
  *next = PROCBAND_STATE_DORMANT;
  procband_write_state(PROCBAND_STATE_INIT);
}

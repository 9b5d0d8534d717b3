// The launcher's messages: every text it writes, once, and the sink that
// writes them ("PROCBAND:   ERR: ", the text, a newline, a flush).
//
// PROCBAND_SAY(kName, args...) formats kMessages[kName]; the compiler checks
// the arguments against the text, as for a literal.
#pragma once

#include <cstddef>

#include "table_order.h"

namespace procband {

enum Msg : std::size_t {
  // Record and configuration.
  kDupEnv,
  kDebuggerNotExecutable,
  kUnexpectedWaitTime,
  kNoCurrentTimeForDeadline,
  kEntryPointMissing,
  kNoScoreboardDir,
  kScoreboardNotDir,
  kNoStateDir,
  kStateDirNotDir,
  kNoSentinel,
  kNoTargetPath,
  kTargetNotExecutable,
  kNoFileInPath,
  kDupTargetName,
  kCannotForkSelf,
  kInitFailed,
  kPathNoDirAndFile,
  // State file.
  kStatePathTooLong,
  kStateWriteFailed,
  kDeleteFailed,
  kStateDeleteFailed,
  kInvalidStateWrite,
  // Clock.
  kBoottimeFailed,
  // Commands and the target.
  kForkFailed,
  kExecFailedChild,
  kAbnormalTermination,
  kExecFailed,
  kTargetWaitFailed,
  kPostExitScriptFailed,
  // Exit log and exit history.
  kExitLogPathTooLong,
  kExitLogOpenFailed,
  kHistoryPathTooLong,
  kHistoryOpenFailed,
  kHistoryReopenFailed,
  kHistoryTooLong,
  kHistoryWriteFailed,
  kTimeOfDayFailed,
  kHolddownExceeded,
  // Child set-up.
  kCgroupPathTooLong,
  kWritePidFailed,
  kOomPathTooLong,
  kPidFilePathTooLong,
  kPidFileOpenFailed,
  kCoredumpPathTooLong,
  kFaultNotifyPathTooLong,
  kCoredumpOpenFailed,
  kFaultNotifyOpenFailed,
  kCoredumpWriteFailed,
  kFaultNotifyWriteFailed,
  // Start.
  kNoStateMachine,
  kMsgCount
};

struct MessageText {
  Msg id;
  const char* text;
};

inline constexpr MessageText kMessages[] = {
    {kDupEnv, "Failed to duplicate environment variable [%s] value [%s]"},
    {kDebuggerNotExecutable, "Specified debugger [%s] is not an executable"},
    {kUnexpectedWaitTime, "Unexpected UCODE_IFDEV_WAIT_TIME env value %s:%i"},
    {kNoCurrentTimeForDeadline,
     "Cannot calculate ifdev prerequisite expiration time withtout current time"},
    {kEntryPointMissing, "kelpos_main entry point is missing"},
    {kNoScoreboardDir, "Failed to get process scoreboard directory"},
    {kScoreboardNotDir, "Specified scoreboard [%s] is not a directory"},
    {kNoStateDir, "Failed to get PVQ state directory"},
    {kStateDirNotDir, "Specified PVQ state [%s] is not a directory"},
    {kNoSentinel, "Failed to get process sentinel"},
    {kNoTargetPath, "Failed to get location of target process executable"},
    {kTargetNotExecutable, "File [%s] is not an executable"},
    {kNoFileInPath, "Failed to get file from path [%s]"},
    {kDupTargetName, "Failed to duplicate target process name [%s]"},
    {kCannotForkSelf, "Procband can't fork and exec itself"},
    {kInitFailed, "Failed to initialization"},
    {kPathNoDirAndFile, "Path doesn't include both directory and file"},
    {kStatePathTooLong, "Failed to form ProcBand state file path"},
    {kStateWriteFailed, "Failed to write the process state [%s] to [%s]"},
    {kDeleteFailed, "Failed to delete file [%s] with error [%s]"},
    {kStateDeleteFailed, "Failed to delete ProcBand state file [%s]"},
    {kInvalidStateWrite, "Attempt to write invalid ProcBand state [%d]"},
    {kBoottimeFailed, "Failed to get time from CLOCK_BOOTTIME clock. Error: %s"},
    {kForkFailed, "Failed to fork [%s] with error [%s]"},
    {kExecFailedChild, "Failed to exec [%s] with error [%s]"},
    {kAbnormalTermination, "Abnormal termination of [%s]"},
    {kExecFailed, "Exec failed for [%s]"},
    {kTargetWaitFailed, "Wait on target process failed with error [%s]"},
    {kPostExitScriptFailed, "Post exit script exit with error [%d]"},
    {kExitLogPathTooLong, "Failed to form PVQ exit log file path"},
    {kExitLogOpenFailed, "Error [%s] while opening PVQ exit log file [%s]"},
    {kHistoryPathTooLong, "Failed to form process exit history file path"},
    {kHistoryOpenFailed, "Error [%s] while opening process exit log file [%s]"},
    {kHistoryReopenFailed, "Error [%s] while reopening file [%s] for inline tail."},
    {kHistoryTooLong, "File [%s] contains more than [%d] lines."},
    {kHistoryWriteFailed, "Error [%s] while writting [%s] to file [%s]."},
    {kTimeOfDayFailed, "Error [%s] while getting current time"},
    {kHolddownExceeded, "Holddown threshold exceeded."},
    {kCgroupPathTooLong, "Failed to form cgroup file path for cgroup [%s], dir [%s]"},
    {kWritePidFailed, "Failed to write pid to file [%s]"},
    {kOomPathTooLong, "Failed to form oom score adj file path"},
    {kPidFilePathTooLong, "Failed to form process ID file path"},
    {kPidFileOpenFailed, "Failed to open process ID file"},
    {kCoredumpPathTooLong, "Failed to form coredump filter file path."},
    {kFaultNotifyPathTooLong, "Failed to form fault notify file path."},
    {kCoredumpOpenFailed, "Error [%s] while opening coredump filter file [%s]"},
    {kFaultNotifyOpenFailed, "Error [%s] while opening fault notify file [%s]"},
    {kCoredumpWriteFailed, "Error [%s] while writing coredump filter to file [%s]."},
    {kFaultNotifyWriteFailed, "Error [%s] while writing fault notify to file [%s]."},
    {kNoStateMachine,
     "started by the process manager (LAUNCHED_BY_GORVU is set), but this build has no "
     "launcher state machine; start the program directly"},
};

// Each row sits at its own index, so kMessages[id] is the text of id.
static_assert(rows_in_order(kMessages, &MessageText::id, kMsgCount),
              "kMessages rows must follow the Msg order");

// Writes one message to the record's stream (nothing while it is unset).
void say(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

}  // namespace procband

#define PROCBAND_SAY(id, ...) \
  ::procband::say(::procband::kMessages[::procband::id].text __VA_OPT__(, ) __VA_ARGS__)

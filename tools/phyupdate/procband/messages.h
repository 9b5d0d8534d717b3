// The launcher's messages: every text it writes, once, and the sink that
// writes them ("PROCBAND:   ERR: ", the text, a newline, a flush).
//
// PROCBAND_SAY(kName, args...) formats kMessages[kName]; the compiler checks
// the arguments against the text, as for a literal.
#pragma once

#include <cstddef>

#include "table_order.h"

namespace procband {

// Gives each launcher text a number and ties that number to the text at compile time. PROCBAND_SAY
// passes an enumerator as a template argument to say_message, which takes the text from the
// kMessages row at that index and hands it to say, or through say_text when there are no
// arguments; both end in the one sink that writes to the record's stream. The enumerators count up
// from 0 without gaps and double as array indexes, so a message is added, moved or removed in the
// enum and the table together, at the same position in both.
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
  // This one takes the command and the error text, while kExecFailed takes the command alone; the
  // argument lists are not interchangeable.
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
  // Prerequisites and the timer.
  kNoDirAndFile,
  kInotifyInitFailed,
  kDupDir,
  // Follows kDupDir or kAddWatchFailed as a second line when a directory cannot be watched. It
  // stands alone when the copy succeeded but all PROCBAND_MAX_WATCHES entries are taken. The
  // launcher ends after it in each case.
  kRegisterDirFailed,
  // The error text comes first and the directory second. It is also written for ENOENT, where the
  // launcher goes on and tries the directory again later, so this line alone does not mean that
  // the launcher ended.
  kAddWatchFailed,
  // Written only when the slot was not already retrying. The same step sets its retry to 2
  // seconds, so later tries that fail with ENOENT write kAddWatchFailed without this line.
  kWatchDirMissing,
  kNoTimeForTimer,
  kTimerCreateFailed,
  kTimerArmFailed,
  kTimerStopFailed,
  // Event loop.
  kRaisePriorityFailed,
  // The launcher's priority is put back before this is written, so the caller must save errno
  // first to report the error of poll itself.
  kPollFailed,
  kTimerReadFailed,
  // The number is the whole wait status as waitpid stored it, not an exit code or a signal number
  // taken out of it.
  kUnknownChildSignal,
  // Reports an inotify record whose watch descriptor is not in the watch table. The kernel's
  // queue-overflow record, which carries descriptor -1, ends up here too.
  kUnwantedInotifyEvent,
  kInotifyReadFailed,
  kRestorePriorityFailed,
  kInvalidCurrentState,
  kSignalMaskFailed,
  kSignalFdFailed,
  // States.
  kInvalidStateProcessed,
  kPrereqWaitFailed,
  kMonitorFailed,
  kLaunchFailed,
  // Launch.
  kQelTriggerTooLong,
  kQelEnvTooLong,
  kEnvOpenFailed,
  kPutenvFailed,
  kFixEnvFailed,
  kQelArgsTooLong,
  kNoProcessArguments,
  kNoProgramNameMemory,
  kTooManyArguments,
  kNoArgumentMemory,
  kFixArgsFailed,
  kPrelaunchFailed,
  kModifiedAllocFailed,
  kDupArgument,
  kModifyFailed,
  kReplacedAllocFailed,
  kReplaceFailed,
  kFixRuntimeFailed,
  kUnsetLaunchedFailed,
  kDebuggerAllocFailed,
  kDupDebuggerOptions,
  kDupDebuggerOption,
  kDebuggerArgsFailed,
  kInvalidExecMode,
  kMissingEntryPoint,
  // Must stay last: since numbering starts at 0, its value equals the number of messages before
  // it, and the order check below takes it as the expected row count. It has no row of its own, so
  // it must not be used as a message ID.
  kMsgCount
};

// The id repeats the row's position so that the order check can compare the two through
// &MessageText::id; looking up a message uses only the index and the text. The text points to a
// string literal, so it lives as long as the program and nobody frees it.
struct MessageText {
  Msg id;
  const char* text;
};

// Being constexpr, the table lets the compiler see the literal behind kMessages[id].text and check
// it against the arguments of say. Changing a conversion in a text therefore means changing each
// call that uses it: kHistoryTooLong, for example, needs a string and then an int. The prefix and
// the final newline come from the sink.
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
    {kNoDirAndFile, "Failed to get dir and file from [%s]"},
    {kInotifyInitFailed, "inotify init failed with error [%s]"},
    {kDupDir, "Failed to duplicate dir [%s]"},
    {kRegisterDirFailed, "Failed to register directory for inotify"},
    {kAddWatchFailed, "Error [%s] while adding inotify watch for [%s]"},
    {kWatchDirMissing, "Watch directory [%s] not created yet. Activate pulling"},
    {kNoTimeForTimer, "Failed to get current time. Cannot start timer"},
    {kTimerCreateFailed, "timerfd create failed with error: %s"},
    {kTimerArmFailed, "Unable to arm prerequisite timer"},
    {kTimerStopFailed, "Failed to stop prerequisite timer. Error %s. Closing timer fd anyway"},
    {kRaisePriorityFailed, "Error [%s] while setting higher priority"},
    {kPollFailed, "poll failed with error [%s]"},
    {kTimerReadFailed, "Unable to read timer number of expiration. Error: %s"},
    {kUnknownChildSignal, "Read unknown child signal [%d]\n"},
    {kUnwantedInotifyEvent, "Got unwanted inotify event"},
    {kInotifyReadFailed, "read failed with error [%s] for inotify"},
    {kRestorePriorityFailed, "Error [%s] while setting default priority"},
    {kInvalidCurrentState, "Invalid current state [%d]"},
    {kSignalMaskFailed, "Error [%s] while changing signal mask"},
    {kSignalFdFailed, "Error [%s] while getting signal FD"},
    {kInvalidStateProcessed, "Attempt to process invalid state [%d]"},
    {kPrereqWaitFailed, "Failed to do prereq wait"},
    {kMonitorFailed, "Failed to monitor target process"},
    {kLaunchFailed, "Failed to launch target process"},
    {kQelTriggerTooLong, "The path to TMV_QEL trigger is too long"},
    {kQelEnvTooLong, "The path to QEL's env file is too long"},
    {kEnvOpenFailed, "Unable to open file: %s; error: %s\n"},
    {kPutenvFailed, "putenv encounter error: %s\n"},
    {kFixEnvFailed, "Failed to fix up environment from [%s]"},
    {kQelArgsTooLong, "The path to QEL's argument indication file is too long"},
    {kNoProcessArguments, "PROCESS_ARGUMENTS env not set\n"},
    {kNoProgramNameMemory, "Unable to allocate memory for program name: %s\n"},
    {kTooManyArguments, "Too many arguments\n"},
    {kNoArgumentMemory, "Unable to allocate memory for argument\n"},
    {kFixArgsFailed, "Failed to fix up arguments from [%s]"},
    {kPrelaunchFailed, "Application prelaunch handler failed"},
    {kModifiedAllocFailed, "Failed to allocate memory for modified process arguments"},
    {kDupArgument, "Failed to duplicate process argument [%s]"},
    {kModifyFailed, "Failed to modify process arguments"},
    {kReplacedAllocFailed, "Failed to allocate memory for replaced process arguments"},
    {kReplaceFailed, "Failed to replace process arguments"},
    {kFixRuntimeFailed, "Failed to fix up process runtime environment"},
    {kUnsetLaunchedFailed, "Error [%s] while unsetting launched by GORVU environment variable"},
    {kDebuggerAllocFailed, "Failed to allocate memory for debugger arguments"},
    {kDupDebuggerOptions, "Failed to duplicate debugger options"},
    {kDupDebuggerOption, "Failed to duplicate debugger option [%s]"},
    {kDebuggerArgsFailed, "Failed to get debugger arguments"},
    {kInvalidExecMode, "Invalid execution mode."},
    {kMissingEntryPoint, "Can't fork target process. Missing entry point."},
};

// Each row sits at its own index, so kMessages[id] is the text of id.
static_assert(rows_in_order(kMessages, &MessageText::id, kMsgCount),
              "kMessages rows must follow the Msg order");

// Writes one message to the record's stream (nothing while it is unset).
void say(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
// A message without arguments, written as it stands.
void say_text(const char* text) noexcept;

// Message ID with its arguments.  One without arguments is not a format,
// which the compilers then need not be told is safe.
template <Msg id, class... Args>
void say_message(Args... args) noexcept {
  // The branch is chosen at compile time and the other one is not instantiated.
  // PROCBAND_SAY(kHolddownExceeded) ends as say("%s", text), so a percent sign in such a text
  // would print as it stands. PROCBAND_SAY(kDupDir, dir) uses the row itself as the format, where
  // a literal percent sign must be doubled. Arguments are taken by value and go on through C
  // varargs, so a %s needs a plain character pointer and not a string object.
  if constexpr (sizeof...(Args) == 0)
    say_text(kMessages[id].text);
  else
    say(kMessages[id].text, args...);
}

}  // namespace procband

// Adds the namespace itself, so code outside procband can write the bare name:
// PROCBAND_SAY(kDupDir, dir) becomes ::procband::say_message<::procband::kDupDir>(dir). The
// arguments sit inside a call's own parentheses, so a message without any leaves an empty list and
// no stray comma. The ID must be a constant; one chosen at run time cannot be passed.
#define PROCBAND_SAY(id, ...) ::procband::say_message<::procband::id>(__VA_ARGS__)

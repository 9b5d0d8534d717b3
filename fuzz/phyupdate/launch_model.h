// The launcher's rules written out anew, for procband_launch_fuzz: the
// input's fields and flags, and for an input what the launcher does (the
// line it ends with, or what the entry receives).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace launchmodel {

enum Flag : uint8_t {
  kArgumentsSet = 0x01,    // PROCESS_ARGUMENTS is in the environment
  kArgsFlagFile = 0x02,    // work/args_from_env exists
  kEnvFile = 0x04,         // work/env exists
  kChassisTrigger = 0x08,  // CHASSIS_STATE_TRIGGER names a file of the chassis field
  kDebugger = 0x10,        // PROCESS_DEBUGGER names an executable
  kPlainDebugger = 0x20,   // ... or, with kDebugger, a file that is not one
};

enum Field {
  kFlags,
  kHoldFailures,
  kHoldInterval,
  kWaitTime,
  kQelTrigger,
  kEnvContent,
  kArguments,
  kChassisContent,
  kSentinel,
  kDebuggerOptions,
  kTargetPath,
  kFieldCount
};

struct Input {
  uint8_t flags = 0;
  std::string field[kFieldCount];

  // A variable's value: the field up to its first NUL.
  std::string value(Field f) const { return std::string(field[f].c_str()); }
};

// Fields separated by 0x1F; the flags are the first field's first byte.
Input parse(const uint8_t* data, size_t size);

// TEXT as a path below the run directory: other characters become "x",
// ".." components "xx", at most 200 characters.
std::string below_run_dir(const std::string& text);

// POSIX dirname, and whether the launcher can split PATH (its file name is
// neither "." nor "/").
std::string dir_name(const std::string& path);
bool splits(const std::string& path);
// PATH without its trailing slashes.
std::string trimmed(const std::string& path);

inline constexpr int kEntryResult = 42;
inline const std::vector<std::string> kProgramArgs = {"phyupdate", "-d", "1"};

struct Paths {
  std::string run;             // the run directory (scoreboard and state directory)
  std::string qel;             // the QEL trigger, or "" when unset
  std::string chassis;         // the chassis trigger
  std::string plain_debugger;  // a file that is not an executable
};

struct Expected {
  // The line the launcher ends with, or nothing when the entry runs.
  std::optional<std::string> end_line;
  // Configuration.
  uint32_t hold_failures = 0, hold_interval = 0;
  std::string target_name;
  std::optional<int> wait_seconds;  // a UCODE_IFDEV deadline this many seconds ahead
  std::optional<std::string> wait_line;
  int prerequisites_met = 0;
  // Launch.
  std::vector<std::string> putenv_lines;
  std::map<std::string, std::optional<std::string>> environment;
  std::vector<std::string> argv;
};

// What the launcher does for input IN with the files at P (as made) and the
// environment ENV.
Expected model(const Input& in, const Paths& p, const std::map<std::string, std::string>& env);

}  // namespace launchmodel

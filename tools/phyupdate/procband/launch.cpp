// The launch state: the environment and arguments of the target, the
// platform's prelaunch hook, then the entry, called in this process.
//
// A QEL trigger brings a "work" directory beside it: "work/env" holds lines
// for the target's environment, and the presence of "work/args_from_env"
// makes the words of PROCESS_ARGUMENTS the target's arguments in place of the
// program's own.
#include "launch.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files.h"
#include "messages.h"
#include "procband.h"
#include "quillet.h"
#include "tracked_text.h"

// Supplied by a platform library when there is one.
extern "C" int procband_process_prelaunch_handler(procband_args* args) noexcept
    __attribute__((weak));

namespace procband {
namespace {

// The work directory's paths are formed in buffers of this size.
constexpr std::size_t kWorkPathSize = 128;
using WorkPath = std::array<char, kWorkPathSize>;

constexpr char kWorkDir[] = "work";
constexpr char kEnvFile[] = "env";
constexpr char kArgsFlag[] = "args_from_env";
constexpr char kArgumentsVariable[] = "PROCESS_ARGUMENTS";
constexpr char kLaunchedVariable[] = "LAUNCHED_BY_GORVU";
// Entries of procband_args that PROCESS_ARGUMENTS may fill, program name included.
constexpr int kMaxArgumentEntries = PROCBAND_MAX_ARGS - 1;

// "/work/" after the directory; "env" and "args_from_env" after the base.
constexpr std::size_t kWorkSuffixLength = sizeof kWorkDir + 1;
static_assert(kWorkSuffixLength == 6);
constexpr std::size_t kEnvBaseLimit = kWorkPathSize - (sizeof kEnvFile - 1);
static_assert(kEnvBaseLimit == 125);
constexpr std::size_t kArgsFlagLength = sizeof kArgsFlag - 1;
static_assert(kArgsFlagLength == 13);

procband_args extra_args;

[[noreturn]] void end() { procband_stop_and_end(); }

// Frees every entry of the extra arguments and clears the record.
void release_extra_args() {
  for (char*& entry : extra_args.argv) {
    __quillet_free(entry);
    entry = nullptr;
  }
  extra_args.count = 0;
}

char* copy_of(const char* text) { return __quillet_strdup(text, QUILLET_TAG_PROCBAND_BYTE); }

char* copy_of(const char* text, std::size_t length) {
  auto* copy = static_cast<char*>(__quillet_malloc(length + 1, QUILLET_TAG_PROCBAND_BYTE));
  if (copy) {
    std::memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

char** new_vector(std::size_t entries) {
  return static_cast<char**>(
      __quillet_calloc(entries, sizeof(char*), QUILLET_TAG_PROCBAND_BYTE_VEC));
}

// The program's name, also when it was started with an empty vector.
const char* program_name() {
  const procband_context& ctx = procband_ctx;
  return ctx.argc > 0 && ctx.argv && ctx.argv[0] ? ctx.argv[0] : "";
}

// The work directory: "<directory of the QEL trigger>/work/", or "" without
// the trigger.
void work_base_path(WorkPath& base) {
  base[0] = '\0';
  const procband_prereq& qel = procband_ctx.prereq[PROCBAND_SLOT_QEL];
  if (!qel.enabled) return;
  // A longer path is refused, not cut: a cut path names another directory,
  // whose work/env would then be loaded.
  const std::size_t length = std::strlen(qel.path);
  if (length >= kWorkPathSize) {
    PROCBAND_SAY(kQelTriggerTooLong);
    end();
  }
  WorkPath trigger;
  std::memcpy(trigger.data(), qel.path, length + 1);
  const char* dir = nullptr;
  const char* file = nullptr;
  if (procband_split_path(trigger.data(), &dir, &file) != 0) {
    PROCBAND_SAY(kNoDirAndFile, trigger.data());
    end();
  }
  if (std::strlen(dir) + kWorkSuffixLength >= kWorkPathSize) {
    PROCBAND_SAY(kQelTriggerTooLong);
    end();
  }
  std::snprintf(base.data(), base.size(), "%s/%s/", dir, kWorkDir);
}

bool exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// The environment file: every non-empty line of work/env goes into the
// environment as it stands.  putenv keeps the line itself, so its storage is
// never freed.
void load_environment(const char* base) {
  WorkPath path;
  std::snprintf(path.data(), path.size(), "%s%s", base, kEnvFile);
  if (!exists(path.data())) return;
  Stream file(std::fopen(path.data(), "re"));
  if (!file) {
    PROCBAND_SAY(kEnvOpenFailed, path.data(), std::strerror(errno));
    PROCBAND_SAY(kFixEnvFailed, path.data());
    end();
  }
  for (;;) {
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length = ::getline(&line, &capacity, file.get());
    if (length < 0) {
      std::free(line);
      return;
    }
    while (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    if (length == 0) {
      std::free(line);
      continue;
    }
    if (::putenv(line) != 0) {
      PROCBAND_SAY(kPutenvFailed, std::strerror(errno));
      std::free(line);
      PROCBAND_SAY(kFixEnvFailed, path.data());
      end();
    }
  }
}

// The argument flag, when its file is present: the program's name and the
// words of PROCESS_ARGUMENTS.  False after the failure's message.
bool collect_arguments() {
  const char* value = std::getenv(kArgumentsVariable);
  if (!value) {
    PROCBAND_SAY(kNoProcessArguments);
    return false;
  }
  extra_args.argv[0] = copy_of(program_name());
  if (!extra_args.argv[0]) {
    PROCBAND_SAY(kNoProgramNameMemory, procband_ctx.target_name);
    return false;
  }
  extra_args.count = 1;
  for (const char* at = value;;) {
    while (*at && std::isspace(static_cast<unsigned char>(*at))) ++at;
    if (!*at) return true;
    const char* word_end = at;
    while (*word_end && !std::isspace(static_cast<unsigned char>(*word_end))) ++word_end;
    if (extra_args.count == kMaxArgumentEntries) {
      PROCBAND_SAY(kTooManyArguments);
      return false;
    }
    char* word = copy_of(at, static_cast<std::size_t>(word_end - at));
    if (!word) {
      PROCBAND_SAY(kNoArgumentMemory);
      return false;
    }
    extra_args.argv[extra_args.count++] = word;
    at = word_end;
  }
}

void arguments_from_environment(const char* base) {
  WorkPath flag;
  std::snprintf(flag.data(), flag.size(), "%s%s", base, kArgsFlag);
  if (!exists(flag.data())) return;  // its content is not read
  if (!collect_arguments()) {
    PROCBAND_SAY(kFixArgsFailed, flag.data());
    release_extra_args();
    end();
  }
}

// The work directory's environment file, then its argument flag.
void apply_work_directory(const char* base) {
  const std::size_t length = std::strlen(base);
  if (length >= kEnvBaseLimit) {
    PROCBAND_SAY(kQelEnvTooLong);
    end();
  }
  load_environment(base);
  if (length + kArgsFlagLength >= kWorkPathSize) {
    PROCBAND_SAY(kQelArgsTooLong);
    end();
  }
  arguments_from_environment(base);
}

// Moves the COUNT extra arguments to VECTOR + AT.
void move_extra_args(char** vector, int at, int count) {
  for (int i = 0; i < count; ++i) {
    vector[at + i] = extra_args.argv[i];
    extra_args.argv[i] = nullptr;
  }
}

// The modify step: the program's own arguments, then the extra ones.
bool modified_vector() {
  procband_context& ctx = procband_ctx;
  const int argc = ctx.argc > 0 && ctx.argv ? ctx.argc : 0;
  const int count = extra_args.count;
  char** vector = new_vector(static_cast<std::size_t>(argc) + static_cast<std::size_t>(count) + 1);
  if (!vector) {
    PROCBAND_SAY(kModifiedAllocFailed);
    PROCBAND_SAY(kModifyFailed);
    return false;
  }
  for (int i = 0; i < argc; ++i) {
    vector[i] = copy_of(ctx.argv[i]);
    if (!vector[i]) {
      PROCBAND_SAY(kDupArgument, ctx.argv[i]);
      for (int j = 0; j < i; ++j) __quillet_free(vector[j]);
      __quillet_free(vector);
      PROCBAND_SAY(kModifyFailed);
      return false;
    }
  }
  move_extra_args(vector, argc, count);
  ctx.target_argv = vector;
  ctx.target_argc = argc + count;
  return true;
}

// The replace step: the extra arguments alone.
bool replaced_vector() {
  procband_context& ctx = procband_ctx;
  const int count = extra_args.count;
  char** vector = new_vector(static_cast<std::size_t>(count) + 1);
  if (!vector) {
    PROCBAND_SAY(kReplacedAllocFailed);
    PROCBAND_SAY(kReplaceFailed);
    return false;
  }
  move_extra_args(vector, 0, count);
  ctx.target_argv = vector;
  ctx.target_argc = count;
  return true;
}

// The prelaunch hook, then the target's vector: replaced when the work
// directory gave extra arguments, otherwise modified.  False after the
// failure's messages.
bool build_target_vector() {
  const bool replace = extra_args.count > 0;
  if (procband_process_prelaunch_handler != nullptr) {
    const int result = procband_process_prelaunch_handler(&extra_args);
    // The hook may change the count; one outside the record would move
    // entries from beyond it.
    if (result != 0 || extra_args.count < 0 || extra_args.count > PROCBAND_MAX_ARGS) {
      PROCBAND_SAY(kPrelaunchFailed);
      release_extra_args();
      return false;
    }
  }
  procband_ctx.target_argc = 0;
  procband_ctx.target_argv = nullptr;
  const bool built = replace ? replaced_vector() : modified_vector();
  extra_args.count = 0;
  release_extra_args();
  return built;
}

[[noreturn]] void launch_failed() {
  PROCBAND_SAY(kLaunchFailed);
  end();
}

// The debugger's command line: the debugger, its options split at
// blanks, then the target's vector.  The entry never runs under a debugger
// in this process, so the line is only built and released.
bool check_debugger_command() {
  const procband_context& ctx = procband_ctx;
  const char* options = ctx.debugger_options;
  std::size_t blanks = 0;
  for (const char* c = options; c && *c; ++c) blanks += *c == ' ';
  const std::size_t entries = static_cast<std::size_t>(ctx.target_argc) + blanks + 3;
  char** vector = new_vector(entries);
  if (!vector) {
    PROCBAND_SAY(kDebuggerAllocFailed);
    return false;
  }
  std::size_t used = 0;
  vector[used++] = ctx.debugger;
  const std::size_t first_word = used;
  bool built = true;
  if (options) {
    Text words(copy_of(options));
    if (!words) {
      PROCBAND_SAY(kDupDebuggerOptions);
      built = false;
    }
    char* save = nullptr;
    for (char* word = words ? ::strtok_r(words.get(), " ", &save) : nullptr; word;
         word = ::strtok_r(nullptr, " ", &save)) {
      vector[used] = copy_of(word);
      if (!vector[used]) {
        PROCBAND_SAY(kDupDebuggerOption, word);
        built = false;
        break;
      }
      ++used;
    }
  }
  const std::size_t last_word = used;
  for (int i = 0; built && i < ctx.target_argc; ++i) vector[used++] = ctx.target_argv[i];
  for (std::size_t i = first_word; i < last_word; ++i) __quillet_free(vector[i]);
  __quillet_free(vector);
  return built;
}

}  // namespace

void launch(int* next) noexcept {
  procband_context& ctx = procband_ctx;

  // No more waiting.
  procband_stop_prerequisite_timer();

  // The work directory beside the QEL trigger.
  WorkPath base;
  work_base_path(base);
  extra_args = procband_args{};
  if (base[0] != '\0') apply_work_directory(base.data());

  // The prelaunch hook and the target's vector.
  if (!build_target_vector()) {
    PROCBAND_SAY(kFixRuntimeFailed);
    launch_failed();
  }

  // The target does not run under the process manager's launcher again.
  if (::unsetenv(kLaunchedVariable) != 0) {
    PROCBAND_SAY(kUnsetLaunchedFailed, std::strerror(errno));
    launch_failed();
  }

  // The debugger's command line.
  if (ctx.debugger && !check_debugger_command()) {
    PROCBAND_SAY(kDebuggerArgsFailed);
    launch_failed();
  }

  // Only the in-process mode runs here.
  if (ctx.exec_mode != PROCBAND_EXEC_IN_PROCESS) {
    PROCBAND_SAY(kInvalidExecMode);
    launch_failed();
  }
  if (!ctx.entry) {
    PROCBAND_SAY(kMissingEntryPoint);
    launch_failed();
  }

  // The entry; its result is the process's exit status.
  ctx.exit_status = ctx.entry(ctx.target_argc, ctx.target_argv);
  *next = PROCBAND_STATE_TERMINATE;
}

}  // namespace procband

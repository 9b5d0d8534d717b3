// The launcher under the process manager, from its environment to the entry:
// the configuration step (hold-down counts, the UCODE_IFDEV seconds, the
// sentinel and target path), the prerequisite check (the chassis trigger's
// content, the QEL trigger's path), and the launch (the work directory beside
// the QEL trigger, its "env" lines, "args_from_env" and PROCESS_ARGUMENTS).
//
// A model built from the launcher's rules tells, for each input, whether the
// launcher ends (and with which line) or which arguments and environment the
// entry receives.  Runs that end the launcher happen in a child process; the
// others in this process, where every string the launcher handed to putenv,
// the record's fields, the entry's arguments and environment and the tracked
// allocator's balance are compared with the model.
//
// Input: fields separated by 0x1F: flags (first byte), HOLD_FAILURES,
// HOLD_INTERVAL, UCODE_IFDEV_WAIT_TIME, the QEL trigger below the run
// directory, the "env" file, PROCESS_ARGUMENTS, the chassis trigger's content,
// PROCESS_SENTINEL, PROCESS_DEBUGGER_OPTIONS, TARGET_PROC_PATH.  A variable's
// value ends at its first NUL; an empty value counts as unset.
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "child_run.h"
#include "launch_model.h"
#include "procband.h"
#include "quillet.h"
#include "read_all.h"
#include "variables.h"

extern char** environ;

namespace {

using namespace launchmodel;

// ---- the process's environment ------------------------------------------------

// Every string the launcher hands to putenv while recording is on; the
// launcher never frees them (they become part of the environment).
bool g_recording = false;
std::vector<char*> g_putenv_lines;

using PutenvFn = int (*)(char*);

PutenvFn real_putenv() {
  static PutenvFn fn = reinterpret_cast<PutenvFn>(dlsym(RTLD_NEXT, "putenv"));
  return fn;
}

std::vector<char*> g_base_environment;
std::vector<std::string> g_variables;  // storage of the input's variables

void set_environment(const std::map<std::string, std::string>& env) {
  g_variables.clear();
  g_variables.reserve(env.size());
  for (const auto& [name, value] : env) {
    g_variables.push_back(name + "=" + value);
    real_putenv()(g_variables.back().data());
  }
}

// Back to the environment the fuzzer started with, and the launcher's lines
// freed.
void restore_environment() {
  clearenv();
  for (char* entry : g_base_environment) real_putenv()(entry);
  for (char* line : g_putenv_lines) std::free(line);
  g_putenv_lines.clear();
  g_variables.clear();
}

// ---- files -----------------------------------------------------------------------

std::string g_tmp;

int remove_entry(const char* path, const struct stat*, int, FTW*) { return remove(path); }
void remove_tree(const std::string& path) {
  nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string& path, const std::string& content, mode_t mode = 0644) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return;
  if (!content.empty() && write(fd, content.data(), content.size()) < 0) {
  }
  close(fd);
}

void make_dirs(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0755);
  }
}

// The run directory of one input with the files the flags ask for.
Paths make_files(const Input& in) {
  Paths p;
  p.run = g_tmp + "/r";
  mkdir(p.run.c_str(), 0755);
  p.chassis = p.run + "/chassis";
  p.plain_debugger = p.run + "/plain";
  write_file(p.plain_debugger, "#!/bin/sh\n");
  if (in.flags & kChassisTrigger) write_file(p.chassis, in.field[kChassisContent]);
  // The QEL trigger and its work directory live below "q", apart from the
  // files above.
  const std::string qel = below_run_dir(in.field[kQelTrigger]);
  if (qel.empty()) return p;
  p.qel = p.run + "/q/" + qel;
  if (!splits(p.qel)) return p;
  const std::string dir = dir_name(p.qel);
  make_dirs(dir + "/work");
  if (in.flags & kEnvFile) write_file(dir + "/work/env", in.field[kEnvContent]);
  if (in.flags & kArgsFlagFile) write_file(dir + "/work/args_from_env", "");
  struct stat st;
  if (stat(p.qel.c_str(), &st) != 0) {
    if (trimmed(p.qel) != p.qel)
      make_dirs(p.qel);
    else
      write_file(p.qel, "");
  }
  return p;
}

std::map<std::string, std::string> environment_of(const Input& in, const Paths& p) {
  std::map<std::string, std::string> env = {
      {"LAUNCHED_BY_GORVU", "1"},
      {"PROCESS_SCOREBOARD_DIR", p.run},
      {"PVQ_STATE_DIR", p.run},
      {"PROCESS_SENTINEL", in.value(kSentinel)},
      {"TARGET_PROC_PATH", in.value(kTargetPath)},
      {"HOLD_FAILURES", in.value(kHoldFailures)},
      {"HOLD_INTERVAL", in.value(kHoldInterval)},
      {"UCODE_IFDEV_WAIT_TIME", in.value(kWaitTime)},
      {"QEL_TRIGGER", p.qel},
  };
  // The sentinel names files in the run directory: no '/' in it.
  for (char& c : env["PROCESS_SENTINEL"]) c = c == '/' ? 'x' : c;
  if (in.flags & kChassisTrigger) env["CHASSIS_STATE_TRIGGER"] = p.chassis;
  if (in.flags & kDebugger) {
    env["PROCESS_DEBUGGER"] = in.flags & kPlainDebugger ? p.plain_debugger : "/bin/sh";
    env["PROCESS_DEBUGGER_OPTIONS"] = in.value(kDebuggerOptions);
  }
  if (in.flags & kArgumentsSet) env["PROCESS_ARGUMENTS"] = in.value(kArguments);
  return env;
}

// ---- the launcher's run ----------------------------------------------------------------

char* g_argv_storage[4];
std::vector<std::string> g_entry_argv;
std::map<std::string, std::optional<std::string>> g_entry_environment;
const Expected* g_expected = nullptr;
bool g_entry_ran = false;

int entry(int argc, char** argv) {
  g_entry_ran = true;
  g_entry_argv.assign(argv, argv + argc);
  FUZZ_CHECK(argv[argc] == nullptr, "the vector has no end");
  g_entry_environment.clear();
  for (const auto& [name, value] : g_expected->environment) {
    const char* now = name.empty() ? nullptr : getenv(name.c_str());
    g_entry_environment[name] = now ? std::optional<std::string>(now) : std::nullopt;
  }
  return kEntryResult;
}

// What the process manager's start leaves in the record before init.
void start_record(FILE* stream) {
  procband_ctx = procband_context{};
  procband_ctx.stream = stream;
  static std::string args[3] = {kProgramArgs[0], kProgramArgs[1], kProgramArgs[2]};
  for (int i = 0; i < 3; ++i) g_argv_storage[i] = args[i].data();
  g_argv_storage[3] = nullptr;
  procband_ctx.argc = 3;
  procband_ctx.argv = g_argv_storage;
  procband_ctx.entry = entry;
  for (pollfd& entry : procband_ctx.pollfd) entry = pollfd{-1, 0, 0};
  // One inotify descriptor for every run, as if an earlier check had opened
  // it: closing one waits for the kernel's grace period, some milliseconds.
  static const int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  procband_ctx.pollfd[PROCBAND_POLL_INOTIFY] = pollfd{inotify_fd, POLLIN, 0};
}

int boottime() {
  timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<int>(ts.tv_sec + (ts.tv_nsec + 500000000) / 1000000000);
}

// The three states in order; returns what the prerequisite check said.
int run_launcher(int* boot_before, int* boot_after) {
  int next = PROCBAND_STATE_INIT;
  *boot_before = boottime();
  procband_process_state(PROCBAND_STATE_INIT, &next);
  *boot_after = boottime();
  FUZZ_CHECK(next == PROCBAND_STATE_DORMANT, "init led to %d", next);
  const int met = procband_check_prerequisites(0);
  g_recording = true;
  procband_process_state(PROCBAND_STATE_LAUNCH, &next);
  g_recording = false;
  FUZZ_CHECK(next == PROCBAND_STATE_TERMINATE, "launch led to %d", next);
  return met;
}

bool has_line(const std::string& out, const std::string& text) {
  return out.find("PROCBAND:   ERR: " + text + "\n") != std::string::npos;
}

void check_in_process(const Expected& e, const std::string& out, int met, int boot_before,
                      int boot_after) {
  const procband_context& ctx = procband_ctx;
  FUZZ_CHECK(met == e.prerequisites_met, "prerequisites %d, model %d", met, e.prerequisites_met);
  FUZZ_CHECK(ctx.hold_failures == e.hold_failures && ctx.hold_interval == e.hold_interval,
             "hold-down %u %u", ctx.hold_failures, ctx.hold_interval);
  FUZZ_CHECK(ctx.target_name && e.target_name == ctx.target_name, "target name %s",
             ctx.target_name);
  const int deadline = ctx.prereq[PROCBAND_SLOT_UCODE_IFDEV_REQ].deadline;
  if (e.wait_seconds) {
    const long long low = static_cast<long long>(boot_before) + *e.wait_seconds;
    const long long high = static_cast<long long>(boot_after) + *e.wait_seconds;
    FUZZ_CHECK(deadline >= (low > INT_MAX ? INT_MAX : low) &&
                   deadline <= (high > INT_MAX ? INT_MAX : high),
               "deadline %d", deadline);
  } else {
    FUZZ_CHECK(deadline == -1, "deadline %d without a wait time", deadline);
  }
  FUZZ_CHECK(!e.wait_line || has_line(out, *e.wait_line), "no line for the wait time");
  const procband_prereq& chassis = ctx.prereq[PROCBAND_SLOT_CHASSIS_STATE];
  FUZZ_CHECK(
      !chassis.enabled || (chassis.content && std::strcmp(chassis.content, "compatible") == 0),
      "the chassis trigger's content");
  FUZZ_CHECK(g_entry_ran, "the entry did not run");
  FUZZ_CHECK(g_entry_argv == e.argv, "the entry's %zu arguments differ from the model's %zu",
             g_entry_argv.size(), e.argv.size());
  FUZZ_CHECK(g_entry_environment == e.environment,
             "the entry's environment differs from the model's");
  FUZZ_CHECK(ctx.exit_status == kEntryResult, "exit status %d", ctx.exit_status);
  FUZZ_CHECK(g_putenv_lines.size() == e.putenv_lines.size(), "%zu lines to putenv, model %zu",
             g_putenv_lines.size(), e.putenv_lines.size());
  for (size_t i = 0; i < g_putenv_lines.size(); ++i)
    FUZZ_CHECK(e.putenv_lines[i] == g_putenv_lines[i], "putenv line %zu [%s]", i,
               g_putenv_lines[i]);
}

// What a run in this process leaves for the fuzzer to release: the target's
// vector and the debugger's copies live until the process ends.
void release_run() {
  procband_context& ctx = procband_ctx;
  // As the launcher's own end: the state file goes, then the record.
  procband_write_state(PROCBAND_STATE_TERMINATE);
  procband_cleanup();
  if (ctx.target_argv) {
    for (int i = 0; i < ctx.target_argc; ++i) __quillet_free(ctx.target_argv[i]);
    __quillet_free(ctx.target_argv);
  }
  __quillet_free(ctx.debugger);
  __quillet_free(ctx.debugger_options);
  ctx = procband_context{};
}

void remove_tmp() { remove_tree(g_tmp); }

}  // namespace

// The launcher's putenv, recorded: the fuzzer frees the lines afterwards.
extern "C" int putenv(char* string) {
  if (g_recording) g_putenv_lines.push_back(string);
  return real_putenv()(string);
}

// Runs that end the launcher fork: a small quarantine keeps the process, and
// so each fork, small.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No launcher variable of the fuzzer's own environment reaches a run.
  for (int i = 0; i < PROCBAND_VAR_COUNT; ++i) unsetenv(procband::variable_name(i));
  unsetenv("PROCESS_ARGUMENTS");
  for (char** e = environ; e && *e; ++e) g_base_environment.push_back(*e);
  // A memory file system: the files of every input come and go.
  char dir[] = "/dev/shm/procband-fuzz-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  g_tmp = dir;
  std::atexit(remove_tmp);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input in = parse(data, size);
  const Paths paths = make_files(in);
  const auto env = environment_of(in, paths);
  Input effective = in;
  effective.field[kSentinel] = env.at("PROCESS_SENTINEL");
  const Expected expected = model(effective, paths, env);
  g_expected = &expected;
  g_entry_ran = false;

  const int out_fd = memfd_create("procband-out", MFD_CLOEXEC);
  FILE* stream = fdopen(dup(out_fd), "w");
  set_environment(env);
  const size_t tracked_before = quillet_outstanding_total();

  if (expected.end_line) {
    const int status = fuzzsupport::exit_status_in_child([&] {
      start_record(stream);
      int before = 0, after = 0;
      run_launcher(&before, &after);
    });
    std::fclose(stream);
    const std::string out = fuzzsupport::read_all(out_fd);
    FUZZ_CHECK(status == 1 && has_line(out, *expected.end_line), "ended with %d, without [%s]",
               status, expected.end_line->c_str());
  } else {
    start_record(stream);
    int before = 0, after = 0;
    const int met = run_launcher(&before, &after);
    std::fflush(stream);
    check_in_process(expected, fuzzsupport::read_all(out_fd), met, before, after);
    release_run();
    std::fclose(stream);
  }
  close(out_fd);
  restore_environment();
  remove_tree(paths.run);
  FUZZ_CHECK(quillet_outstanding_total() == tracked_before, "tracked blocks left");
  return 0;
}

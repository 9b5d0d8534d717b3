/*
 * Builds the surroundings in which the launcher's code runs under test and takes them down again.
 * The constructor clears the launcher's variables, zeroes the global record and points its stream
 * at a temporary file, which output() reads back. Code that may end the process runs in a forked
 * child that shares this file, so its messages reach the parent. A separate target is forked as
 * well, and a byte on a pipe tells the parent when it is under way. The destructors undo this in
 * reverse: first the target, then the record, the stream and the directory.
 */
#include "launcher_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "quillet.h"
#include "variables.h"

std::vector<std::pair<pid_t, int>> g_signals_sent;

// Defined in the program itself, this takes the place of the C library's function. It sends the
// signal with the raw system call, since calling kill() here would recurse. A forked child adds to
// its own copy of the list, which the parent does not see.
extern "C" int kill(pid_t pid, int sig) noexcept {
  g_signals_sent.emplace_back(pid, sig);
  return static_cast<int>(::syscall(SYS_kill, pid, sig));
}

namespace procband_test {
namespace {

constexpr char kPrefix[] = "PROCBAND:   ERR: ";

// In a target: where it says that it is under way.
int g_ready_fd = -1;

}  // namespace

std::string line(const std::string& text) { return kPrefix + text + "\n"; }

std::string lines(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += line(t);
  return out;
}

char* copy(const std::string& text) {
  return __quillet_strdup(text.c_str(), QUILLET_TAG_PROCBAND_BYTE);
}

EnvScope::~EnvScope() {
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

void EnvScope::remember(const std::string& name) {
  // Only the first change records the old value. If X is "a" and is set to "b" and then "c", the
  // destructor still restores "a".
  if (saved_.count(name)) return;
  const char* old = std::getenv(name.c_str());
  // An empty optional means the variable did not exist, so it is removed again rather than set to
  // an empty string.
  saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void EnvScope::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvScope::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

LauncherTest::LauncherTest() : dir_(testsupport::make_temp_dir("procband")) {
  ::umask(022);
  // No test sees the caller's launcher variables.
  for (int i = 0; i < PROCBAND_VAR_COUNT; ++i) env_.unset(procband::variable_name(i));
  env_.unset("PROCESS_ARGUMENTS");
  procband_ctx = procband_context{};
  // Zero is a valid descriptor, so entries left zeroed would make the destructor close standard
  // input.
  for (pollfd& p : procband_ctx.pollfd) p.fd = -1;
  stream_ = std::tmpfile();
  if (!stream_) throw std::runtime_error("tmpfile failed");
  procband_ctx.stream = stream_;
}

LauncherTest::~LauncherTest() {
  // The stream belongs to this fixture, which closes it itself below, so it is taken out of the
  // record before the cleanup.
  procband_ctx.stream = nullptr;
  procband_cleanup();
  for (pollfd& p : procband_ctx.pollfd) {
    if (p.fd >= 0) ::close(p.fd);
  }
  __quillet_free(procband_ctx.debugger);
  __quillet_free(procband_ctx.debugger_options);
  procband_ctx = procband_context{};
  std::fclose(stream_);
  testsupport::remove_tree(dir_);
}

std::string LauncherTest::output() const {
  std::fflush(stream_);
  std::string text;
  char buf[4096];
  off_t at = 0;
  // Children share the file offset with this process, so reading at an explicit position leaves
  // the place of the next write alone.
  for (ssize_t n; (n = ::pread(fileno(stream_), buf, sizeof buf, at)) > 0; at += n) {
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

std::string LauncherTest::make_dir(const std::string& name) const {
  const std::string p = path(name);
  if (::mkdir(p.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + p);
  return p;
}

std::string LauncherTest::make_file(const std::string& name, const std::string& data,
                                    mode_t mode) const {
  const std::string p = path(name);
  // The mode is applied by chmod afterwards, so the umask does not reduce it.
  testsupport::write_file(p, data);
  ::chmod(p.c_str(), mode);
  return p;
}

void LauncherTest::set_record_paths(const std::string& scoreboard, const std::string& state,
                                    const std::string& sentinel) {
  procband_ctx.scoreboard_dir = copy(scoreboard);
  procband_ctx.state_dir = copy(state);
  procband_ctx.sentinel = copy(sentinel);
}

ChildOutcome LauncherTest::in_child(const std::function<void()>& body) const {
  // Text still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  ChildOutcome outcome;
  outcome.pid = ::fork();
  if (outcome.pid < 0) throw std::runtime_error("fork failed");
  if (outcome.pid == 0) {
    body();
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(outcome.pid, &status, 0) != outcome.pid) throw std::runtime_error("waitpid");
  // A child killed by SIGKILL (9) gives 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

void LauncherTest::start_target(void (*body)()) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A forked child inherits the signal mask, so signals blocked in the test would stay blocked
    // in the target.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::close(ready[0]);
    g_ready_fd = ready[1];
    body();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte;
  // Waits for the target's byte. The parent has closed its own write end, so a target that dies
  // early makes the read return 0 and the assertion fail instead of blocking forever.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  procband_ctx.target_pid = pid;
  procband_ctx.target_running = 1;
}

void target_ready() {
  const char byte = 'r';
  if (::write(g_ready_fd, &byte, 1) != 1) ::_exit(90);
}

TargetTest::TargetTest() : score_(make_dir("score")), state_(make_dir("state")) {
  set_record_paths(score_, state_, "svc");
  procband_ctx.launched = 1;
  procband_ctx.parent_pid = 4321;
  procband_ctx.hold_failures = 5;
  // The list is global and still holds the signals of earlier tests.
  g_signals_sent.clear();
}

TargetTest::~TargetTest() {
  if (procband_ctx.target_running) {
    ::kill(procband_ctx.target_pid, SIGKILL);
    ::waitpid(procband_ctx.target_pid, nullptr, 0);
  }
  // The base destructor runs next and must not find a target marked as running that has already
  // been reaped.
  procband_ctx.target_running = 0;
}

std::vector<unsigned long> TargetTest::exit_log_fields() const {
  std::istringstream in(testsupport::read_file(exit_log()));
  std::vector<unsigned long> fields;
  // Values are read as signed, so a status of -1 is stored as the largest unsigned long.
  for (long v; in >> v;) fields.push_back(static_cast<unsigned long>(v));
  return fields;
}

void wait_for_signals() {
  target_ready();
  // pause() returns after a handled signal, so the loop keeps the target alive until a signal ends
  // it.
  for (;;) ::pause();
}

}  // namespace procband_test

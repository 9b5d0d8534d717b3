#include "launcher_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "quillet.h"
#include "variables.h"

namespace procband_test {
namespace {

constexpr char kPrefix[] = "PROCBAND:   ERR: ";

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
  if (saved_.count(name)) return;
  const char* old = std::getenv(name.c_str());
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
  for (pollfd& p : procband_ctx.pollfd) p.fd = -1;
  stream_ = std::tmpfile();
  if (!stream_) throw std::runtime_error("tmpfile failed");
  procband_ctx.stream = stream_;
}

LauncherTest::~LauncherTest() {
  procband_ctx.stream = nullptr;
  procband_cleanup();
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
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace procband_test

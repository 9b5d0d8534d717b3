// The launcher's tests share one fixture: a zeroed record whose message
// stream is captured, a clean set of launcher variables, a scratch directory,
// and a way to run a piece of the launcher in a child process when it may end
// the process.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "procband.h"
#include "testsupport.h"

// Signals sent through kill() by this program (the launcher included), in
// order; each is then sent.
extern std::vector<std::pair<pid_t, int>> g_signals_sent;

namespace procband_test {

// One launcher line as it appears on the stream.
std::string line(const std::string& text);
// Several lines, in order.
std::string lines(const std::vector<std::string>& texts);

// A copy from the tracked allocator, as the record's strings are.
char* copy(const std::string& text);

// Sets or removes environment variables; restores them on destruction.
class EnvScope {
 public:
  EnvScope() = default;
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;
  ~EnvScope();
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

struct ChildOutcome {
  int status = -1;  // exit status, or 128 + signal
  pid_t pid = -1;
};

// In a target started by LauncherTest::start_target: says that it is under way.
void target_ready();

class LauncherTest : public testing::Test {
 protected:
  LauncherTest();
  ~LauncherTest() override;

  // Everything written to the record's stream so far (also by children).
  std::string output() const;
  // A path in the scratch directory.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Creates a directory in the scratch directory and returns its path.
  std::string make_dir(const std::string& name) const;
  // Writes a file in the scratch directory with MODE and returns its path.
  std::string make_file(const std::string& name, const std::string& data, mode_t mode = 0644) const;

  // Fills the record's directories and sentinel as configure would.
  void set_record_paths(const std::string& scoreboard, const std::string& state,
                        const std::string& sentinel);

  // Runs BODY in a child process sharing the stream; BODY may end the
  // process.  A BODY that returns ends the child with status 0.
  ChildOutcome in_child(const std::function<void()>& body) const;

  // Starts a separately running target, a child with no signal blocked that
  // runs BODY; returns once BODY called target_ready().  The record holds it
  // as the running target.
  void start_target(void (*body)());

  EnvScope env_;
  std::string dir_;

 private:
  FILE* stream_ = nullptr;
};

// A launcher under the process manager (launched, parent pid 4321) whose
// target runs as a child of this process; scoreboard and state directories
// of its own, sentinel "svc".
class TargetTest : public LauncherTest {
 protected:
  TargetTest();
  // Kills and reaps a target still running.
  ~TargetTest() override;

  // The exit log's fields: pid, parent pid, status, time (of every line).
  std::vector<unsigned long> exit_log_fields() const;
  std::string exit_log() const { return state_ + "/svc_exitlog"; }
  std::string history() const { return score_ + "/svc.exithistory"; }

  std::string score_;
  std::string state_;
};

// A target that waits for signals with their usual actions.
void wait_for_signals();

}  // namespace procband_test

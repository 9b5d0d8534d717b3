// A program started in the background for a test that watches it while it
// runs: its output as it comes, its descriptors, its state file, signals.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testsupport.h"

namespace procband_test {

// How long a test waits for something that must happen.  Below the test
// time-out, so that a launcher that hangs fails the test with a message; a
// bound for a hang, not a speed: a loaded machine can take seconds.
inline constexpr double kPatience = 30.0;

// Seconds on the monotonic clock.
double monotonic_seconds();

class Spawned {
 public:
  // Starts ARGV[0] (searched in PATH) with the environment changes, working
  // directory and standard input of OPTS; standard input stays open (a pipe)
  // until close_stdin.
  Spawned(const std::vector<std::string>& argv, const testsupport::RunOptions& opts);
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  // Kills and reaps the program when it still runs.
  ~Spawned();

  pid_t pid() const { return pid_; }
  // What it wrote so far.
  const std::string& out();
  const std::string& err();
  // Lines of standard output so far.
  std::vector<std::string> out_lines();

  // Reads its output until PRED holds; false when SECONDS pass first.
  bool wait_until(const std::function<bool()>& pred, double seconds = kPatience);
  // Until standard output holds TEXT.
  bool wait_for_out(const std::string& text, double seconds = kPatience);

  void close_stdin();
  void signal(int sig) const;
  // Its exit status (128 + the signal when one ended it), or -1 when it did
  // not end within SECONDS (it is killed then).
  int wait(double seconds = kPatience);
  bool running();

  // The link targets of /proc/<pid>/fd ("anon_inode:[timerfd]", ...).
  std::vector<std::string> descriptors() const;
  // The /proc/<pid>/fdinfo text of each timer descriptor.
  std::vector<std::string> timers() const;

 private:
  void pump();

  pid_t pid_ = -1;
  int status_ = -1;
  int in_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
};

// Watches a launcher's state directory: every write of a state file (its
// close after writing) is seen, in order.
class StateWatch {
 public:
  StateWatch(const std::string& dir, const std::string& sentinel);
  StateWatch(const StateWatch&) = delete;
  StateWatch& operator=(const StateWatch&) = delete;
  ~StateWatch();

  // The content of PROCESS's state file after its next write, or nullopt when
  // none comes within SECONDS.
  std::optional<std::string> next_write(Spawned& process, double seconds = kPatience);
  // Waits for writes until one leaves CONTENT.
  bool wait_for(Spawned& process, const std::string& content, double seconds = kPatience);
  // The state file of PROCESS.
  std::string file(const Spawned& process) const;

 private:
  std::string dir_;
  std::string sentinel_;
  int fd_ = -1;
  std::vector<std::string> written_;  // names seen, not yet taken
};

}  // namespace procband_test

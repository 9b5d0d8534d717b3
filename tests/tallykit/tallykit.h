// Helpers for the tests of tallyd and vouchimage: the log file of
// nsrun --syslog, background processes, and the paths of tallyctl and of the
// fault library.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallykit {

std::string tallyctl_path();
std::string fault_library_path();
// The environment that preloads the fault library with SETTINGS (FAULT_...
// variables), also into a sanitized program.
std::map<std::string, std::string> fault_env(std::map<std::string, std::string> settings);
// The environment that preloads the fast clock (fast_clock.h) with FACTOR.
std::string fast_clock_path();
std::map<std::string, std::string> fast_clock_env(unsigned factor);

// One message received at /dev/log.
struct LogLine {
  int priority = -1;  // facility * 8 + level
  std::string text;   // the message after its "<PRI>" prefix
  int level() const { return priority & 7; }
};

// Every message logged so far (the file named by NSRUN_SYSLOG).
std::vector<LogLine> log_lines();
// The lines whose text contains NEEDLE.
std::vector<LogLine> find_log(const std::string& needle);
// Waits up to TIMEOUT until COUNT lines contain NEEDLE; returns them all.
std::vector<LogLine> wait_for_log(const std::string& needle, int count = 1,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Makes this process the reaper of its orphaned descendants, so a daemon it
// starts is its child once detached and can be waited for.
void become_subreaper();

// A program run in the background with its standard output on a pipe.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of output (without its newline), or nothing after TIMEOUT
  // or at end of output.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // All output up to the end (waits for the program to close it).
  std::string read_rest();
  // Waits for the program; its exit status, or 128 + signal number.
  int wait();
  // Waits up to TIMEOUT; nothing if it still runs.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  void kill(int sig);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
  std::optional<int> status_;
};

// Waits up to TIMEOUT for any child (a reaped daemon included) with PID to
// end: its status as Child::wait gives it, or nothing.
std::optional<int> wait_pid(pid_t pid, std::chrono::milliseconds timeout);

// The pids of processes whose command name is NAME (pidof).
std::vector<pid_t> pids_of(const std::string& name);

// Bytes as lower-case hex digits, two a byte.
std::string hex(std::span<const uint8_t> bytes);
std::string hex(std::string_view bytes);
// A digest whose bytes all equal B, as hex.
std::string digest_hex(uint8_t b);

}  // namespace tallykit

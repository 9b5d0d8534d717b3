// Test helpers shared by the tallyd and vouchimage tests.
#include "tallykit.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tallykit {

// Gives the tests their shared tools: environments that preload a library, a reader of the
// captured log, background processes with piped output, and helpers for pids and hex. The log
// functions build on each other: wait_for_log polls find_log, which filters a fresh log_lines, so
// the file is read again each time and nothing is kept. A Child owns its process and the read end
// of the pipe. It stores the status once the process is reaped, because a pid can be reaped only
// once and may then be reused.
std::string tallyctl_path() { return TALLYKIT_TALLYCTL; }
std::string fault_library_path() { return TALLYKIT_FAULT_LIBRARY; }

std::string fast_clock_path() { return TALLYKIT_FAST_CLOCK; }

namespace {

// SETTINGS with LIBRARY preloaded, also into a sanitized program.
std::map<std::string, std::string> preload_env(const std::string& library,
                                               std::map<std::string, std::string> settings) {
  settings["LD_PRELOAD"] = library;
  // AddressSanitizer wants its runtime first in the library list.
  std::string asan = "verify_asan_link_order=0";
  // Inherited options are kept and ours goes last, where it wins over an earlier setting of the
  // same flag.
  if (const char* old = std::getenv("ASAN_OPTIONS")) asan = std::string(old) + ":" + asan;
  settings["ASAN_OPTIONS"] = asan;
  return settings;
}

}  // namespace

std::map<std::string, std::string> fault_env(std::map<std::string, std::string> settings) {
  return preload_env(fault_library_path(), std::move(settings));
}

std::map<std::string, std::string> fast_clock_env(unsigned factor) {
  return preload_env(fast_clock_path(), {{"FAST_CLOCK", std::to_string(factor)}});
}

std::vector<LogLine> log_lines() {
  std::vector<LogLine> lines;
  const char* file = std::getenv("NSRUN_SYSLOG");
  // No variable means no log: callers get an empty list, not an error.
  if (!file) return lines;
  std::ifstream in(file);
  std::string raw;
  while (std::getline(in, raw)) {
    LogLine line;
    // "<30>started" gives priority 30 and the text "started"; a line without the prefix keeps its
    // whole text and priority -1.
    if (raw.size() > 2 && raw[0] == '<') {
      size_t close = raw.find('>');
      if (close != std::string::npos) {
        line.priority = std::atoi(raw.substr(1, close - 1).c_str());
        raw.erase(0, close + 1);
      }
    }
    line.text = raw;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<LogLine> find_log(const std::string& needle) {
  std::vector<LogLine> found;
  for (auto& line : log_lines())
    if (line.text.find(needle) != std::string::npos) found.push_back(line);
  return found;
}

std::vector<LogLine> wait_for_log(const std::string& needle, int count,
                                  std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto found = find_log(needle);
    // Searches before it checks the time, so even a time-out of 0 gets one look. At the deadline
    // the result may hold fewer than COUNT lines.
    if (static_cast<int>(found.size()) >= count || std::chrono::steady_clock::now() >= deadline)
      return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void become_subreaper() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw std::runtime_error("PR_SET_CHILD_SUBREAPER failed");
}

namespace {

// A death by signal maps as in a shell: SIGKILL (9) gives 137.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// Finds the program through PATH and adds ENV to the inherited environment, replacing variables of
// the same name.
Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The copy made by dup2 lacks close-on-exec, so the program keeps its output while the two
    // original pipe ends close at the exec.
    dup2(fds[1], 1);
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    execvp(cargv[0], cargv.data());
    // _exit leaves the stdio buffers and exit handlers copied from the parent alone; exit could
    // write the parent's pending output twice.
    _exit(127);
  }
  // While the parent held a write end, reading would never reach the end of output.
  close(fds[1]);
  out_ = fds[0];
}

Child::~Child() {
  // A child not yet reaped is killed and waited for, so it leaves no zombie.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (out_ >= 0) close(out_);
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    // Computed anew in each round, so chunks without a newline cannot stretch the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    struct pollfd pfd {out_, POLLIN, 0};
    int r = poll(&pfd, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    // An unfinished last line stays in buffered_, where read_rest picks it up.
    if (n <= 0) return std::nullopt;
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

// Starts with what read_line read ahead, then blocks until every write end is closed, also one
// inherited by a descendant.
std::string Child::read_rest() {
  std::string all = buffered_;
  buffered_.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = read(out_, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  return all;
}

int Child::wait() {
  if (!status_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = decode_status(status);
  }
  return *status_;
}

std::optional<int> Child::wait_for(std::chrono::milliseconds timeout) {
  // After a time-out status_ stays empty, so a later call waits again.
  if (!status_) status_ = wait_pid(pid_, timeout);
  return status_;
}

void Child::kill(int sig) {
  // Once reaped, the pid may belong to another process.
  if (!status_) ::kill(pid_, sig);
}

std::optional<int> wait_pid(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return decode_status(status);
    // A pid that is no child of ours ends the wait at once, not at the deadline.
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<pid_t> pids_of(const std::string& name) {
  std::vector<pid_t> pids;
  DIR* dir = opendir("/proc");
  if (!dir) return pids;
  while (struct dirent* e = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream comm("/proc/" + std::string(e->d_name) + "/comm");
    std::string c;
    // A process may end after it was listed; its comm then cannot be read and it is skipped. The
    // kernel keeps only 15 characters of the name, so a longer NAME matches nothing.
    if (std::getline(comm, c) && c == name) pids.push_back(static_cast<pid_t>(pid));
  }
  closedir(dir);
  return pids;
}

std::string hex(std::span<const uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    // High half first: 0xa5 gives "a5".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string hex(std::string_view bytes) {
  return hex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

std::string digest_hex(uint8_t b) { return hex(std::vector<uint8_t>(64, b)); }

}  // namespace tallykit

/*
 * Starts a program with its standard streams on pipes and lets a test follow it while it runs.
 * Waiting is one loop: read what the pipes hold, test a condition, nap, until the deadline. The
 * state file watch waits through that same loop, so the program's output keeps draining and a full
 * pipe cannot stall it. The exit status is collected once, by running(), and kept; wait() and the
 * destructor build on that. A StateWatch must exist before the write it is to see, because inotify
 * reports only what happens after the watch is added.
 */
#include "spawned.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace procband_test {
namespace {

// Pause between two looks at a program that is not there yet.
constexpr int kNapMilliseconds = 5;

// Empty when the link cannot be read, for instance because the descriptor was closed after its
// directory entry was listed. readlink adds no terminating null, so the string is built from the
// returned length.
std::string link_target(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// Takes what is there without blocking, which needs O_NONBLOCK on FD. At the end of the stream FD
// becomes -1, and later calls return at once.
void read_available(int& fd, std::string& into) {
  if (fd < 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    // EAGAIN means the pipe is empty but a writer still holds it. After EINTR the rest is left for
    // the next call.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    ::close(fd);  // end of the stream
    fd = -1;
    return;
  }
}

}  // namespace

double monotonic_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Spawned::Spawned(const std::vector<std::string>& argv, const testsupport::RunOptions& opts) {
  int in[2], out[2], err[2];
  // Close-on-exec matters in the child: dup2 clears the flag on descriptors 0 to 2, and the
  // originals vanish at exec. Otherwise the program would hold the write end of its own input and
  // never see it end.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The program starts with no signal blocked, whatever the test blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Removals come before settings, so a name in both lists ends up set.
    for (const auto& name : opts.unset_env) ::unsetenv(name.c_str());
    for (const auto& [name, value] : opts.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) ::_exit(126);
    ::execvp(cargv[0], cargv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  ::fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  ::fcntl(err_fd_, F_SETFL, O_NONBLOCK);
  if (!opts.input.empty() &&
      ::write(in_, opts.input.data(), opts.input.size()) != static_cast<ssize_t>(opts.input.size())) {
    throw std::runtime_error("input write failed");
  }
}

Spawned::~Spawned() {
  // running() reaps a program that has already ended, so the kill below goes to a child not yet
  // reaped, whose pid cannot have been given to another process.
  if (running()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_fd_, err_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void Spawned::pump() {
  read_available(out_fd_, out_);
  read_available(err_fd_, err_);
}

const std::string& Spawned::out() {
  pump();
  return out_;
}

const std::string& Spawned::err() {
  pump();
  return err_;
}

std::vector<std::string> Spawned::out_lines() {
  std::vector<std::string> lines;
  std::istringstream in(out());
  // A last line still without its newline counts too: "a\nb" gives "a" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Spawned::wait_until(const std::function<bool()>& pred, double seconds) {
  const double deadline = monotonic_seconds() + seconds;
  for (;;) {
    pump();
    // Tested before the deadline is looked at, so PRED gets at least one try even with zero
    // seconds.
    if (pred()) return true;
    if (monotonic_seconds() >= deadline) return false;
    ::usleep(kNapMilliseconds * 1000);
  }
}

bool Spawned::wait_for_out(const std::string& text, double seconds) {
  return wait_until([&] { return out_.find(text) != std::string::npos; }, seconds);
}

void Spawned::close_stdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void Spawned::signal(int sig) const { ::kill(pid_, sig); }

bool Spawned::running() {
  // A status of 0 or more also marks the program as reaped, so waitpid is not called on it again.
  if (pid_ < 0 || status_ >= 0) return false;
  int st = 0;
  const pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r != pid_) return r == 0;
  // An exit code of 3 gives 3; an end by SIGTERM (15) gives 143.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return false;
}

int Spawned::wait(double seconds) {
  if (!wait_until([&] { return !running(); }, seconds)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    status_ = -1;
    // Without a pid, running() answers false and the destructor does not kill again.
    pid_ = -1;
    return -1;
  }
  // The program may write and exit between the last read and the check that finds it gone; this
  // picks up that output.
  pump();
  return status_;
}

std::vector<std::string> Spawned::descriptors() const {
  std::vector<std::string> targets;
  const std::string dir = "/proc/" + std::to_string(pid_) + "/fd";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      targets.push_back(link_target(dir + "/" + e->d_name));
    }
    ::closedir(d);
  }
  return targets;
}

std::vector<std::string> Spawned::timers() const {
  std::vector<std::string> infos;
  const std::string proc = "/proc/" + std::to_string(pid_);
  if (DIR* d = ::opendir((proc + "/fd").c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      if (link_target(proc + "/fd/" + e->d_name) == "anon_inode:[timerfd]") {
        infos.push_back(testsupport::read_file(proc + "/fdinfo/" + e->d_name));
      }
    }
    ::closedir(d);
  }
  return infos;
}

StateWatch::StateWatch(const std::string& dir, const std::string& sentinel)
    : dir_(dir), sentinel_(sentinel) {
  // Non-blocking, so that the read loop in next_write stops when no event is queued.
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE) < 0) {
    throw std::runtime_error("inotify on " + dir);
  }
}

StateWatch::~StateWatch() { ::close(fd_); }

std::string StateWatch::file(const Spawned& process) const {
  return dir_ + "/" + sentinel_ + "#" + std::to_string(process.pid()) + "_procband_state";
}

std::optional<std::string> StateWatch::next_write(Spawned& process, double seconds) {
  // inotify reports names relative to the watched directory, so the directory and its slash are
  // cut off.
  const std::string name = file(process).substr(dir_.size() + 1);
  bool seen = false;
  const bool written = process.wait_until(
      [&] {
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
          for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->len) written_.emplace_back(e->name);
            // Events vary in size: a fixed header, then e->len bytes of name with its padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
          }
        }
        // Names are dropped up to and including the first match. Later ones stay queued, so two
        // quick writes answer two calls, though both may read the later content.
        while (!written_.empty() && !seen) {
          seen = written_.front() == name;
          written_.erase(written_.begin());
        }
        return seen;
      },
      seconds);
  if (!written) return std::nullopt;
  return testsupport::read_file(file(process));
}

bool StateWatch::wait_for(Spawned& process, const std::string& content, double seconds) {
  const double deadline = monotonic_seconds() + seconds;
  for (;;) {
    const double left = deadline - monotonic_seconds();
    if (left <= 0) return false;
    // Each round gets only the time left, so writes of other content do not extend the total wait.
    const std::optional<std::string> now = next_write(process, left);
    if (!now) return false;
    if (*now == content) return true;
  }
}

}  // namespace procband_test

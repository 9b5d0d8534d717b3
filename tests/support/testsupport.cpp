/*
 * Runs commands as child processes with their standard streams on pipes, and lists the symbols of
 * shared objects by running nm the same way. A run merges the environment, forks, feeds and drains
 * the pipes in one poll loop, and reaps the child last. The other helpers read files, make and
 * remove directories, and record directory entries so that later additions can be deleted.
 */
#include "testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

std::string source_dir() { return TESTSUPPORT_SOURCE_DIR; }
std::string binary_dir() { return TESTSUPPORT_BINARY_DIR; }
std::string nsrun_path() { return source_dir() + "/tests/nsrun"; }

namespace {

// The unset names come out before the added ones go in, so a name in both lists ends up set. The
// split is at the first '=': A=b=c keeps the value b=c.
std::vector<std::string> build_env(const RunOptions& opts) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& name : opts.unset_env) env.erase(name);
  for (const auto& [k, v] : opts.env) env[k] = v;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const RunOptions& opts) {
  RunResult r;
  if (argv.empty()) return r;
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_pipes = [&] {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) close(fd);
  };
  // dup2 clears close-on-exec on 0, 1 and 2, so these alone survive exec. If the child kept its
  // copy of in[1], the command would never see the end of its input.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    close_pipes();
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> envs = build_env(opts);
  // These arrays only point into argv and envs, which must stay unchanged until exec. Building
  // them before the fork spares the child any allocation.
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    close_pipes();
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    // execvp searches the PATH of environ, so a PATH given in opts.env decides which program is
    // found.
    environ = cenv.data();
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  // While this process held the write ends of out and err, reading them would never reach end of
  // file.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  size_t written = 0;
  int infd = in[1];
  if (opts.input.empty()) { close(infd); infd = -1; }
  // Never block on a full input pipe while the command waits for us to read.
  else fcntl(infd, F_SETFL, O_NONBLOCK);
  // A command that exits without reading all its input must not take the
  // test down with SIGPIPE: block it here and discard the one it raised.
  sigset_t pipe_signal, old_mask;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  if (infd >= 0) pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open || infd >= 0) {
    pollfd fds[3];
    int n = 0;
    int io = -1, ie = -1, ii = -1;
    if (out_open) { io = n; fds[n++] = {out[0], POLLIN, 0}; }
    if (err_open) { ie = n; fds[n++] = {err[0], POLLIN, 0}; }
    if (infd >= 0) { ii = n; fds[n++] = {infd, POLLOUT, 0}; }
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // An empty pipe whose writers are gone reports POLLHUP without POLLIN; read then returns 0 and
    // the stream counts as closed.
    auto drain = [&](int idx, int fd, std::string& dst, bool& open) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t k = read(fd, buf, sizeof buf);
      if (k > 0) dst.append(buf, size_t(k));
      else if (k == 0 || errno != EINTR) open = false;
    };
    drain(io, out[0], r.out, out_open);
    drain(ie, err[0], r.err, err_open);
    if (ii >= 0 && (fds[ii].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // A write may take only part of the input; written marks where the next one starts. EPIPE
      // from a reader that has gone ends the feeding just as the last byte does, while EAGAIN and
      // EINTR wait for the next round.
      ssize_t k = write(infd, opts.input.data() + written, opts.input.size() - written);
      if (k > 0) written += size_t(k);
      if ((k < 0 && errno != EAGAIN && errno != EINTR) || written == opts.input.size()) {
        close(infd);
        infd = -1;
      }
    }
  }
  if (infd >= 0) close(infd);
  if (!opts.input.empty()) {
    sigset_t pending;
    const timespec now{};
    // Left pending, the signal would be delivered as soon as the old mask returns. If the caller
    // already had SIGPIPE blocked, it is left alone. The zero time-out keeps sigtimedwait from
    // waiting.
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) &&
        !sigismember(&old_mask, SIGPIPE))
      sigtimedwait(&pipe_signal, nullptr, &now);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }
  close(out[0]);
  close(err[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  // A command killed by SIGKILL (9) gives 128 + 9 = 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

RunResult sh(const std::string& command, const RunOptions& opts) {
  return run({"/bin/sh", "-c", command}, opts);
}

namespace {
// The name is the first field of a line in the posix format, and foo@@V1 becomes foo. The status
// of nm is not looked at: a path it cannot read gives an empty set.
std::set<std::string> nm_names(const std::string& path, const char* which) {
  RunResult r = run({"nm", "-D", which, "--format=posix", path});
  std::set<std::string> names;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    std::string name = line.substr(0, line.find(' '));
    auto at = name.find('@');
    if (at != std::string::npos) name.resize(at);
    if (!name.empty()) names.insert(name);
  }
  return names;
}
}  // namespace

std::set<std::string> exported_symbols(const std::string& path) {
  return nm_names(path, "--defined-only");
}

std::set<std::string> undefined_symbols(const std::string& path) {
  return nm_names(path, "--undefined-only");
}

std::set<std::string> export_list(const std::string& path) {
  std::set<std::string> names;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const auto last = line.find_last_not_of(" \t\r");
    names.insert(line.substr(first, last - first + 1));
  }
  return names;
}

bool is_root() { return geteuid() == 0; }

bool inside_nsrun() {
  const char* v = getenv("NSRUN_INSIDE");
  return v && std::strcmp(v, "1") == 0;
}

std::string make_temp_dir(const std::string& stem) {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + ".XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
  // byte.
  std::vector<char> b(tmpl.begin(), tmpl.end());
  b.push_back('\0');
  if (!mkdtemp(b.data())) throw std::runtime_error("mkdtemp failed");
  return b.data();
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  // With ec given, a path that does not exist is no error here. A symbolic link is removed itself,
  // not what it points to.
  std::filesystem::remove_all(path, ec);
}

namespace {
std::set<std::string> entries_of(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.insert(e.path().filename());
  return names;
}
}  // namespace

DirSnapshot::DirSnapshot(const std::vector<std::string>& dirs) {
  // A directory that cannot be opened is recorded as empty, so everything found in it later counts
  // as added.
  for (const auto& d : dirs) entries_[d] = entries_of(d);
}

void DirSnapshot::remove_added() const {
  // Names alone are compared: an old entry whose content changed stays. entries_of has finished
  // reading the directory before the first removal.
  for (const auto& [dir, before] : entries_)
    for (const auto& name : entries_of(dir))
      if (!before.count(name)) remove_tree(dir + "/" + name);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), std::streamsize(data.size()));
}

int count_open_fds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the directory stream's own descriptor
}

}  // namespace testsupport

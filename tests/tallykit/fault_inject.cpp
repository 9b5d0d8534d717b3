// Fault injection for crash and race tests, loaded with LD_PRELOAD into a
// program the test starts.  Configured by the environment:
//
//   FAULT_KILL_AT=FUNC:N[:PATH]   SIGKILL at the Nth call of FUNC (write,
//       pwrite64, send, connect, sem_post or flock), before the call is made;
//       with PATH only the calls on a descriptor open on PATH count.
//   FAULT_KILL_AFTER=FUNC:N[:PATH] the same, once the Nth call has returned.
//   FAULT_SHORT_WRITE=K:PATH      the first write (write or pwrite64) to PATH
//       writes only its first K bytes, then the process is SIGKILLed.
//   FAULT_LOCK_DELAY_MS=MS        sleep after each fcntl lock call.
//   FAULT_CONNECT_DELAY_MS=MS     sleep after each connect.
//   FAULT_SEND_DELAY_MS=MS        sleep before each send (lets the peer go).
//   FAULT_QUILLET_FAIL_NTH=N      at start, quillet_fail_nth(N) of the
//       program's own libquillet: its Nth tracked allocation fails.
//   FAULT_REPLANT=PATH            once an unlink, rmdir or renameat2 took the
//       object away from PATH, a directory is made at PATH, as by someone
//       taking the name again.
#include <dlfcn.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Func { kWrite, kPwrite64, kSend, kConnect, kSemPost, kFlock, kNone };
constexpr const char* kFuncNames[] = {"write", "pwrite64", "send", "connect", "sem_post", "flock"};

struct Config {
  Func kill_func = kNone;
  long kill_at = 0;
  bool kill_after = false;  // once the call has returned
  char kill_path[4096] = {};
  long short_bytes = -1;
  char short_path[4096] = {};
  long lock_delay_ms = 0;
  long connect_delay_ms = 0;
  long send_delay_ms = 0;
  char replant_path[4096] = {};
};

Config config;
std::atomic<long> kill_calls{0};
std::atomic<bool> short_done{false};

long env_number(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::strtol(v, nullptr, 10) : 0;
}

void copy_path(char (&dst)[4096], const char* src) {
  std::strncpy(dst, src, sizeof(dst) - 1);
}

void read_kill_point(const char* v) {
  const char* colon = std::strchr(v, ':');
  for (int f = 0; colon && f < kNone; ++f)
    if (std::strlen(kFuncNames[f]) == static_cast<size_t>(colon - v) &&
        std::strncmp(v, kFuncNames[f], static_cast<size_t>(colon - v)) == 0)
      config.kill_func = static_cast<Func>(f);
  if (colon) {
    char* end = nullptr;
    config.kill_at = std::strtol(colon + 1, &end, 10);
    if (*end == ':') copy_path(config.kill_path, end + 1);
  }
  if (config.kill_func == kNone || config.kill_at <= 0)
    std::fprintf(stderr, "fault_inject: bad kill point '%s'\n", v);
}

__attribute__((constructor)) void read_config() {
  if (const char* v = std::getenv("FAULT_KILL_AT")) read_kill_point(v);
  if (const char* v = std::getenv("FAULT_KILL_AFTER")) {
    config.kill_after = true;
    read_kill_point(v);
  }
  if (const char* v = std::getenv("FAULT_SHORT_WRITE")) {
    char* end = nullptr;
    config.short_bytes = std::strtol(v, &end, 10);
    if (*end == ':') copy_path(config.short_path, end + 1);
    else config.short_bytes = -1;
  }
  config.lock_delay_ms = env_number("FAULT_LOCK_DELAY_MS");
  config.connect_delay_ms = env_number("FAULT_CONNECT_DELAY_MS");
  config.send_delay_ms = env_number("FAULT_SEND_DELAY_MS");
  if (const char* v = std::getenv("FAULT_REPLANT")) copy_path(config.replant_path, v);
  if (long n = env_number("FAULT_QUILLET_FAIL_NTH"); n > 0) {
    using FailNth = void (*)(unsigned);
    auto fail_nth = reinterpret_cast<FailNth>(dlsym(RTLD_DEFAULT, "quillet_fail_nth"));
    if (fail_nth) fail_nth(static_cast<unsigned>(n));
    else std::fprintf(stderr, "fault_inject: the program has no quillet_fail_nth\n");
  }
}

bool fd_is(int fd, const char* path) {
  char link[64], target[4096];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof(target) - 1);
  if (n < 0) return false;
  target[n] = '\0';
  return std::strcmp(target, path) == 0;
}

// Counts a call of FUNC (on FD, or -1 when there is no descriptor), before it
// is made or, with AFTER, once it returned, and kills the process when it is
// the one named.
void maybe_kill(Func func, int fd, bool after = false) {
  if (config.kill_func != func || config.kill_after != after) return;
  if (config.kill_path[0] && (fd < 0 || !fd_is(fd, config.kill_path))) return;
  if (kill_calls.fetch_add(1) + 1 == config.kill_at) raise(SIGKILL);
}

void sleep_ms(long ms) {
  struct timespec ts {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

template <typename Fn>
Fn next(const char* name) {
  static_assert(sizeof(Fn) == sizeof(void*));
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The length a write to FD may have; kills after a cut write.
bool short_write_due(int fd) {
  return config.short_bytes >= 0 && !short_done.load() && fd_is(fd, config.short_path);
}

bool is_lock_command(int cmd) {
  return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK || cmd == F_OFD_SETLK ||
         cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK;
}

// After the object at a name was taken away, to plant the name again.
int replant_after(const char* path, int rc) {
  if (rc == 0 && config.replant_path[0] && std::strcmp(path, config.replant_path) == 0) {
    int saved = errno;
    mkdir(path, 0700);
    errno = saved;
  }
  return rc;
}

int do_fcntl(const char* name, int fd, int cmd, void* arg) {
  using Fcntl = int (*)(int, int, ...);
  static Fcntl real = next<Fcntl>(name);
  int rc = real(fd, cmd, arg);
  if (config.lock_delay_ms > 0 && is_lock_command(cmd)) {
    int saved = errno;
    sleep_ms(config.lock_delay_ms);
    errno = saved;
  }
  return rc;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t len) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write real = next<Write>("write");
  maybe_kill(kWrite, fd);
  if (short_write_due(fd)) {
    short_done = true;
    real(fd, buf, len < static_cast<size_t>(config.short_bytes) ? len : static_cast<size_t>(config.short_bytes));
    raise(SIGKILL);
  }
  ssize_t n = real(fd, buf, len);
  maybe_kill(kWrite, fd, true);
  return n;
}

ssize_t pwrite64(int fd, const void* buf, size_t len, off_t off) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static Pwrite real = next<Pwrite>("pwrite64");
  maybe_kill(kPwrite64, fd);
  if (short_write_due(fd)) {
    short_done = true;
    real(fd, buf, len < static_cast<size_t>(config.short_bytes) ? len : static_cast<size_t>(config.short_bytes), off);
    raise(SIGKILL);
  }
  ssize_t n = real(fd, buf, len, off);
  maybe_kill(kPwrite64, fd, true);
  return n;
}

// Plain pwrite is the same call on this ABI.
ssize_t pwrite(int fd, const void* buf, size_t len, off_t off) { return pwrite64(fd, buf, len, off); }

ssize_t send(int fd, const void* buf, size_t len, int flags) {
  using Send = ssize_t (*)(int, const void*, size_t, int);
  static Send real = next<Send>("send");
  maybe_kill(kSend, fd);
  if (config.send_delay_ms > 0) sleep_ms(config.send_delay_ms);
  ssize_t n = real(fd, buf, len, flags);
  maybe_kill(kSend, fd, true);
  return n;
}

int connect(int fd, const struct sockaddr* addr, socklen_t len) {
  using Connect = int (*)(int, const struct sockaddr*, socklen_t);
  static Connect real = next<Connect>("connect");
  maybe_kill(kConnect, fd);
  int rc = real(fd, addr, len);
  maybe_kill(kConnect, fd, true);
  if (config.connect_delay_ms > 0) {
    int saved = errno;
    sleep_ms(config.connect_delay_ms);
    errno = saved;
  }
  return rc;
}

int sem_post(sem_t* sem) {
  using SemPost = int (*)(sem_t*);
  static SemPost real = next<SemPost>("sem_post");
  maybe_kill(kSemPost, -1);
  int rc = real(sem);
  maybe_kill(kSemPost, -1, true);
  return rc;
}

int flock(int fd, int op) {
  using Flock = int (*)(int, int);
  static Flock real = next<Flock>("flock");
  maybe_kill(kFlock, fd);
  int rc = real(fd, op);
  maybe_kill(kFlock, fd, true);
  return rc;
}

int unlink(const char* path) {
  using Unlink = int (*)(const char*);
  static Unlink real = next<Unlink>("unlink");
  return replant_after(path, real(path));
}

int rmdir(const char* path) {
  using Rmdir = int (*)(const char*);
  static Rmdir real = next<Rmdir>("rmdir");
  return replant_after(path, real(path));
}

int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
              unsigned flags) {
  using Renameat2 = int (*)(int, const char*, int, const char*, unsigned);
  static Renameat2 real = next<Renameat2>("renameat2");
  return replant_after(old_path, real(old_dir, old_path, new_dir, new_path, flags));
}

int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return do_fcntl("fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return do_fcntl("fcntl64", fd, cmd, arg);
}

}  // extern "C"

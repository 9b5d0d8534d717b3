// Stand-in for the NURV kernel transport device "/dev/dev_nurv", loaded into
// a test process (and the programs it starts) with LD_PRELOAD.
//
// An open of exactly "/dev/dev_nurv" gives a placeholder descriptor (a memfd
// named "dev_nurv"); every other path goes to the C library.  An ioctl of
// type 'p' on a placeholder is decoded and checked the way the device would:
// the command value and record size, the record's fixed and zero fields, and
// for the bind and table-identifier records that the descriptor is a network
// namespace (for a bind, also the one pinned under the record's name when the
// name was not cut).  Anything else fails with EINVAL (ENOTTY for an unknown
// command).
//
// Environment, read at each call:
//   NURV_STUB_LOG    file that gets one JSON line per ioctl (appended)
//   NURV_STUB_STATE  file holding the device's state, one line per item:
//                      bind <ns inode> <name>
//                      table_id <ns inode> <family> <id>
//                      sar <family> <id>
//                    (updated under flock, so several processes share it)
//   NURV_STUB_FAIL   injected failures, "what=ERRNO[,what=ERRNO...]" with
//                    what one of open, bind, table_id, sar and ERRNO a name
//                    such as ENODEV or a number; an injected ioctl failure
//                    comes after the checks and leaves the state unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/nsfs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr const char kDevice[] = "/dev/dev_nurv";
constexpr const char kPlaceholderLink[] = "/memfd:dev_nurv (deleted)";
constexpr unsigned kTypeP = 'p';

struct Command {
  unsigned long value;
  unsigned nr;
  std::size_t size;
  const char* what;  // name in NURV_STUB_FAIL and in the log
};

constexpr Command kCommands[] = {
    {0x402070B4, 180, 32, "bind"},
    {0x400C70B5, 181, 12, "table_id"},
    {0x40A870B7, 183, 168, "sar"},
};

struct ErrnoName {
  const char* name;
  int value;
};

constexpr ErrnoName kErrnoNames[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EIO", EIO},       {"EBADF", EBADF},
    {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EBUSY", EBUSY},   {"EEXIST", EEXIST},
    {"ENODEV", ENODEV}, {"EINVAL", EINVAL}, {"ENOSPC", ENOSPC}, {"ENOTTY", ENOTTY},
};

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using open_fn = int (*)(const char*, int, ...);
using openat_fn = int (*)(int, const char*, int, ...);
using ioctl_fn = int (*)(int, unsigned long, ...);

int real_ioctl(int fd, unsigned long req, void* arg) {
  static ioctl_fn fn = next<ioctl_fn>("ioctl");
  return fn(fd, req, arg);
}

// The errno injected for WHAT, or 0.
int injected(const char* what) {
  const char* failures = std::getenv("NURV_STUB_FAIL");
  if (failures == nullptr) return 0;
  std::size_t len = std::strlen(what);
  for (const char* p = failures; *p;) {
    const char* end = std::strchr(p, ',');
    if (end == nullptr) end = p + std::strlen(p);
    if (static_cast<std::size_t>(end - p) > len && std::strncmp(p, what, len) == 0 &&
        p[len] == '=') {
      std::string err(p + len + 1, end);
      for (const auto& e : kErrnoNames)
        if (err == e.name) return e.value;
      int n = std::atoi(err.c_str());
      return n > 0 ? n : EIO;
    }
    p = *end ? end + 1 : end;
  }
  return 0;
}

bool is_device_path(const char* path) { return path != nullptr && std::strcmp(path, kDevice) == 0; }

int open_device(int flags) {
  if (int e = injected("open")) {
    errno = e;
    return -1;
  }
  if ((flags & O_ACCMODE) != O_RDWR) {
    errno = EACCES;
    return -1;
  }
  return memfd_create("dev_nurv", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
}

bool is_placeholder(int fd) {
  char link[64];
  char target[128];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  return std::strcmp(target, kPlaceholderLink) == 0;
}

// ---- the log ----------------------------------------------------------------

class LogLine {
 public:
  explicit LogLine(const char* cmd) { add("pid", static_cast<long long>(getpid())); str("cmd", cmd); }
  void add(const char* key, long long v) {
    char b[48];
    std::snprintf(b, sizeof b, "%lld", v);
    raw(key, b);
  }
  void hex(const char* key, unsigned long long v) {
    char b[48];
    std::snprintf(b, sizeof b, "\"0x%llx\"", v);
    raw(key, b);
  }
  void str(const char* key, const std::string& v) {
    std::string q = "\"";
    for (unsigned char c : v) {
      if (c == '"' || c == '\\') {
        q += '\\';
        q += static_cast<char>(c);
      } else if (c < 0x20) {
        char b[8];
        std::snprintf(b, sizeof b, "\\u%04x", c);
        q += b;
      } else {
        q += static_cast<char>(c);
      }
    }
    raw(key, q + "\"");
  }
  void boolean(const char* key, bool v) { raw(key, v ? "true" : "false"); }
  void write_out() {
    const char* path = std::getenv("NURV_STUB_LOG");
    if (path == nullptr || *path == '\0') return;
    std::string line = "{" + body_ + "}\n";
    int fd = next<open_fn>("open")(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
  }

 private:
  void raw(const char* key, const std::string& v) {
    if (!body_.empty()) body_ += ",";
    body_ += "\"";
    body_ += key;
    body_ += "\":";
    body_ += v;
  }
  std::string body_;
};

// ---- the state ----------------------------------------------------------------

// The state: a set of lines.  CHANGE edits it under an exclusive lock of the
// state file.
using Items = std::set<std::string>;

void erase_prefix(Items& items, const std::string& prefix) {
  for (auto it = items.lower_bound(prefix); it != items.end() && it->rfind(prefix, 0) == 0;)
    it = items.erase(it);
}

template <typename Change>
void update_state(Change change) {
  const char* path = std::getenv("NURV_STUB_STATE");
  if (path == nullptr || *path == '\0') return;
  int fd = next<open_fn>("open")(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  flock(fd, LOCK_EX);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  Items items;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    if (nl > at) items.insert(text.substr(at, nl - at));
    at = nl + 1;
  }
  change(items);
  std::string out;
  for (const auto& line : items) out += line + "\n";
  if (ftruncate(fd, 0) == 0) {
    ssize_t n = pwrite(fd, out.data(), out.size(), 0);
    (void)n;
  }
  close(fd);  // drops the lock
}

// ---- the records ----------------------------------------------------------------

std::int32_t get_i32(const unsigned char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool all_zero(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Checks that FD is a network namespace and gives its inode: "" or the error.
const char* check_netns(int fd, unsigned long long& ino, LogLine& log) {
  log.add("ns_fd", fd);
  int type = real_ioctl(fd, NS_GET_NSTYPE, nullptr);
  if (type != CLONE_NEWNET) return "descriptor is not a network namespace";
  struct stat st;
  if (fstat(fd, &st) != 0) return "cannot stat the namespace";
  ino = st.st_ino;
  log.add("ns_ino", static_cast<long long>(ino));
  return "";
}

const char* handle_bind(const unsigned char* r, LogLine& log, int& err) {
  unsigned long long ino = 0;
  if (const char* e = check_netns(get_i32(r), ino, log); *e) return e;
  std::int32_t zero = get_i32(r + 4), bind = get_i32(r + 8);
  log.add("zero", zero);
  log.add("bind", bind);
  const char* name = reinterpret_cast<const char*>(r + 12);
  std::size_t len = strnlen(name, 20);
  if (len == 20) return "name is not terminated";
  log.str("name", std::string(name, len));
  if (zero != 0) return "second field is not zero";
  if (bind != 0 && bind != 1) return "bind is neither 0 nor 1";
  if (len < 19) {
    std::string pinned = std::string("/run/netns/") + name;
    struct stat st;
    bool same = stat(pinned.c_str(), &st) == 0 && st.st_ino == ino;
    log.boolean("name_matches", same);
    if (!same) return "descriptor is not the namespace of that name";
  }
  if ((err = injected("bind")) != 0) return "";
  update_state([&](Items& items) {
    std::string key = "bind " + std::to_string(ino) + " ";
    erase_prefix(items, key);
    if (bind) items.insert(key + std::string(name, len));
  });
  return "";
}

const char* handle_table_id(const unsigned char* r, LogLine& log, int& err) {
  unsigned long long ino = 0;
  if (const char* e = check_netns(get_i32(r), ino, log); *e) return e;
  std::int32_t family = get_i32(r + 4);
  std::uint32_t id;
  std::memcpy(&id, r + 8, 4);
  log.add("family", family);
  log.add("id", id);
  if (family != 2 && family != 10) return "family is neither 2 nor 10";
  if ((err = injected("table_id")) != 0) return "";
  update_state([&](Items& items) {
    std::string key = "table_id " + std::to_string(ino) + " " + std::to_string(family) + " ";
    erase_prefix(items, key);
    if (id != 0xFFFF) items.insert(key + std::to_string(id));
  });
  return "";
}

const char* handle_sar(const unsigned char* r, LogLine& log, int& err) {
  std::uint32_t id;
  std::memcpy(&id, r + 4, 4);
  log.add("one", r[0]);
  log.add("op", r[1]);
  log.add("id", id);
  log.add("family", r[8]);
  if (r[0] != 1) return "first byte is not 1";
  if (r[1] != 2 && r[1] != 3) return "operation is neither 2 nor 3";
  if (!all_zero(r + 2, 2) || !all_zero(r + 9, 159)) return "zero fields are not zero";
  if (r[8] != 2 && r[8] != 10) return "family is neither 2 nor 10";
  if ((err = injected("sar")) != 0) return "";
  update_state([&](Items& items) {
    std::string line = "sar " + std::to_string(r[8]) + " " + std::to_string(id);
    if (r[1] == 2) items.insert(line);
    else items.erase(line);
  });
  return "";
}

int device_ioctl(unsigned long req, void* arg) {
  const Command* cmd = nullptr;
  for (const auto& c : kCommands)
    if (c.nr == _IOC_NR(req)) cmd = &c;
  LogLine log(cmd ? cmd->what : "unknown");
  log.hex("request", req);
  log.add("size", _IOC_SIZE(req));
  int err = 0;
  const char* problem = "";
  if (cmd == nullptr) {
    problem = "unknown command";
    err = ENOTTY;
  } else if (req != cmd->value || _IOC_DIR(req) != _IOC_WRITE ||
             _IOC_SIZE(req) != cmd->size) {
    problem = "command does not match its record";
  } else if (arg == nullptr) {
    problem = "null record";
    err = EFAULT;
  } else {
    unsigned char rec[168];
    std::memcpy(rec, arg, cmd->size);
    int inject = 0;
    if (cmd->nr == 180) problem = handle_bind(rec, log, inject);
    else if (cmd->nr == 181) problem = handle_table_id(rec, log, inject);
    else problem = handle_sar(rec, log, inject);
    if (!*problem && inject) {
      log.add("injected", inject);
      err = inject;
    }
  }
  if (*problem) {
    log.str("error", problem);
    if (err == 0) err = EINVAL;
  }
  log.add("result", err ? -1 : 0);
  if (err) log.add("errno", err);
  log.write_out();
  if (err) {
    errno = err;
    return -1;
  }
  return 0;
}

int mode_arg(int flags, va_list ap) {
  return (flags & (O_CREAT | __O_TMPFILE)) ? va_arg(ap, int) : 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = mode_arg(flags, ap);
  va_end(ap);
  if (is_device_path(path)) return open_device(flags);
  return next<open_fn>("open")(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = mode_arg(flags, ap);
  va_end(ap);
  if (is_device_path(path)) return open_device(flags);
  return next<open_fn>("open64")(path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = mode_arg(flags, ap);
  va_end(ap);
  if (is_device_path(path)) return open_device(flags);
  return next<openat_fn>("openat")(dir, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = mode_arg(flags, ap);
  va_end(ap);
  if (is_device_path(path)) return open_device(flags);
  return next<openat_fn>("openat64")(dir, path, flags, mode);
}

__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  return open(path, flags);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
  return open64(path, flags);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long req, ...) {
  va_list ap;
  va_start(ap, req);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (_IOC_TYPE(req) == kTypeP && is_placeholder(fd)) return device_ioctl(req, arg);
  return real_ioctl(fd, req, arg);
}

}  // extern "C"

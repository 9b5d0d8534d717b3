// Files that kernel code opens by path (filp_open): host files under a root
// directory the test chooses, so a module's "/tmp/x" is "<root>/tmp/x".
// Flock-type locks on them are the host's flock(2), so a test thread that
// holds a lock on the same file really keeps the module waiting.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "core.h"
#include "uk_harness.h"

namespace uk {
namespace {

struct OpenFile {
  std::string path;
  std::string module;
  void* record = nullptr;  // the kernel-API layer's file, freed with a leftover
};

std::mutex g_mu;
std::string g_root;
std::map<int, OpenFile> g_files;

// The kernel's open flags (x86-64 values) as the host's.
int host_flags(int flags) {
  struct Flag {
    int kernel, host;
  };
  static constexpr Flag kFlags[] = {
      {00000100, O_CREAT}, {00000200, O_EXCL},      {00000400, O_NOCTTY},
      {00001000, O_TRUNC}, {00002000, O_APPEND},    {00004000, O_NONBLOCK},
      {00200000, O_DIRECTORY}, {00400000, O_NOFOLLOW},
  };
  int out = flags & 3;
  for (const Flag& f : kFlags)
    if (flags & f.kernel) out |= f.host;
  return out | O_CLOEXEC;
}

const bool g_registered = [] {
  add_leftover_check([](const std::string& module, std::vector<std::string>& out) {
    std::lock_guard lk(g_mu);
    for (auto it = g_files.begin(); it != g_files.end();) {
      if (it->second.module == module) {
        out.push_back(format("file \"%s\" still open (filp_open without filp_close)",
                             it->second.path.c_str()));
        ::close(it->first);
        uk_internal_free(it->second.record);
        it = g_files.erase(it);
      } else {
        ++it;
      }
    }
  });
  return true;
}();

}  // namespace
}  // namespace uk

using namespace uk;

extern "C" {

void uk_host_file_set_record(int fd, void* record) {
  std::lock_guard lk(g_mu);
  if (auto it = g_files.find(fd); it != g_files.end()) it->second.record = record;
}

int uk_host_file_open(const char* path, int flags, unsigned int mode, unsigned int* i_mode,
                      const void* caller) {
  std::string host;
  {
    std::lock_guard lk(g_mu);
    if (g_root.empty() || !path || path[0] != '/') return -ENOENT;
    host = g_root + path;
  }
  const int fd = ::open(host.c_str(), host_flags(flags), mode);
  if (fd < 0) return -errno;
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int err = -errno;
    ::close(fd);
    return err;
  }
  *i_mode = st.st_mode;
  std::lock_guard lk(g_mu);
  g_files[fd] = {path, module_of(caller)};
  return fd;
}

void uk_host_file_close(int fd) {
  {
    std::lock_guard lk(g_mu);
    if (!g_files.erase(fd)) {
      report(format("filp_close of a file that is not open (descriptor %d)", fd));
      return;
    }
  }
  ::close(fd);
}

int uk_host_file_flock(int fd, int type, int wait) {
  static constexpr int kOps[] = {LOCK_SH, LOCK_EX, LOCK_UN};
  if (type < 0 || type > 2) return -EINVAL;
  const int op = kOps[type] | (wait || type == 2 ? 0 : LOCK_NB);
  while (::flock(fd, op) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? -EAGAIN : -errno;
  }
  return 0;
}

int uk_set_file_root(const char* dir) noexcept {
  std::lock_guard lk(g_mu);
  if (!dir || !dir[0]) {
    g_root.clear();
    return 0;
  }
  if (dir[0] != '/') return -EINVAL;
  g_root = dir;
  while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
  return 0;
}

}  // extern "C"

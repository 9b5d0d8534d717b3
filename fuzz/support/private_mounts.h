// Fixed system paths for a target whose parser reads or writes them (a file
// in /tmp, /etc/netns, the VRF table in /dev/shm): the process moves into a
// mount namespace of its own and covers each directory with an empty tmpfs,
// so nothing of the host's is read or changed.  As root this is a plain
// mount namespace; otherwise the target becomes root of a user namespace of
// its own first.  Call it from LLVMFuzzerInitialize, before any thread.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace fuzzsupport {

namespace detail {

inline bool write_text(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

inline bool enter_mount_namespace() {
  if (unshare(CLONE_NEWNS) == 0) return true;
  const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
  return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && write_text("/proc/self/setgroups", "deny") &&
         write_text("/proc/self/uid_map", "0 " + uid + " 1") &&
         write_text("/proc/self/gid_map", "0 " + gid + " 1");
}

// True when PATH (made absolute) lies in DIR.
inline bool lies_in(const std::string& path, const std::string& dir) {
  char* real = realpath(path.c_str(), nullptr);
  std::string p = real ? real : path;
  std::free(real);
  return p == dir || p.compare(0, dir.size() + 1, dir + "/") == 0;
}

}  // namespace detail

// True once every directory of DIRS is an empty tmpfs seen by this process
// alone; false (with a line on standard error) when that cannot be had, or
// when one of the fuzzer's paths in ARGV (corpus directories, the artifact
// prefix) lies in such a directory and would vanish with it.
inline bool cover_with_tmpfs(int argc, char** argv, std::initializer_list<const char*> dirs) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("-artifact_prefix=", 0) == 0)
      arg = arg.substr(arg.find('=') + 1);
    else if (arg[0] == '-')
      continue;
    for (const char* dir : dirs) {
      if (!arg.empty() && detail::lies_in(arg, dir)) {
        std::fprintf(stderr, "fuzz target: %s lies in %s, which this target covers\n", argv[i],
                     dir);
        return false;
      }
    }
  }
  if (!detail::enter_mount_namespace() ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "fuzz target: no private mount namespace: %s\n", std::strerror(errno));
    return false;
  }
  for (const char* dir : dirs) {
    if (mount("tmpfs", dir, "tmpfs", 0, "mode=0755") != 0) {
      std::fprintf(stderr, "fuzz target: cannot cover %s: %s\n", dir, std::strerror(errno));
      return false;
    }
  }
  return true;
}

}  // namespace fuzzsupport

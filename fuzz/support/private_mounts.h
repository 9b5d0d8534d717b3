// Fixed system paths for a target whose parser reads or writes them (a file
// in /tmp, /etc/netns, the VRF table in /dev/shm): the process moves into a
// mount namespace of its own and covers each directory with an empty tmpfs,
// so nothing of the host's is read or changed.  As root this is a plain
// mount namespace; otherwise the target becomes root of a user namespace of
// its own first.  Call it from LLVMFuzzerInitialize, before any thread.
#pragma once

#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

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

// Makes PATH and the directories above it, as mkdir -p.
inline bool make_dirs(const std::string& path) {
  for (std::size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// True when PATH (made absolute) lies in DIR.
inline bool lies_in(const std::string& path, const std::string& dir) {
  char* real = realpath(path.c_str(), nullptr);
  std::string p = real ? real : path;
  std::free(real);
  return p == dir || p.compare(0, dir.size() + 1, dir + "/") == 0;
}

}  // namespace detail

namespace detail {

// A path kept through the cover: held open before it, bound back after.
struct Kept {
  std::string path;
  int fd;
  bool directory;
};

// Holds PATH open when it lies in one of DIRS (once); false when it lies
// there and cannot be held.
inline bool keep_if_covered(const std::string& path, std::initializer_list<const char*> dirs,
                            std::vector<Kept>& kept) {
  for (const Kept& k : kept)
    if (k.path == path) return true;
  for (const char* dir : dirs) {
    if (!lies_in(path, dir)) continue;
    struct stat st;
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0) {
      std::fprintf(stderr, "fuzz target: %s lies in %s and cannot be kept: %s\n", path.c_str(),
                   dir, std::strerror(errno));
      if (fd >= 0) close(fd);
      return false;
    }
    kept.push_back({path, fd, S_ISDIR(st.st_mode)});
    return true;
  }
  return true;
}

// The files of the program and of each shared object it has loaded: what
// the symboliser reads for a crash's stack.
inline int add_loaded_object(dl_phdr_info* info, size_t, void* data) {
  auto* paths = static_cast<std::vector<std::string>*>(data);
  if (info->dlpi_name && info->dlpi_name[0] == '/') paths->push_back(info->dlpi_name);
  return 0;
}

inline std::vector<std::string> program_files() {
  std::vector<std::string> paths;
  if (char* exe = realpath("/proc/self/exe", nullptr)) {
    paths.push_back(exe);
    std::free(exe);
  }
  dl_iterate_phdr(add_loaded_object, &paths);
  // A symboliser named by the environment runs from its own path.
  for (const char* name : {"ASAN_SYMBOLIZER_PATH", "LLVM_SYMBOLIZER_PATH"})
    if (const char* value = std::getenv(name); value && *value) paths.push_back(value);
  return paths;
}

// Binds the kept path back at its place below the tmpfs: a folder onto a
// folder, a file onto an empty file.
inline bool bind_back(const Kept& k) {
  const std::string parent = k.path.substr(0, k.path.rfind('/'));
  if (!parent.empty() && !make_dirs(parent)) return false;
  if (k.directory) {
    if (mkdir(k.path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  } else {
    const int fd = open(k.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
  }
  const std::string fd_path = "/proc/self/fd/" + std::to_string(k.fd);
  return mount(fd_path.c_str(), k.path.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace detail

// True once every directory of DIRS is an empty tmpfs seen by this process
// alone; false (with a line on standard error) when that cannot be had.  The
// fuzzer's own paths in ARGV (inputs and corpus folders, the folder of the
// artifact prefix, a dictionary) that lie in such a directory stay reachable
// at their paths: each is held open before the cover and bound back onto
// it, as for a checkout under /tmp.  So do the program and the shared
// objects it has loaded, which the symboliser reads for a crash's stack.
inline bool cover_with_tmpfs(int argc, char** argv, std::initializer_list<const char*> dirs) {
  // Entered first: a path held open here must be a mount of this namespace
  // to be bound back below.
  if (!detail::enter_mount_namespace() ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "fuzz target: no private mount namespace: %s\n", std::strerror(errno));
    return false;
  }
  std::vector<std::string> paths = detail::program_files();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("-artifact_prefix=", 0) == 0 || arg.rfind("-exact_artifact_path=", 0) == 0) {
      arg = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.rfind('/') + 1);  // the folder the artifacts go to
      if (arg.empty()) arg = ".";
    } else if (arg.rfind("-", 0) == 0) {
      if (arg.find('=') == std::string::npos) continue;
      arg = arg.substr(arg.find('=') + 1);  // an option's value that names a path
    }
    if (arg.empty()) continue;
    paths.push_back(arg);
  }
  std::vector<detail::Kept> kept;
  for (const std::string& p : paths) {
    char* real = realpath(p.c_str(), nullptr);
    if (!real) continue;  // nothing there yet: the fuzzer makes no folders
    const std::string path = real;
    std::free(real);
    if (!detail::keep_if_covered(path, dirs, kept)) return false;
  }
  for (const char* dir : dirs) {
    if (mount("tmpfs", dir, "tmpfs", 0, "mode=0755") != 0) {
      std::fprintf(stderr, "fuzz target: cannot cover %s: %s\n", dir, std::strerror(errno));
      return false;
    }
  }
  for (const detail::Kept& k : kept) {
    if (!detail::bind_back(k)) {
      std::fprintf(stderr, "fuzz target: cannot keep %s: %s\n", k.path.c_str(), std::strerror(errno));
      return false;
    }
    close(k.fd);
  }
  return true;
}

}  // namespace fuzzsupport

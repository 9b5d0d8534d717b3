// Namespace names and the paths formed from them.
#include "netns_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vrfspace {

// Checks a namespace name, forms its path and opens its file. The steps are nested: open_netns
// calls netns_path, which calls check_name first, so a refused name never reaches open. Without
// '/' or a dot name, the path stays directly inside kNetnsDir.
std::int32_t check_name(const char* name) noexcept {
  if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr ||
      std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    return -EINVAL;
  if (std::strlen(name) > kNameMax) return -ENAMETOOLONG;
  return 0;
}

std::int32_t netns_path(const char* name, Path& out) noexcept {
  out.text[0] = '\0';
  if (std::int32_t rc = check_name(name); rc < 0) return rc;
  int n = std::snprintf(out.text, sizeof out.text, "%s/%s", kNetnsDir, name);
  // snprintf returns the length it needed, so 4096 or more means the path was cut.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof out.text) return -ENAMETOOLONG;
  return 0;
}

int open_netns(const char* name) noexcept {
  Path path;
  if (std::int32_t rc = netns_path(name, path); rc < 0) return rc;
  int fd = open(path.text, O_RDONLY | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

int open_own_ns(const char* kind) noexcept {
  char path[64];
  // setns moves one thread, so /proc/self could show another namespace.
  std::snprintf(path, sizeof path, "/proc/thread-self/ns/%s", kind);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

}  // namespace vrfspace

// A platform's own policy directory put in place of the default one.
#include <cstdio>

#include "labelprep.h"

namespace {
constexpr const char* kDefaultDir = "/etc/selinux";
constexpr const char* kSavedDir = "/etc/selinux.bootstrap";
}  // namespace

int install_platform_policy(const char* name) noexcept {
  char dir[128];
  int n = std::snprintf(dir, sizeof dir, "/platform-specific/%s/etc/selinux", name);
  // A path cut to the buffer would name another directory (".../etc/selinu")
  // and put that in place as the policy.
  if (n < 0 || static_cast<size_t>(n) >= sizeof dir) return -1;
  if (std::rename(kDefaultDir, kSavedDir) != 0) return -1;
  if (std::rename(dir, kDefaultDir) != 0) {
    // Without "/etc/selinux" the next boot would find no configuration and
    // run with SELinux off: put the default back (best effort).
    std::rename(kSavedDir, kDefaultDir);
    return -1;
  }
  return 0;
}

#include "sandbox_check.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace labelprep_test {

namespace {

constexpr const char* kMarker = "/.nsrun-sandbox";
// On a running system this is sysfs, and the switch in it is the kernel's.
constexpr const char* kParameters = "/sys/module/module/parameters";

bool on_tmpfs(const char* path) {
  struct statfs fs;
  return statfs(path, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

}  // namespace

std::string sandbox_problem() {
  struct stat st;
  if (lstat(kMarker, &st) != 0 || !S_ISREG(st.st_mode))
    return std::string("no marker ") + kMarker + " at the root";
  if (!on_tmpfs("/")) return "the root is not a tmpfs";
  if (!on_tmpfs(kParameters)) return std::string(kParameters) + " is not a tmpfs";
  return "";
}

}  // namespace labelprep_test

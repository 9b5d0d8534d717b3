// Mount directories of storage devices: "/mnt/<device>" when it exists.
#include "udev_mntpath.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "quillet.h"

namespace {
constexpr const char* kMountRoot = "/mnt/";
}

extern "C" int get_udev_mntpath(const char* device, char** path) noexcept {
  if (!path) return -1;
  *path = nullptr;
  // An empty name would otherwise give "/mnt/", the mount root itself, and pass the directory
  // check.
  if (!device || !*device) return -1;
  std::string dir;
  try {
    dir = std::string(kMountRoot) + device;
  } catch (...) {
    // An exception must not leave a noexcept function: std::terminate would end the process.
    return -1;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  *path = __quillet_strdup(dir.c_str(), QUILLET_TAG_TEXT);
  return *path ? 0 : -1;
}

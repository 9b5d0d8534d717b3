// Entry points: making sure a namespace exists, and moving into it.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "netns_path.h"
#include "vrfspace.h"

using namespace vrfspace;

// Checks that a namespace's path exists, first having "vrf." names found or added, and lets
// set_netns() switch only once that succeeded.
extern "C" std::int32_t find_or_create_netns(const char* name) noexcept {
  Path path;
  if (std::int32_t rc = netns_path(name, path); rc < 0) return rc;
  if (std::strncmp(name, "vrf.", 4) == 0) {
    if (std::int32_t rc = vrf_shm_find_or_add_namespace(name); rc < 0) return rc;
  }
  struct stat st;
  // Decides even after a successful add: a path still missing gives -ENOENT.
  return stat(path.text, &st) == 0 ? 0 : -errno;
}

extern "C" std::int32_t set_netns(const char* name) noexcept {
  if (std::int32_t rc = find_or_create_netns(name); rc < 0) return rc;
  return set_netns_no_add(name);
}

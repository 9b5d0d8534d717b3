// Entering and leaving a named network namespace, and removing one.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "internal.h"
#include "netns_path.h"
#include "report.h"
#include "vrfspace.h"

using namespace vrfspace;

// Removes a namespace's file, and moves the calling thread into a named network namespace and
// back. set_netns_no_add hands its caller a descriptor of the namespace the thread came from, and
// reset_netns takes that descriptor to return there and closes it. So both calls belong on the
// same thread, and each successful entry needs one reset.
extern "C" std::int32_t delete_netns(const char* name) noexcept {
  Path path;
  std::int32_t rc = netns_path(name, path);
  if (rc == -ENAMETOOLONG) {
    report("Cannot formulate namespace file \"%s\"\n", name);
    return rc;
  }
  if (rc < 0) {
    report("Invalid namespace name \"%s\"\n", name ? name : "");
    return rc;
  }
  // Comes before the unlink, which fails with EBUSY on a mount point; MNT_DETACH lets a busy mount
  // go.
  if (umount2(path.text, MNT_DETACH) != 0) {
    int e = errno;
    report("Cannot umount2 namespace file \"%s\": %s\n", path.text, err_text(e));
    return -e;
  }
  if (unlink(path.text) != 0) {
    int e = errno;
    report("Cannot remove namespace file \"%s\": %s\n", path.text, err_text(e));
    return -e;
  }
  return 0;
}

extern "C" std::int32_t switch_to_netns(const char* name) noexcept {
  int fd = open_netns(name);
  if (fd < 0) return fd;
  std::int32_t rc = 0;
  if (setns(fd, CLONE_NEWNET) != 0) {
    rc = -errno;
    report("setns failed for %s: %s\n", name, err_text(-rc));
  }
  close(fd);
  return rc;
}

extern "C" std::int32_t set_netns_no_add(const char* name) noexcept {
  if (std::int32_t rc = check_name(name); rc < 0) return rc;
  // Opened before the switch: afterwards the same path would lead to the new namespace.
  int saved = open_own_ns("net");
  if (saved < 0) return saved;
  if (std::int32_t rc = switch_to_netns(name); rc < 0) {
    close(saved);
    return rc;
  }
  return saved;
}

namespace vrfspace {

std::int32_t restore_saved_ns(int fd, int nstype) noexcept {
  std::int32_t rc = 0;
  if (setns(fd, nstype) != 0) {
    rc = -errno;
    report("setns failed fd %d in %s: %s\n", fd, "reset_netns", err_text(-rc));
  }
  // Runs even after a failed setns, so the caller must not use the descriptor again.
  if (close(fd) != 0) {
    rc = -errno;
    report("close %d failed in %s: %s\n", fd, "reset_netns", err_text(-rc));
  }
  return rc;
}

}  // namespace vrfspace

extern "C" std::int32_t reset_netns(std::int32_t fd) noexcept {
  return restore_saved_ns(fd, CLONE_NEWNET);
}

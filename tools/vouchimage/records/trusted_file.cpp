// Files under a fixed name in /tmp may have been planted there by anyone.
// The rule is the code-signing library's, for every such file.
#include "trusted_file.h"

#include <syslog.h>

#include <cerrno>

#include "io/owned_file.h"

namespace records {

int check_trusted_stat(const struct stat& st, bool single_link) noexcept {
  return vouch::owned_file_status(st, single_link) ? 0 : EPERM;
}

int check_trusted_file(int fd, bool single_link) noexcept {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  return check_trusted_stat(st, single_link);
}

int open_fixed_logged(const char* path, int flags, mode_t mode) noexcept {
  bool not_replaced = false;
  const int fd = vouch::open_fixed_file(path, flags, mode, not_replaced);
  if (fd < 0 && not_replaced) {
    const int error = errno;
    syslog(LOG_ERR, "ERROR: %s is not this system's file and could not be replaced.\n", path);
    errno = error;
  }
  return fd;
}

}  // namespace records

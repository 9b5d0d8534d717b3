// Files under a fixed name in /tmp may have been planted there by anyone.
#include "trusted_file.h"

#include <cerrno>
#include <unistd.h>

namespace records {

int check_trusted_stat(const struct stat& st, bool single_link) noexcept {
  if (!S_ISREG(st.st_mode)) return EPERM;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return EPERM;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return EPERM;
  if (single_link && st.st_nlink != 1) return EPERM;
  return 0;
}

int check_trusted_file(int fd, bool single_link) noexcept {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  return check_trusted_stat(st, single_link);
}

}  // namespace records

// Files in world-writable directories are read only when their owner and
// mode show that no other local user can have made or changed them.
#include "owned_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vouch {

int open_owned_file(const char* path) {
  // O_NONBLOCK: a planted FIFO must not hold the reader up; it is refused
  // below as not a regular file.
  FileDescriptor fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return -1;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return -1;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return -1;
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

}  // namespace vouch

// Files in world-writable directories are read only when their owner and
// mode show that no other local user can have made or changed them, and
// written only when they are this system's own.
#include "ownedfile/owned_file.h"

#include <fcntl.h>
#include <syslog.h>

#include <cerrno>

namespace ownedfile {
namespace {

// O_NONBLOCK: a planted FIFO must not hold the opener up; it is refused as
// not a regular file.
constexpr int kNoPlantedObject = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// A regular file that root or this user made.
bool ours(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid());
}

// Clears the O_NONBLOCK the open needed.
bool make_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

bool owned_file_status(const struct stat& st, bool single_link) {
  if (!ours(st)) return false;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
  return !single_link || st.st_nlink == 1;
}

int check_owned_file(int fd, bool single_link) noexcept {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  return owned_file_status(st, single_link) ? 0 : EPERM;
}

int open_owned_file(const char* path, bool single_link) {
  FileDescriptor fd(open(path, O_RDONLY | kNoPlantedObject));
  if (!fd) return -1;
  if (check_owned_file(fd.get(), single_link) != 0) return -1;
  if (!make_blocking(fd.get())) return -1;
  return fd.release();
}

int plain_open(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }

int open_fixed_file(const char* path, int flags, mode_t mode, bool& not_replaced,
                    FileOpener open_file, Misfit misfit) {
  not_replaced = false;
  // A second look follows a replacement that found the name taken again:
  // a run of this system replacing the same object may have made it.
  for (int look = 0; look < 2; ++look) {
    struct stat st;
    FileDescriptor fd(open_file(path, flags | kNoPlantedObject, mode));
    if (fd) {
      if (fstat(fd.get(), &st) != 0) return -1;
      if (owned_file_status(st, true)) return make_blocking(fd.get()) ? fd.release() : -1;
      if (ours(st) && misfit == Misfit::kRefuse) {
        errno = EPERM;
        return -1;
      }
    } else {
      const int error = errno;
      if (lstat(path, &st) != 0 ||
          (ours(st) && (misfit == Misfit::kRefuse || owned_file_status(st, true)))) {
        errno = error;
        return -1;
      }
    }
    if (look > 0) break;
    // Ours is made the moment the name is free.
    bool tried = false;
    int made = -1, made_error = 0;
    const std::function<void()> create = [&] {
      tried = true;
      made = open_file(path, flags | O_CREAT | O_EXCL | kNoPlantedObject, mode);
      made_error = errno;
    };
    const bool creating = (flags & O_CREAT) != 0;
    const int error = move_aside(path, st, creating ? create : nullptr);
    if (!error && creating && !tried) create();
    FileDescriptor ours_made(made);
    if (error) {
      not_replaced = true;
      errno = error;
      return -1;
    }
    if (!creating) {
      errno = ENOENT;
      return -1;
    }
    if (ours_made) return make_blocking(ours_made.get()) ? ours_made.release() : -1;
    if (made_error != EEXIST) {
      errno = made_error;
      return -1;
    }
  }
  not_replaced = true;
  errno = EEXIST;
  return -1;
}

int open_fixed_logged(const char* path, int flags, mode_t mode) noexcept {
  bool not_replaced = false;
  const int fd = open_fixed_file(path, flags, mode, not_replaced);
  if (fd < 0 && not_replaced) {
    const int error = errno;
    syslog(LOG_ERR, "ERROR: %s is not this system's file and could not be replaced.\n", path);
    errno = error;
  }
  return fd;
}

}  // namespace ownedfile

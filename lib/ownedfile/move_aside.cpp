// Clearing a fixed name of an object that is not ours.  The object is
// renamed, never over anything, to a hidden name beside it that this code
// picks at random, and removed there unless it is a directory that holds
// entries: that one stays aside as it is.  No link is followed and nothing
// inside a directory is looked at, so whatever was planted there (links,
// FIFOs, other users' files) is never opened, changed or removed.
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ownedfile/owned_file.h"

namespace ownedfile {
namespace {

// A name another user put at the aside name first only makes us pick again.
constexpr int kAsideTries = 16;

bool same_object(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Random bytes that never wait for the kernel's pool (the chain runs early
// in boot); the name needs no secrecy, only to be hard to guess.
int random_bytes(uint8_t* out, size_t len) {
  ssize_t got = getrandom(out, len, GRND_INSECURE);
  if (got < 0 && errno == EINVAL) got = getrandom(out, len, GRND_NONBLOCK);
  if (got == static_cast<ssize_t>(len)) return 0;
  return got < 0 ? errno : EIO;
}

// ".NAME.<16 hexadecimal digits>" in PATH's folder, into ASIDE.
int aside_name(const char* path, char (&aside)[PATH_MAX]) {
  uint8_t random[8];
  if (int err = random_bytes(random, sizeof random)) return err;
  const char* slash = std::strrchr(path, '/');
  const int folder = slash ? static_cast<int>(slash - path + 1) : 0;
  const int n = std::snprintf(aside, sizeof aside, "%.*s.%s.%02x%02x%02x%02x%02x%02x%02x%02x", folder,
                              path, path + folder, random[0], random[1], random[2], random[3],
                              random[4], random[5], random[6], random[7]);
  return n > 0 && static_cast<size_t>(n) < sizeof aside ? 0 : ENAMETOOLONG;
}

}  // namespace

int move_aside(const char* path, const struct stat& seen,
               const std::function<void()>& in_place) noexcept {
  struct stat now;
  if (lstat(path, &now) != 0) return errno == ENOENT ? 0 : errno;
  if (!same_object(now, seen)) return 0;
  char aside[PATH_MAX];
  int err = EEXIST;
  for (int tries = 0; err == EEXIST && tries < kAsideTries; ++tries) {
    if (int name_err = aside_name(path, aside)) return name_err;
    err = renameat2(AT_FDCWD, path, AT_FDCWD, aside, RENAME_NOREPLACE) == 0 ? 0 : errno;
  }
  if (err) return err == ENOENT ? 0 : err;
  struct stat moved;
  // Its owner may take it away from there (in a sticky folder too).
  const bool gone = lstat(aside, &moved) != 0;
  if (!gone && !same_object(moved, seen)) {
    // The name held another object by the time of the move (a run of ours
    // may have made its file there): it goes back, unless the name is taken
    // again, and the caller looks at the name again.
    renameat2(AT_FDCWD, aside, AT_FDCWD, path, RENAME_NOREPLACE);
    return 0;
  }
  // The caller's file takes the name while it is free; what was moved is
  // dealt with after.
  if (in_place) in_place();
  if (gone || lstat(aside, &moved) != 0 || !same_object(moved, seen)) return 0;
  if (S_ISDIR(moved.st_mode))
    rmdir(aside);  // fails, and leaves it aside, while it holds entries
  else
    unlink(aside);
  return 0;
}

}  // namespace ownedfile

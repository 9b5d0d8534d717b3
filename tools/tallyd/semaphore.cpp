// The daemon's named semaphore.  It is made whole under no name (an unnamed
// file in the semaphores' directory, sized and initialised at 0) and then
// linked to its name, which fails when the name exists: a client never sees
// it half made, and no object found at the name is followed or used.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ownedfile/owned_file.h"
#include "tallyd.h"

namespace tallyd {
namespace {

// The daemon's own view of the backing file, kept for the posted mark.
uint8_t* view = nullptr;

std::string directory_of(const char* path) {
  std::string p(path);
  return p.substr(0, p.rfind('/'));
}

// An unnamed file holding a semaphore at 0 (FD), mapped into VIEW.
int make_unnamed(int& fd) {
  fd = open(directory_of(TALLY_MSG_SEM_FILE).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  if (ftruncate(fd, TALLY_MSG_SEM_FILE_SIZE) != 0) return errno;
  void* p = mmap(nullptr, TALLY_MSG_SEM_FILE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return errno;
  view = static_cast<uint8_t*>(p);
  return sem_init(reinterpret_cast<sem_t*>(view), 1, 0) == 0 ? 0 : errno;
}

// Gives FD its name; EEXIST when anything is there, link or not.
int link_into_place(int fd) {
  if (linkat(fd, "", AT_FDCWD, TALLY_MSG_SEM_FILE, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT) return errno;
  // Without the capability AT_EMPTY_PATH needs, the same through /proc.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, self, AT_FDCWD, TALLY_MSG_SEM_FILE, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// What a daemon of this user may have left: a regular file of its own with
// no second name.  Anything else at the name was put there by someone else.
bool ours(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}

// Gives FD the name in place of the object there unless that is ours, by
// the rule for fixed names (moved aside, FD linked at once; a directory with
// entries stays aside as it is): 0 once FD has the name, EEXIST for our own
// semaphore or a name taken again, or the errno of the move or the link.
int replace_foreign(int fd) {
  struct stat st;
  if (lstat(TALLY_MSG_SEM_FILE, &st) != 0) return errno == ENOENT ? link_into_place(fd) : errno;
  if (ours(st)) return EEXIST;
  syslog(LOG_WARNING, "WARNING: Messaging semaphore %s is not ours, removing it.\n", TALLY_MSG_SEM_FILE);
  int linked = -1;
  if (int err = ownedfile::move_aside(TALLY_MSG_SEM_FILE, st, [&] { linked = link_into_place(fd); }))
    return err;
  return linked >= 0 ? linked : link_into_place(fd);
}

int create(sem_t*& sem) {
  int fd = -1;
  int err = make_unnamed(fd);
  if (!err) err = link_into_place(fd);
  // Should the name be taken again after the move, the start fails.
  if (err == EEXIST) err = replace_foreign(fd);
  if (fd >= 0) close(fd);
  if (err) return err;
  sem = sem_open(TALLY_MSG_SEM_NAME, 0);
  if (sem != SEM_FAILED) return 0;
  err = errno;
  unlink(TALLY_MSG_SEM_FILE);
  return err;
}

}  // namespace

sem_t* create_semaphore() {
  sem_t* sem = SEM_FAILED;
  if (int err = create(sem)) {
    if (view) munmap(view, TALLY_MSG_SEM_FILE_SIZE);
    view = nullptr;
    errno = err;
    return SEM_FAILED;
  }
  return sem;
}

void post_semaphore(sem_t* sem) {
  sem_post(sem);
  std::atomic_ref<uint8_t>(view[TALLY_MSG_SEM_POSTED_OFFSET]).store(1);
}

}  // namespace tallyd

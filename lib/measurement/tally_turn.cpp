#include "measurement/tally_turn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "measurement/lock_until.h"
#include "measurement/tally_msg.h"
#include "ownedfile/owned_file.h"

namespace records {

namespace {

// While the daemon has not posted yet, the posted mark is looked at again
// this often.
constexpr int64_t kSliceNs = 100 * 1000 * 1000;

bool daemon_has_posted(int fd) {
  uint8_t mark = 0;
  return pread(fd, &mark, 1, TALLY_MSG_SEM_POSTED_OFFSET) == 1 && mark != 0;
}

}  // namespace

TallyTurn::~TallyTurn() {
  if (locked_) flock(turn_fd_, LOCK_UN);
  if (sem_ != nullptr) munmap(sem_, sizeof(sem_t));
  if (sem_fd_ >= 0) close(sem_fd_);
  if (turn_fd_ >= 0) close(turn_fd_);
}

int TallyTurn::open() noexcept {
  // The semaphore is the file checked here, mapped as sem_open maps it: the
  // name is never opened a second time, so nothing put there meanwhile is
  // used.
  sem_fd_ = ::open(TALLY_MSG_SEM_FILE, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (sem_fd_ < 0) return errno;
  struct stat st;
  if (fstat(sem_fd_, &st) != 0) return errno;
  if (!ownedfile::owned_file_status(st, true)) return EPERM;
  if (st.st_size < static_cast<off_t>(sizeof(sem_t))) return EINVAL;
  void* map = mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, sem_fd_, 0);
  if (map == MAP_FAILED) return errno;
  sem_ = static_cast<sem_t*>(map);
  turn_fd_ = ownedfile::open_fixed_logged(TALLY_MSG_TURN_FILE, O_RDWR | O_CREAT, 0600);
  return turn_fd_ < 0 ? errno : 0;
}

int TallyTurn::wait() noexcept {
  const int64_t deadline = monotonic_ns() + kWaitSeconds * kNsPerSec;
  if (int err = lock_until(turn_fd_, deadline)) return err;
  locked_ = true;
  if (int err = take_token(deadline)) {
    flock(turn_fd_, LOCK_UN);
    locked_ = false;
    return err;
  }
  return 0;
}

int TallyTurn::take_token(int64_t deadline) noexcept {
  for (;;) {
    if (sem_trywait(sem_) == 0) return 0;
    if (errno != EAGAIN && errno != EINTR) return errno;
    if (daemon_has_posted(sem_fd_)) {
      syslog(LOG_WARNING, "WARNING: tallyd semaphore not returned by a client, taking it over.\n");
      return 0;
    }
    // The daemon is still starting: its post hands the token over.
    int64_t now = monotonic_ns();
    if (now >= deadline) return ETIMEDOUT;
    struct timespec until = to_timespec(now + kSliceNs < deadline ? now + kSliceNs : deadline);
    if (sem_clockwait(sem_, CLOCK_MONOTONIC, &until) == 0) return 0;
    if (errno != ETIMEDOUT && errno != EINTR) return errno;
  }
}

void TallyTurn::post() noexcept {
  sem_post(sem_);
  if (locked_) flock(turn_fd_, LOCK_UN);
  locked_ = false;
}

}  // namespace records

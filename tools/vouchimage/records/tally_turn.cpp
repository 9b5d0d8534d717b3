/*
 * Gives one process at a time its turn with tallyd's semaphore. open() checks the semaphore's file
 * and opens the semaphore; wait() then takes an flock on that file before the token, under one
 * deadline, and post() gives back the token, then the lock. The destructor drops a lock still held
 * and closes both handles.
 */
#include "tally_turn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "lock_until.h"
#include "tally_msg.h"
#include "trusted_file.h"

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
  if (locked_) flock(fd_, LOCK_UN);
  if (sem_ != SEM_FAILED) sem_close(sem_);
  if (fd_ >= 0) close(fd_);
}

int TallyTurn::open() noexcept {
  fd_ = ::open(TALLY_MSG_SEM_FILE, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) return errno;
  if (int err = check_trusted_file(fd_, true)) return err;
  sem_ = sem_open(TALLY_MSG_SEM_NAME, 0);
  return sem_ == SEM_FAILED ? errno : 0;
}

int TallyTurn::wait() noexcept {
  const int64_t deadline = monotonic_ns() + kWaitSeconds * kNsPerSec;
  if (int err = lock_until(fd_, deadline)) return err;
  locked_ = true;
  if (int err = take_token(deadline)) {
    flock(fd_, LOCK_UN);
    locked_ = false;
    return err;
  }
  return 0;
}

int TallyTurn::take_token(int64_t deadline) noexcept {
  for (;;) {
    if (sem_trywait(sem_) == 0) return 0;
    if (errno != EAGAIN && errno != EINTR) return errno;
    // With the lock held and the daemon's post already made, an empty semaphore is taken to mean
    // that an earlier holder never posted; this turn goes on without a token, and post() restores
    // it.
    if (daemon_has_posted(fd_)) {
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
  // Posting before unlocking lets the next lock holder find the token instead of an empty
  // semaphore.
  sem_post(sem_);
  if (locked_) flock(fd_, LOCK_UN);
  locked_ = false;
}

}  // namespace records

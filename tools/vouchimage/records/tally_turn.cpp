#include "tally_turn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "tally_msg.h"
#include "trusted_file.h"

namespace records {

namespace {

constexpr int64_t kNsPerSec = 1000000000;
constexpr int64_t kSliceNs = 100 * 1000 * 1000;
constexpr int64_t kLockPollNs = 1000 * 1000;

int64_t monotonic_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * kNsPerSec + ts.tv_nsec;
}

struct timespec to_timespec(int64_t ns) {
  return {static_cast<time_t>(ns / kNsPerSec), static_cast<long>(ns % kNsPerSec)};
}

// 0 when the lock was taken, EWOULDBLOCK while another holds it, or errno.
int try_lock(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  return errno == EINTR ? EWOULDBLOCK : errno;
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
  // glibc creates the file under a temporary name and links it into place,
  // so a second name may exist for a moment.
  if (int err = check_trusted_file(fd_, false)) return err;
  sem_ = sem_open(TALLY_MSG_SEM_NAME, 0);
  return sem_ == SEM_FAILED ? errno : 0;
}

int TallyTurn::wait() noexcept {
  const int64_t deadline = monotonic_ns() + kWaitSeconds * kNsPerSec;
  bool have_token = false;
  for (;;) {
    int64_t now = monotonic_ns();
    if (now >= deadline) return ETIMEDOUT;
    if (have_token) {
      // The previous holder unlocks right after its post.
      int err = try_lock(fd_);
      if (err == 0) break;
      if (err != EWOULDBLOCK) {
        sem_post(sem_);
        return err;
      }
      struct timespec pause = to_timespec(kLockPollNs);
      nanosleep(&pause, nullptr);
      continue;
    }
    struct timespec until = to_timespec(now + kSliceNs < deadline ? now + kSliceNs : deadline);
    if (sem_clockwait(sem_, CLOCK_MONOTONIC, &until) == 0) {
      have_token = true;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != ETIMEDOUT) return errno;
    // No token for a while.  With the lock free no client is inside an
    // exchange, so the token went with a client that died holding it.
    int err = try_lock(fd_);
    if (err == 0) {
      syslog(LOG_WARNING, "WARNING: tallyd semaphore not returned by a client, taking it over.\n");
      break;
    }
    if (err != EWOULDBLOCK) return err;
  }
  locked_ = true;
  return 0;
}

void TallyTurn::post() noexcept {
  sem_post(sem_);
  if (locked_) flock(fd_, LOCK_UN);
  locked_ = false;
}

}  // namespace records

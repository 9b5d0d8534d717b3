// A client's turn at tallyd: the daemon's named semaphore, plus an exclusive
// flock on the semaphore's backing file that the kernel drops when its holder
// dies.  The semaphore alone is not robust: a client killed between its wait
// and its post would take the token with it and every later client would
// wait for ever.  A waiter that finds the token gone but the lock free knows
// that no client is inside an exchange, and takes the turn over.
#pragma once

#include <semaphore.h>

namespace records {

class TallyTurn {
 public:
  // The longest a client waits for its turn, lock included.
  static constexpr int kWaitSeconds = 30;

  TallyTurn() = default;
  TallyTurn(const TallyTurn&) = delete;
  TallyTurn& operator=(const TallyTurn&) = delete;
  ~TallyTurn();

  // Opens the semaphore after checking its backing file (no symlink, a
  // regular file of root or of this user that group and others cannot
  // write).  0 or the errno that refused it.
  int open() noexcept;
  // Waits for the turn, retrying after interruptions: 0 once it is ours, or
  // the errno (ETIMEDOUT after kWaitSeconds).
  int wait() noexcept;
  // Ends the turn: post, then unlock.  The handle stays open.
  void post() noexcept;

 private:
  int fd_ = -1;
  sem_t* sem_ = SEM_FAILED;
  bool locked_ = false;
};

}  // namespace records

// A client's turn at tallyd.  The turn is an exclusive flock on the turn
// file (mode 0600, so no other user can open it and hold the turn), waited
// for in the kernel, which hands it on the moment its holder lets go or
// dies; inside the turn the client takes the daemon's token from the
// semaphore and posts it back when its exchange is over.  Only the holder
// of the turn ever takes the token, so a holder that finds none although
// the daemon has posted knows that it went with a client that died inside
// its turn, and goes on in its place: the token never multiplies and a live
// client is never passed over.
#pragma once

#include <semaphore.h>

#include <cstdint>

namespace records {

class TallyTurn {
 public:
  // The longest a client waits for its turn, token included.
  static constexpr int kWaitSeconds = 30;

  TallyTurn() = default;
  TallyTurn(const TallyTurn&) = delete;
  TallyTurn& operator=(const TallyTurn&) = delete;
  ~TallyTurn();

  // Opens the semaphore after checking its backing file (no symlink, a
  // regular file of root or of this user with one link that group and
  // others cannot write) and maps that file; then opens the turn file, where
  // an object that is not ours gives way to a new file.  0 or the errno
  // that refused it.
  int open() noexcept;
  // Waits for the turn and the token: 0 once both are ours, or the errno
  // (ETIMEDOUT after kWaitSeconds).
  int wait() noexcept;
  // Ends the turn: post, then unlock.  The handle stays open.
  void post() noexcept;

 private:
  int take_token(int64_t deadline_ns) noexcept;

  int sem_fd_ = -1;
  int turn_fd_ = -1;
  sem_t* sem_ = nullptr;
  bool locked_ = false;
};

}  // namespace records

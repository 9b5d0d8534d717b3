// tallyd's parts: the queue of measurements, the preload from the ZKV data
// file, the socket transfers and the serving of one client.
#pragma once

#include <semaphore.h>
#include <signal.h>

#include <cstddef>

#include "measurement/tally_msg.h"

namespace tallyd {

// First-in, first-out list of messages; entries and messages come from the
// tracked allocator and are owned by the queue.
class MessageQueue {
 public:
  MessageQueue() = default;
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Puts MSG at the tail; false (MSG still the caller's) when the entry
  // cannot be allocated.
  bool push(struct tally_msg* msg);
  // Takes the head off and frees it.
  void pop_and_free();
  void clear();
  // Calls SEND with each message, head first, until it returns non-zero;
  // that value, or 0.  The queue stays as it is.
  template <class Send>
  int send_each(Send&& send) const {
    for (const Entry* e = head_; e; e = e->next)
      if (int r = send(static_cast<const struct tally_msg*>(e->msg))) return r;
    return 0;
  }
  bool empty() const { return head_ == nullptr; }
  size_t size() const { return size_; }

 private:
  struct Entry {
    Entry* next;
    struct tally_msg* msg;
  };
  Entry* head_ = nullptr;
  Entry* tail_ = nullptr;
  size_t size_ = 0;
};

// A 68-byte message from the tracked allocator, zeroed; nullptr when out of
// memory.
struct tally_msg* new_message();
void free_message(struct tally_msg* msg);

// Creates the semaphore at 0, exclusively; an object at its name that is
// not this user's regular file with one link is removed first (with a
// warning).  The handle, or SEM_FAILED with errno (EEXIST while a semaphore
// of ours is there).
sem_t* create_semaphore();
// Posts SEM, then marks it as posted by the daemon.
void post_semaphore(sem_t* sem);

// Loads the records of the ZKV data file into QUEUE (start-up step).
void preload(MessageQueue& queue);

// Writes all of BUF to the socket, continuing after partial writes and
// retrying after interruptions; 0 or the error number.  A peer that has gone
// is an error (EPIPE), never a signal.
int send_all(int fd, const void* buf, size_t len);

enum class Received { kMessage, kFailed };
// Reads one whole message from a client, waiting up to 2 s before each read.
Received receive_message(int fd, struct tally_msg* msg);

// What the serving of one client leaves to do.
enum class Served { kContinue, kFinished, kOutOfMemory };

struct State {
  MessageQueue queue;
  volatile sig_atomic_t sighup_rcvd = 0;
  bool running = true;
};

// Serves one accepted client to completion and closes it.
Served serve_client(State& state, int client);

}  // namespace tallyd

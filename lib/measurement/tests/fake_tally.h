// A tallyd stand-in for the tests of its clients: it listens at the daemon's
// abstract address and serves one connection in a thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <thread>

#include "measurement/tally_msg.h"

namespace testtally {

// A socket listening at the daemon's address, or -1.
int listening_socket();

class FakeTally {
 public:
  enum Mode {
    kAck,             // read the message, reply with an ack
    kCloseAfterRead,  // read the message, close without a reply
    kSilent,          // read the message, say nothing until the client leaves
    kCloseAtOnce,     // close before reading anything
  };
  explicit FakeTally(Mode mode);
  ~FakeTally();
  FakeTally(const FakeTally&) = delete;
  FakeTally& operator=(const FakeTally&) = delete;

  // What the client sent, and when the reply went out (valid once the
  // object is destroyed or the client has finished).
  tally_msg received{};
  size_t received_bytes = 0;
  std::chrono::steady_clock::time_point replied_at;

 private:
  void serve(Mode mode);
  int listen_fd_ = -1;
  std::thread thread_;
};

}  // namespace testtally

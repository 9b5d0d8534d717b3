/*
 * Plays the daemon's end of one exchange with a client. The constructor binds and listens before
 * it starts the thread, so a client can connect as soon as it returns. The thread fills the result
 * fields without a lock, and the destructor's join ends its writes.
 */
#include "fake_tally.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testtally {

int listening_socket() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr;
  tally_msg_address(&addr);
  if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&addr), TALLY_MSG_ADDR_LEN) != 0 ||
      listen(fd, 30) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

FakeTally::FakeTally(Mode mode) {
  listen_fd_ = listening_socket();
  EXPECT_GE(listen_fd_, 0) << strerror(errno);
  thread_ = std::thread([this, mode] { serve(mode); });
}

FakeTally::~FakeTally() {
  shutdown(listen_fd_, SHUT_RDWR);  // ends an accept still waiting
  // Joined before the close, so the thread cannot call accept on a closed or reused descriptor
  // number.
  thread_.join();
  close(listen_fd_);
}

void FakeTally::serve(Mode mode) {
  int fd = accept(listen_fd_, nullptr, nullptr);
  if (fd < 0) return;
  if (mode != kCloseAtOnce) {
    auto* p = reinterpret_cast<char*>(&received);
    ssize_t n;
    // A stream may deliver the message in pieces; end of file or an error leaves received_bytes
    // short of the full size.
    while (received_bytes < sizeof received &&
           (n = read(fd, p + received_bytes, sizeof received - received_bytes)) > 0)
      received_bytes += static_cast<size_t>(n);
  }
  if (mode == kAck) {
    tally_msg ack{};
    ack.command = TALLY_MSG_ACK;
    replied_at = std::chrono::steady_clock::now();
    EXPECT_EQ(send(fd, &ack, sizeof ack, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof ack));
  }
  if (mode == kSilent) {
    char c;
    while (read(fd, &c, 1) > 0) {
    }  // until the client gives up and shuts down
  }
  close(fd);
}

}  // namespace testtally

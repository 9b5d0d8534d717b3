// Transfers on a client connection.
#include <sys/select.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tallyd.h"

namespace tallyd {
namespace {

// Moves data over a stream socket, where one call may transfer only part of it, so both directions
// loop until the byte count is complete. receive_message goes through wait_readable before each
// read; send_all has no wait of its own and blocks for as long as the socket lets it.
constexpr int kReadWaitSeconds = 2;

// Waits up to 2 s for FD to become readable: >0 readable, 0 time-out, -1
// failure (errno).  An interruption waits again.
int wait_readable(int fd) {
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    // select may change both the set and the time left, so both are built anew on each pass.
    struct timeval tv {kReadWaitSeconds, 0};
    int r = select(fd + 1, &set, nullptr, nullptr, &tv);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

}  // namespace

int send_all(int fd, const void* buf, size_t len) {
  auto* p = static_cast<const uint8_t*>(buf);
  while (len > 0) {
    ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // A send time-out set on the socket ends up here as EAGAIN.
      return n < 0 ? errno : EIO;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

Received receive_message(int fd, struct tally_msg* msg) {
  auto* p = reinterpret_cast<uint8_t*>(msg);
  size_t got = 0;
  // Each piece gets a fresh wait: 30 bytes and then 38 may take nearly 4 s.
  while (got < sizeof(*msg)) {
    int r = wait_readable(fd);
    if (r < 0) {
      syslog(LOG_ERR, "Select error waiting for pcr extend acknowledge - %s\n", strerror(errno));
      return Received::kFailed;
    }
    if (r == 0) {
      syslog(LOG_ERR, "Timeout while waiting for messages on client fd.\n");
      return Received::kFailed;
    }
    ssize_t n = read(fd, p + got, sizeof(*msg) - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      syslog(LOG_ERR, "Socket read error - %s\n", strerror(errno));
      return Received::kFailed;
    }
    if (n == 0) {
      syslog(LOG_INFO, "Socket EOF on fd=%d.\n", fd);
      return Received::kFailed;
    }
    got += static_cast<size_t>(n);
  }
  return Received::kMessage;
}

}  // namespace tallyd

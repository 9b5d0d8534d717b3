// The hand-off of one measurement to tallyd: one extend message out, the
// daemon's reply in, then the database row, all inside the client's turn.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "measurement/measurement_records.h"
#include "measurement/tally_msg.h"
#include "measurement/tally_turn.h"
#include "ownedfile/file_descriptor.h"

namespace {

constexpr int kReplyWaitMs = 2000;

// Writes the whole message; a closed peer gives EPIPE, never SIGPIPE.
bool send_all(int fd, const tally_msg& msg) {
  auto* p = reinterpret_cast<const char*>(&msg);
  size_t left = sizeof msg;
  while (left > 0) {
    ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      syslog(LOG_ERR, "Socket write error - %s\n", strerror(n < 0 ? errno : EIO));
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Reads up to one message, waiting at most 2 s before each read.  True when
// at least one byte came and no failure ended the reading.
bool read_reply(int fd, tally_msg& msg) {
  auto* p = reinterpret_cast<char*>(&msg);
  size_t got = 0;
  while (got < sizeof msg) {
    struct pollfd pfd = {fd, POLLIN, 0};
    int ready = poll(&pfd, 1, kReplyWaitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      syslog(LOG_ERR, "Select error reading messaging socket - %s\n", strerror(errno));
      return false;
    }
    if (ready == 0) {
      syslog(LOG_ERR, "Select timeout error reading messaging socket.\n");
      break;
    }
    ssize_t n = read(fd, p + got, sizeof msg - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      syslog(LOG_ERR, "Socket read error - %s\n", strerror(errno));
      return false;
    }
    if (n == 0) {
      syslog(LOG_INFO, "Socket EOF on fd=%d.\n", fd);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return got > 0;
}

// True when the listening end belongs to root or to this user: the abstract
// name has no file permissions, so anyone could have bound it first.
bool server_trusted(int fd) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == 0 || cred.uid == geteuid();
}

void unavailable(const char* format, int err) { syslog(LOG_WARNING, format, strerror(err)); }

}  // namespace

extern "C" int send_extend_message(const char* name, const uint8_t* digest) noexcept {
  records::TallyTurn turn;
  if (int err = turn.open()) {
    unavailable("WARNING: Can not open tallyd semaphore - %s. tallyd unavailable\n", err);
    return 1;
  }
  if (int err = turn.wait()) {
    syslog(LOG_ERR, "ERROR: sem_wait failed with error code %d \n", err);
    return 1;
  }
  syslog(LOG_DEBUG, "%s: sem_wait successful\n", name);

  // Closed on every path.
  ownedfile::FileDescriptor sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock) {
    syslog(LOG_ERR, "ERROR: Can not open socket - %s.\n", strerror(errno));
    turn.post();
    return 1;
  }
  struct sockaddr_un addr;
  tally_msg_address(&addr);
  int err = connect(sock.get(), reinterpret_cast<struct sockaddr*>(&addr), TALLY_MSG_ADDR_LEN) == 0
                ? (server_trusted(sock.get()) ? 0 : EPERM)
                : errno;
  if (err) {
    unavailable("WARNING: Can not open tallyd connection - %s. tallyd unavailable\n", err);
    turn.post();
    return 2;
  }

  tally_msg msg{};
  msg.command = TALLY_MSG_EXTEND;
  std::memcpy(msg.digest, digest, sizeof msg.digest);
  if (!send_all(sock.get(), msg)) {
    syslog(LOG_ERR, "Write error sending extend msg to tallyd.\n");
    turn.post();
    return 1;
  }
  if (read_reply(sock.get(), msg))
    syslog(LOG_INFO, "%s: PCR extend executed by tallyd.\n", name);
  else
    syslog(LOG_ERR, "Error reading ack from tallyrd.\n");
  if (shutdown(sock.get(), SHUT_RDWR) != 0)
    syslog(LOG_ERR, "Socket shutdown error - %s.\n", strerror(errno));
  sock.reset();

  record_measurement_row(name, digest);
  syslog(LOG_DEBUG, "%s: sem_post\n\n", name);
  turn.post();
  return 0;
}

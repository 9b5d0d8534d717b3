// One client connection: its message and the daemon's answer, as the state
// (collecting or draining) says.
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tallyd.h"

namespace tallyd {
namespace {

constexpr struct tally_msg kAck = {TALLY_MSG_ACK, {}};
// A get client that stops reading would otherwise hold the daemon for ever.
constexpr struct timeval kHandOutSendTimeout = {5, 0};

void log_write_error(int err, const char* what) {
  syslog(LOG_ERR, "Socket write error - %s\n", strerror(err));
  syslog(LOG_ERR, "Write error sending %s msg to tallyd client.\n", what);
}

// Only root and the daemon's own user may hand in or take measurements: the
// abstract name carries no file permissions.
bool peer_allowed(int client) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (cred.uid == 0 || cred.uid == geteuid()) return true;
  syslog(LOG_ERR, "Refused client with uid %u.\n", static_cast<unsigned>(cred.uid));
  return false;
}

// Collecting: queues MSG and acks it.  True when the queue took MSG.
bool take_extend(State& state, int client, struct tally_msg* msg) {
  if (!state.queue.push(msg)) {
    // No ack: the client must not count a dropped measurement as recorded.
    syslog(LOG_ERR, "Out of memory. Add msg dropped.\n");
    return false;
  }
  if (int err = send_all(client, &kAck, sizeof(kAck))) log_write_error(err, "ack");
  return true;
}

// Draining: hands out the queue, then the eof (MSG with command 3).  The
// queue is emptied only once all of it, eof included, was written: a failed
// write, also one that made no progress for 5 s, drops the client and keeps
// the whole queue for the next get (what sat in the dropped client's socket
// buffer is lost with it).
void hand_out(State& state, int client, struct tally_msg* msg) {
  setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &kHandOutSendTimeout, sizeof(kHandOutSendTimeout));
  if (int err = state.queue.send_each(
          [client](const struct tally_msg* m) { return send_all(client, m, sizeof(*m)); })) {
    log_write_error(err, "get");
    return;
  }
  msg->command = TALLY_MSG_EOF;
  if (int err = send_all(client, msg, sizeof(*msg))) {
    log_write_error(err, "eof");
    return;
  }
  state.queue.clear();
  state.running = false;
  syslog(LOG_INFO, "Finished sending package qiv\n");
}

}  // namespace

Served serve_client(State& state, int client) {
  if (!peer_allowed(client)) {
    close(client);
    return Served::kContinue;
  }
  struct tally_msg* msg = new_message();
  if (!msg) {
    syslog(LOG_ERR, "Out of memory.\n");
    close(client);
    return Served::kOutOfMemory;
  }
  if (receive_message(client, msg) != Received::kMessage) {
    close(client);
    free_message(msg);
    return Served::kContinue;
  }
  bool queued = false;
  bool draining = state.sighup_rcvd != 0;
  switch (msg->command) {
    case TALLY_MSG_EXTEND:
      if (!draining) queued = take_extend(state, client, msg);
      break;
    case TALLY_MSG_GET:
      if (draining) hand_out(state, client, msg);
      break;
    default:
      syslog(LOG_ERR, "Invalid command received - %u\n", msg->command);
      break;
  }
  if (!queued) free_message(msg);
  close(client);
  syslog(LOG_INFO, "Closing connection.\n");
  return state.running ? Served::kContinue : Served::kFinished;
}

}  // namespace tallyd

// tallyd's side of the measurement exchange: client connections (any bytes,
// a client that hangs up before the answer), SIGHUP and the reload of the ZKV
// data file, served as the daemon serves them (serve_client over a socket
// pair, preload from "/tmp/package_qiv_sums"; the log lines are caught in the
// process).  A model of the queue and of the state machine gives every reply
// byte for byte; at the end a get after SIGHUP must hand out exactly the
// queue the model holds.  The target runs in a mount namespace of its own
// with /tmp and /etc covered.
//
// Input: operations, each a byte whose low two bits choose it:
//   0  a connection: a length byte, then that many bytes sent
//   1  SIGHUP
//   2  a reload: a 2-byte length (little-endian), then the data file's bytes;
//      bit 2 leaves out /etc/os-release, bit 3 the data file itself
//   3  a connection with a whole message: a command byte (0 to 4), then the
//      64 digest bytes (short at the input's end)
// Bit 7 of a connection's operation byte makes the client hang up as soon
// as it has sent its bytes.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "check.h"
#include "log_capture.h"
#include "measurement/measurement_records.h"
#include "private_mounts.h"
#include "quillet.h"
#include "read_all.h"
#include "tallyd.h"

namespace {

using Message = std::string;  // 68 bytes

constexpr size_t kMessageSize = sizeof(tally_msg);
constexpr char kOsRelease[] = "/etc/os-release";

Message message_of(uint32_t command, const std::string& digest) {
  Message m(reinterpret_cast<const char*>(&command), 4);
  m += digest;
  m.resize(kMessageSize, '\0');
  return m;
}

uint32_t command_of(const Message& m) {
  uint32_t command;
  std::memcpy(&command, m.data(), 4);
  return command;
}

// The daemon as the model sees it.
struct Model {
  std::deque<Message> queue;
  bool draining = false;
  bool finished = false;

  // The bytes the client receives for what it SENT; HUNG_UP: it has gone.
  std::string serve(const std::string& sent, bool hung_up) {
    if (sent.size() < kMessageSize) return "";
    const Message m = sent.substr(0, kMessageSize);
    const uint32_t command = command_of(m);
    if (command == TALLY_MSG_EXTEND && !draining) {
      queue.push_back(m);
      return hung_up ? "" : message_of(TALLY_MSG_ACK, "");
    }
    if (command == TALLY_MSG_GET && draining && !hung_up) {
      std::string replies;
      for (const Message& q : queue) replies += q;
      queue.clear();
      finished = true;
      return replies + message_of(TALLY_MSG_EOF, m.substr(4));
    }
    return "";
  }

  void preload(const std::string& file) {
    for (size_t at = 0; at + ZKV_RECORD_SIZE <= file.size(); at += ZKV_RECORD_SIZE)
      queue.push_back(
          message_of(TALLY_MSG_EXTEND, file.substr(at + ZKV_NAME_FIELD, TALLY_DIGEST_LEN)));
  }
};

// One connection: SENT from the client, then the daemon serves it.  The
// replies must be the model's, and an unknown command is logged.
void connection(tallyd::State& state, Model& model, const std::string& sent, bool hang_up) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  const int client = pair[0], daemon = pair[1];
  if (!sent.empty() && write(client, sent.data(), sent.size()) != ssize_t(sent.size()))
    std::abort();
  if (hang_up)
    close(client);
  else
    shutdown(client, SHUT_WR);  // the daemon sees the end, never waits for more
  logcap::take();
  const tallyd::Served served = tallyd::serve_client(state, daemon);
  const std::string expected = model.serve(sent, hang_up);
  if (!hang_up) {
    const std::string replies = fuzzsupport::read_all(client);
    close(client);
    FUZZ_CHECK(replies == expected, "%zu reply bytes, model %zu", replies.size(), expected.size());
  }
  FUZZ_CHECK(served == (model.finished ? tallyd::Served::kFinished : tallyd::Served::kContinue),
             "served %d", static_cast<int>(served));
  FUZZ_CHECK(state.queue.size() == model.queue.size(), "queue %zu, model %zu", state.queue.size(),
             model.queue.size());
  if (sent.size() >= kMessageSize) {
    const uint32_t command = command_of(sent.substr(0, kMessageSize));
    const bool invalid = command != TALLY_MSG_EXTEND && command != TALLY_MSG_GET;
    const bool logged = !logcap::matching(logcap::take(), "Invalid command received - " +
                                                              std::to_string(command) + "\n")
                             .empty();
    FUZZ_CHECK(invalid == logged, "command %u logged wrongly", command);
  }
}

void write_file(const char* path, const std::string& content, mode_t mode) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0 || write(fd, content.data(), content.size()) != ssize_t(content.size())) std::abort();
  close(fd);
}

void reload(tallyd::State& state, Model& model, const std::string& file, uint8_t op) {
  const bool os_release = !(op & 0x04), data_file = !(op & 0x08);
  unlink(kOsRelease);
  unlink(ZKV_DATA_FILE);
  if (os_release) write_file(kOsRelease, "ID=debian\n", 0644);
  if (data_file) write_file(ZKV_DATA_FILE, file, 0600);
  tallyd::preload(state.queue);
  if (os_release && data_file) model.preload(file);
  FUZZ_CHECK(state.queue.size() == model.queue.size(), "queue %zu after a reload, model %zu",
             state.queue.size(), model.queue.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The reload reads fixed paths in /tmp and /etc.
  if (!fuzzsupport::cover_with_tmpfs(*argc, *argv, {"/tmp", "/etc"})) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t tracked_before = quillet_outstanding_total();
  {
    tallyd::State state;
    Model model;
    size_t at = 0;
    auto take = [&](size_t n) {
      n = std::min(n, size - at);
      std::string bytes(reinterpret_cast<const char*>(data + at), n);
      at += n;
      return bytes;
    };
    while (at < size && !model.finished) {
      const uint8_t op = data[at++];
      switch (op & 3) {
        case 0: {
          const std::string length = take(1);
          connection(state, model, take(length.empty() ? 0 : uint8_t(length[0])), op & 0x80);
          break;
        }
        case 1:
          state.sighup_rcvd = 1;
          model.draining = true;
          break;
        case 2: {
          const std::string length = take(2);
          const size_t n = length.size() == 2 ? uint8_t(length[0]) | uint8_t(length[1]) << 8 : 0;
          reload(state, model, take(n), op);
          break;
        }
        case 3: {
          const std::string command = take(1);
          const uint32_t c = command.empty() ? 0 : uint8_t(command[0]) % 5;
          connection(state, model, message_of(c, take(TALLY_DIGEST_LEN)), op & 0x80);
          break;
        }
      }
    }
    // What is left is handed out whole, in order.
    if (!model.finished) {
      state.sighup_rcvd = 1;
      model.draining = true;
      connection(state, model, message_of(TALLY_MSG_GET, std::string(TALLY_DIGEST_LEN, 'g')),
                 false);
    }
  }
  FUZZ_CHECK(quillet_outstanding_total() == tracked_before, "tracked blocks left");
  return 0;
}

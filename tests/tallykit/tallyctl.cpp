// tallyctl: a test client (and fake server) for the measurement exchange.
// Always uses the whole 110-byte abstract address.  Each message received is
// printed as one line "COMMAND DIGEST-HEX"; a peer that closes (also before
// taking the whole request) prints "closed", a message cut short "partial N".  Exit status: 0 done, 1 failure,
// 2 usage, 3 the peer closed before any reply.
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/tally_msg.h"

namespace {

// Drives the measurement exchange from the command line, as the client or as the peer that answers
// it. main picks a handler by the first argument, and the handlers parse their options before they
// touch a socket or semaphore, so a usage error exits 2 with nothing sent or created. The client
// handlers go through connect_daemon, send_all and print_replies, which print what the peer did;
// the number of whole replies then decides the exit status. serve and the semaphore commands share
// one named semaphore: serve posts it once it listens, and wait-ready looks for that. Errors end
// the process on the spot through usage or fail, so callers have no error path.
constexpr char kUsage[] =
    "usage: tallyctl extend HEX [--stay S]\n"
    "       tallyctl get [HEX] [--read N]\n"
    "       tallyctl raw HEX [--send N] [--stay S] [--close]\n"
    "       tallyctl hold S [--lock] [--kill]\n"
    "       tallyctl wait-ready [S]\n"
    "       tallyctl sem create [VALUE [MODE]] | post | remove | value\n"
    "       tallyctl serve [--reply ack|close|silent|drop] [--count N] [--sem]\n"
    "  HEX: bytes in hexadecimal (a digest is zero-padded to 64 bytes)\n"
    "  S: seconds (fractions allowed)\n";

[[noreturn]] void usage() {
  std::fputs(kUsage, stderr);
  std::exit(2);
}

// ERR is passed in, so the caller's errno is read before any call here can change it.
[[noreturn]] void fail(const char* what, int err) {
  std::fprintf(stderr, "tallyctl: %s: %s\n", what, std::strerror(err));
  std::exit(1);
}

// Two digits make one byte: "0aff" gives 0x0a, 0xff. An odd length is a usage error, as the last
// digit has no partner; an empty string gives no bytes.
std::vector<uint8_t> parse_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) usage();
  std::vector<uint8_t> out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    // strtoul needs a terminated string, so each pair is copied with its own NUL. At "1g" end
    // stops on the g instead of that NUL.
    char pair[3] = {hex[i], hex[i + 1], 0};
    char* end = nullptr;
    unsigned long v = std::strtoul(pair, &end, 16);
    if (*end != '\0') usage();
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

double parse_seconds(const char* text) {
  char* end = nullptr;
  double s = std::strtod(text, &end);
  if (*end != '\0' || s < 0) usage();
  return s;
}

// 0 is a valid count: --read 0 and --count 0 mean no limit, --send 0 sends nothing.
long parse_count(const char* text) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (*end != '\0' || n < 0) usage();
  return n;
}

// Splits S into whole seconds and nanoseconds: 1.25 becomes 1 s and 250000000 ns. nanosleep stores
// the time still left in ts, so a sleep broken by a signal goes on with the remainder instead of
// starting over.
void sleep_seconds(double s) {
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(s);
  ts.tv_nsec = static_cast<long>((s - static_cast<double>(ts.tv_sec)) * 1e9);
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int connect_daemon() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket", errno);
  struct sockaddr_un addr;
  tally_msg_address(&addr);
  // The length is part of an abstract address: the trailing NULs count as bytes of the name, so a
  // shorter length would look for a different socket.
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), TALLY_MSG_ADDR_LEN) != 0)
    fail("connect", errno);
  return fd;
}

// Loops because a stream may take only part of the bytes: after 30 of 68 it goes on with the other
// 38.
void send_all(int fd, const uint8_t* buf, size_t len) {
  while (len > 0) {
    // MSG_NOSIGNAL turns the SIGPIPE of a closed peer into EPIPE, so the process lives to print
    // "closed" and exit 3.
    ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      // The peer closed before taking the message.
      std::printf("closed\n");
      std::exit(3);
    }
    if (n <= 0) fail("send", n < 0 ? errno : EIO);
    buf += n;
    len -= static_cast<size_t>(n);
  }
}

// Reads one whole message: 68 = a message, 0 = closed, -1 = time-out,
// otherwise the byte count that arrived before the peer closed.
int read_message(int fd, struct tally_msg* msg, int timeout_ms) {
  auto* p = reinterpret_cast<uint8_t*>(msg);
  size_t got = 0;
  while (got < sizeof(*msg)) {
    struct pollfd pfd {fd, POLLIN, 0};
    // The time-out starts anew with each poll: it bounds the silence between two chunks, not the
    // time for the whole message.
    int r = poll(&pfd, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) fail("poll", errno);
    if (r == 0) return -1;
    // Asks only for the bytes this message still lacks, so the start of a following reply stays in
    // the socket for the next call.
    ssize_t n = recv(fd, p + got, sizeof(*msg) - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // A reset counts as a close: after 20 bytes the caller prints "partial 20", after none
    // "closed".
    if (n < 0 && errno == ECONNRESET) return static_cast<int>(got);
    if (n < 0) fail("recv", errno);
    if (n == 0) return static_cast<int>(got);
    got += static_cast<size_t>(n);
  }
  return static_cast<int>(got);
}

void print_message(const struct tally_msg& msg) {
  std::printf("%u ", msg.command);
  for (uint8_t b : msg.digest) std::printf("%02x", b);
  std::printf("\n");
  // Flushed at once, as stdout on a pipe is block-buffered and a test waiting for this line would
  // see it only at exit.
  std::fflush(stdout);
}

// Prints the replies until the peer closes or LIMIT messages (0 = no limit)
// arrived; the number of whole messages.
long print_replies(int fd, long limit) {
  long count = 0;
  struct tally_msg msg;
  // A limit of 1 ends the loop right after the first reply, without waiting for the close; with 0
  // it takes a close, a cut message or 10 s of silence.
  while (limit == 0 || count < limit) {
    int n = read_message(fd, &msg, 10000);
    // The comparison is unsigned, so the -1 of a time-out becomes a huge value that cannot equal
    // the message size; it is sorted out below.
    if (n == sizeof(msg)) {
      print_message(msg);
      ++count;
      continue;
    }
    if (n < 0) std::printf("timeout\n");
    else if (n == 0) std::printf("closed\n");
    else std::printf("partial %d\n", n);
    break;
  }
  std::fflush(stdout);
  return count;
}

// The message starts zeroed, which pads a short digest on the right: "ab" gives the byte ab and 63
// zero bytes. More than 64 bytes is a usage error.
struct tally_msg make_message(uint32_t command, const char* hex) {
  struct tally_msg msg {};
  msg.command = command;
  if (hex) {
    auto bytes = parse_hex(hex);
    if (bytes.size() > sizeof(msg.digest)) usage();
    std::memcpy(msg.digest, bytes.data(), bytes.size());
  }
  return msg;
}

// Serves extend, which must have a HEX, and get, which may go without and alone takes --read. The
// status is 0 once one whole message came, whatever ended the reading.
int cmd_exchange(uint32_t command, int argc, char** argv) {
  const char* hex = nullptr;
  double stay = 0;
  long read_limit = 0;
  for (int i = 0; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--stay" && i + 1 < argc) stay = parse_seconds(argv[++i]);
    else if (a == "--read" && i + 1 < argc && command == TALLY_MSG_GET) read_limit = parse_count(argv[++i]);
    else if (!hex && a.substr(0, 2) != "--") hex = argv[i];
    else usage();
  }
  if (command == TALLY_MSG_EXTEND && !hex) usage();
  struct tally_msg msg = make_message(command, hex);
  int fd = connect_daemon();
  send_all(fd, reinterpret_cast<uint8_t*>(&msg), sizeof(msg));
  if (stay > 0) sleep_seconds(stay);
  long n = print_replies(fd, read_limit);
  close(fd);
  return n > 0 ? 0 : 3;
}

// Sends the bytes as given, with no command or padding added, so a test can form a request of the
// wrong size: 68 bytes with --send 20 deliver the first 20.
int cmd_raw(int argc, char** argv) {
  if (argc < 1) usage();
  auto bytes = parse_hex(argv[0]);
  size_t send_count = bytes.size();
  double stay = 0;
  bool close_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--send" && i + 1 < argc) send_count = static_cast<size_t>(parse_count(argv[++i]));
    else if (a == "--stay" && i + 1 < argc) stay = parse_seconds(argv[++i]);
    else if (a == "--close") close_only = true;
    else usage();
  }
  // A larger count would make send_all read past the end of the bytes.
  if (send_count > bytes.size()) usage();
  int fd = connect_daemon();
  send_all(fd, bytes.data(), send_count);
  std::printf("sent %zu\n", send_count);
  std::fflush(stdout);
  if (stay > 0) sleep_seconds(stay);
  // With --close the peer sees the stream end after the bytes sent; no reply is read, so the
  // status is 0.
  if (close_only) {
    close(fd);
    return 0;
  }
  long n = print_replies(fd, 0);
  close(fd);
  return n > 0 ? 0 : 3;
}

// Without O_CREAT a missing semaphore is a failure, not a new object. The caller closes the
// handle.
sem_t* open_sem() {
  sem_t* sem = sem_open(TALLY_MSG_SEM_NAME, 0);
  if (sem == SEM_FAILED) fail("sem_open", errno);
  return sem;
}

// Posts SEM as the daemon does: the post, then the posted mark.
void post_as_daemon(sem_t* sem) {
  if (sem_post(sem) != 0) fail("sem_post", errno);
  // Neither O_CREAT nor O_TRUNC: the file must exist, and the write changes just the one byte at
  // the offset.
  int fd = open(TALLY_MSG_SEM_FILE, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  const uint8_t posted = 1;
  if (fd < 0 || pwrite(fd, &posted, 1, TALLY_MSG_SEM_POSTED_OFFSET) != 1) fail("posted mark", errno);
  close(fd);
}

int cmd_hold(int argc, char** argv) {
  if (argc < 1) usage();
  double seconds = parse_seconds(argv[0]);
  bool lock = false, kill_self = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--lock") lock = true;
    else if (a == "--kill") kill_self = true;
    else usage();
  }
  sem_t* sem = open_sem();
  // A client of ours: the turn first, then the token inside it.
  int lock_fd = -1;
  if (lock) {
    lock_fd = open(TALLY_MSG_TURN_FILE, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_fd < 0) fail("open " TALLY_MSG_TURN_FILE, errno);
    while (flock(lock_fd, LOCK_EX) != 0)
      if (errno != EINTR) fail("flock", errno);
  }
  while (sem_wait(sem) != 0)
    if (errno != EINTR) fail("sem_wait", errno);
  std::printf("held\n");
  std::fflush(stdout);
  // "held" is out by now, so a test that reads it knows the token is taken for the next S seconds.
  sleep_seconds(seconds);
  // Nothing below runs after SIGKILL. The token stays taken, as a POSIX semaphore is not given
  // back when its holder dies, while the kernel drops the flock with the last descriptor.
  if (kill_self) raise(SIGKILL);
  // Released in reverse order: the token is back before the next process gets the turn.
  if (sem_post(sem) != 0) fail("sem_post", errno);
  if (lock_fd >= 0) {
    flock(lock_fd, LOCK_UN);
    close(lock_fd);
  }
  sem_close(sem);
  std::printf("released\n");
  return 0;
}

int cmd_wait_ready(int argc, char** argv) {
  double limit = argc >= 1 ? parse_seconds(argv[0]) : 10.0;
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    // sem_getvalue only looks: sem_trywait would take the token.
    sem_t* sem = sem_open(TALLY_MSG_SEM_NAME, 0);
    // A missing semaphore only means not yet. It is opened afresh in each round, so one created
    // between two looks is found.
    if (sem != SEM_FAILED) {
      int value = 0;
      bool ready = sem_getvalue(sem, &value) == 0 && value >= 1;
      sem_close(sem);
      if (ready) return 0;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond difference may be negative and the sum still holds: from 1.9 s to 3.1 s it is
    // 2 - 0.8 = 1.2. A limit of 0 allows one look.
    double waited = static_cast<double>(now.tv_sec - start.tv_sec) +
                    static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
    if (waited >= limit) {
      std::fprintf(stderr, "tallyctl: the semaphore did not become ready\n");
      return 1;
    }
    sleep_seconds(0.005);
  }
}

int cmd_sem(int argc, char** argv) {
  if (argc < 1) usage();
  std::string_view what = argv[0];
  if (what == "create") {
    unsigned value = argc >= 2 ? static_cast<unsigned>(parse_count(argv[1])) : 0;
    mode_t mode = argc >= 3 ? static_cast<mode_t>(std::strtol(argv[2], nullptr, 8)) : 0644;
    // Without O_EXCL an existing semaphore would be opened as it is, and MODE and VALUE ignored.
    sem_t* sem = sem_open(TALLY_MSG_SEM_NAME, O_CREAT | O_EXCL, mode, value);
    if (sem == SEM_FAILED) fail("sem_open", errno);
    sem_close(sem);
  } else if (what == "post") {
    sem_t* sem = open_sem();
    post_as_daemon(sem);
    sem_close(sem);
  } else if (what == "remove") {
    if (sem_unlink(TALLY_MSG_SEM_NAME) != 0) fail("sem_unlink", errno);
  } else if (what == "value") {
    sem_t* sem = open_sem();
    int value = 0;
    if (sem_getvalue(sem, &value) != 0) fail("sem_getvalue", errno);
    std::printf("%d\n", value);
    sem_close(sem);
  } else {
    usage();
  }
  return 0;
}

// A fake daemon: answers COUNT connections (0 = until killed) as REPLY says.
int cmd_serve(int argc, char** argv) {
  std::string_view reply = "ack";
  long count = 1;
  bool with_sem = false;
  for (int i = 0; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--reply" && i + 1 < argc) reply = argv[++i];
    else if (a == "--count" && i + 1 < argc) count = parse_count(argv[++i]);
    else if (a == "--sem") with_sem = true;
    else usage();
  }
  if (reply != "ack" && reply != "close" && reply != "silent" && reply != "drop") usage();
  sem_t* sem = SEM_FAILED;
  if (with_sem) {
    // Created at 0 before the socket exists and posted only after listen, so whoever sees the
    // value 1 can connect.
    sem = sem_open(TALLY_MSG_SEM_NAME, O_CREAT | O_EXCL, 0644, 0);
    if (sem == SEM_FAILED) fail("sem_open", errno);
  }
  int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lfd < 0) fail("socket", errno);
  struct sockaddr_un addr;
  tally_msg_address(&addr);
  if (bind(lfd, reinterpret_cast<struct sockaddr*>(&addr), TALLY_MSG_ADDR_LEN) != 0) fail("bind", errno);
  if (listen(lfd, 30) != 0) fail("listen", errno);
  if (with_sem) post_as_daemon(sem);
  std::printf("ready\n");
  std::fflush(stdout);
  for (long served = 0; count == 0 || served < count; ++served) {
    int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      fail("accept", errno);
    }
    if (reply != "drop") {
      struct tally_msg msg;
      int n = read_message(fd, &msg, 5000);
      if (n == sizeof(msg)) print_message(msg);
      else std::printf("short %d\n", n);
      std::fflush(stdout);
      // "close" matches neither branch: the request is read and printed, then the connection ends
      // without a reply.
      if (reply == "ack") {
        struct tally_msg ack {};
        ack.command = TALLY_MSG_ACK;
        send(fd, &ack, sizeof(ack), MSG_NOSIGNAL);
      } else if (reply == "silent") {
        // poll also returns when the client closes, so this lasts until then or 10 s at most.
        struct pollfd pfd {fd, POLLIN, 0};
        poll(&pfd, 1, 10000);  // until the client gives up
      }
    }
    close(fd);
  }
  close(lfd);
  // With --count 0 the loop has no end of its own, so the name stays until "sem remove".
  if (with_sem) {
    sem_close(sem);
    sem_unlink(TALLY_MSG_SEM_NAME);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  std::string_view cmd = argv[1];
  int rest = argc - 2;
  char** args = argv + 2;
  if (cmd == "extend") return cmd_exchange(TALLY_MSG_EXTEND, rest, args);
  if (cmd == "get") return cmd_exchange(TALLY_MSG_GET, rest, args);
  if (cmd == "raw") return cmd_raw(rest, args);
  if (cmd == "hold") return cmd_hold(rest, args);
  if (cmd == "wait-ready") return cmd_wait_ready(rest, args);
  if (cmd == "sem") return cmd_sem(rest, args);
  if (cmd == "serve") return cmd_serve(rest, args);
  usage();
}

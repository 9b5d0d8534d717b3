// send_extend_message called in-process against fake daemons in a private
// network namespace (the abstract name) with a private /dev/shm (the
// semaphore) and /tmp (the database).
#include <dlfcn.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fake_tally.h"
#include "fast_clock.h"
#include "log_capture.h"
#include "measurement/measurement_records.h"
#include "measurement/tally_msg.h"
#include "planted.h"
#include "tallykit.h"
#include "testsupport.h"

// Armed, the first fstat of the semaphore's backing file swaps what its
// name holds once the status is read: the daemon's file goes (as when it
// ends), and another user puts an empty file of its own there.
static std::atomic<bool> swap_semaphore_at_fstat{false};

extern "C" int fstat(int fd, struct stat* st) {
  using Fn = int (*)(int, struct stat*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fstat"));
  const int rc = real(fd, st);
  char link[64], target[256] = {};
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  if (swap_semaphore_at_fstat.load() && readlink(link, target, sizeof target - 1) > 0 &&
      std::strcmp(target, TALLY_MSG_SEM_FILE) == 0) {
    swap_semaphore_at_fstat = false;
    unlink(TALLY_MSG_SEM_FILE);
    testsupport::as_other_user([] {
      const int made = open(TALLY_MSG_SEM_FILE, O_WRONLY | O_CREAT | O_EXCL, 0644);
      return made >= 0 && close(made) == 0;
    });
  }
  return rc;
}

// A delay after each connect, to let a fake daemon close first.
static std::atomic<int> connect_delay_ms{0};

extern "C" int connect(int fd, const struct sockaddr* addr, socklen_t len) {
  using Fn = int (*)(int, const struct sockaddr*, socklen_t);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "connect"));
  int rc = real(fd, addr, len);
  if (int ms = connect_delay_ms.load()) usleep(static_cast<useconds_t>(ms) * 1000);
  return rc;
}

namespace {

using Digest = std::array<uint8_t, 64>;
using Clock = std::chrono::steady_clock;

Digest digest_of(uint8_t seed) {
  Digest d;
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed + i * 7);
  return d;
}

std::string hex_of(const Digest& d) { return tallykit::hex(d); }

// The rows of the measurement database, "pkg=qiv" each (qiv in lower case).
std::vector<std::string> rows() {
  std::vector<std::string> out;
  if (access(ZKV_DATABASE, F_OK) != 0) return out;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(ZKV_DATABASE, &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT pkg, lower(qiv) FROM package_qiv_sums ORDER BY rowid", -1, &st,
                         nullptr) == SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW)
      out.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "=" +
                    reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// A client of the semaphore in a child process: takes the turn (the lock)
// and the token inside it, or only the token, tells the parent, then holds
// on until killed or for HOLD_MS.
pid_t hold_turn(bool with_lock, int hold_ms) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    sem_t* sem = sem_open(TALLY_MSG_SEM_NAME, 0);
    int fd = open(TALLY_MSG_TURN_FILE, O_RDWR | O_CREAT, 0600);
    if (sem == SEM_FAILED || fd < 0) _exit(1);
    if (with_lock && flock(fd, LOCK_EX) != 0) _exit(1);
    if (sem_wait(sem) != 0) _exit(1);
    (void)!write(ready[1], "r", 1);
    if (hold_ms < 0) pause();
    usleep(static_cast<useconds_t>(hold_ms) * 1000);
    sem_post(sem);
    flock(fd, LOCK_UN);
    _exit(0);
  }
  close(ready[1]);
  char c;
  EXPECT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  return pid;
}

int reap(pid_t pid) {
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

class ExtendMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::inside_nsrun()) GTEST_SKIP() << "needs root: runs inside a private namespace";
    sem_unlink(TALLY_MSG_SEM_NAME);
    unlink(ZKV_DATABASE);
    connect_delay_ms = 0;
    logcap::take();
  }
  void TearDown() override {
    fast_clock_set(1);
    reset();
  }
  // No daemon semaphore and no database, for the next case of a table.
  void reset() {
    if (sem_ != SEM_FAILED) sem_close(sem_);
    sem_ = SEM_FAILED;
    sem_unlink(TALLY_MSG_SEM_NAME);
    unlink(ZKV_DATABASE);
  }
  // The daemon's semaphore, as tallyd leaves it once it serves: posted,
  // with the posted mark after the semaphore.
  void make_semaphore(unsigned value = 1) {
    sem_ = sem_open(TALLY_MSG_SEM_NAME, O_CREAT | O_EXCL, 0644, value);
    ASSERT_NE(sem_, SEM_FAILED) << strerror(errno);
    int fd = open(TALLY_MSG_SEM_FILE, O_WRONLY);
    const uint8_t posted = 1;
    EXPECT_EQ(pwrite(fd, &posted, 1, TALLY_MSG_SEM_POSTED_OFFSET), 1);
    close(fd);
  }
  int sem_value() {
    int v = -1;
    sem_getvalue(sem_, &v);
    return v;
  }
  int send(const char* name, const Digest& d) { return send_extend_message(name, d.data()); }
  sem_t* sem_ = SEM_FAILED;
};

// The lines at LEVEL, in order.
std::vector<std::string> at(const std::vector<logcap::Line>& lines, int level) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.level == level) out.push_back(l.text);
  return out;
}

TEST_F(ExtendMessage, AckedExtendWritesTheRowInsideTheTurn) {
  make_semaphore();
  testtally::FakeTally server(testtally::FakeTally::kAck);
  Digest d = digest_of(1);
  EXPECT_EQ(send("a.pkg", d), 0);
  EXPECT_EQ(server.received_bytes, sizeof(tally_msg));
  EXPECT_EQ(server.received.command, static_cast<uint32_t>(TALLY_MSG_EXTEND));
  EXPECT_EQ(0, std::memcmp(server.received.digest, d.data(), d.size()));
  auto lines = logcap::take();
  EXPECT_EQ(at(lines, LOG_DEBUG),
            (std::vector<std::string>{"a.pkg: sem_wait successful\n", "a.pkg: sem_post\n\n"}));
  EXPECT_EQ(at(lines, LOG_INFO),
            (std::vector<std::string>{"a.pkg: PCR extend executed by tallyd.\n",
                                      "INFO: Collected ZKV data in database /tmp/zkvqiv.db for package a.pkg.\n"}));
  EXPECT_TRUE(at(lines, LOG_ERR).empty());
  EXPECT_TRUE(at(lines, LOG_WARNING).empty());
  EXPECT_EQ(rows(), std::vector<std::string>{"a.pkg=" + hex_of(d)});
  EXPECT_EQ(sem_value(), 1);
}

TEST_F(ExtendMessage, NoDaemonNoRow) {
  Digest d = digest_of(2);
  EXPECT_EQ(send("a.pkg", d), 1);
  auto lines = logcap::take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LOG_WARNING);
  EXPECT_EQ(lines[0].text, "WARNING: Can not open tallyd semaphore - No such file or directory. tallyd unavailable\n");
  EXPECT_TRUE(rows().empty());
}

TEST_F(ExtendMessage, RefusedConnectionGivesTheTurnBack) {
  make_semaphore();
  EXPECT_EQ(send("a.pkg", digest_of(3)), 2);
  auto warn = at(logcap::take(), LOG_WARNING);
  EXPECT_EQ(warn, std::vector<std::string>{
                      "WARNING: Can not open tallyd connection - Connection refused. tallyd unavailable\n"});
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(sem_value(), 1);
}

TEST_F(ExtendMessage, MissingOrLateReplyStillWritesTheRow) {
  struct Case {
    testtally::FakeTally::Mode mode;
    const char* reading_line;
    int level;
  };
  const Case cases[] = {
      {testtally::FakeTally::kCloseAfterRead, "Socket EOF on fd=", LOG_INFO},
      {testtally::FakeTally::kSilent, "Select timeout error reading messaging socket.\n", LOG_ERR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reading_line);
    make_semaphore();
    Digest d = digest_of(4);
    auto start = Clock::now();
    {
      testtally::FakeTally server(c.mode);
      EXPECT_EQ(send("late.pkg", d), 0);
    }
    auto waited = Clock::now() - start;
    if (c.mode == testtally::FakeTally::kSilent) {
      EXPECT_GE(waited, std::chrono::milliseconds(1900));
      EXPECT_LT(waited, std::chrono::milliseconds(4000));
    }
    auto lines = logcap::take();
    ASSERT_GE(lines.size(), 3u);
    size_t i = 0;
    while (i < lines.size() && lines[i].text.rfind(c.reading_line, 0) != 0) ++i;
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i].level, c.level);
    EXPECT_EQ(lines[i + 1].text, "Error reading ack from tallyrd.\n");
    EXPECT_EQ(lines[i + 1].level, LOG_ERR);
    EXPECT_EQ(rows(), std::vector<std::string>{"late.pkg=" + hex_of(d)});
    EXPECT_EQ(sem_value(), 1);
    reset();
  }
}

// A daemon that has already closed: the write fails with EPIPE instead of
// killing the client with SIGPIPE.
TEST_F(ExtendMessage, ClosedPeerFailsTheWriteWithoutASignal) {
  make_semaphore();
  connect_delay_ms = 100;
  {
    testtally::FakeTally server(testtally::FakeTally::kCloseAtOnce);
    EXPECT_EQ(send("a.pkg", digest_of(5)), 1);
  }
  auto err = at(logcap::take(), LOG_ERR);
  EXPECT_EQ(err, (std::vector<std::string>{"Socket write error - Broken pipe\n",
                                           "Write error sending extend msg to tallyd.\n"}));
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(sem_value(), 1);
}

// Objects under the semaphore's name that are not the daemon's are refused;
// a root semaphore reached through a second name is left as it was.
TEST_F(ExtendMessage, PlantedSemaphoreFileIsRefused) {
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {{"foreign owner", "Operation not permitted"},
                        {"writable by others", "Operation not permitted"},
                        {"symlink", "Too many levels of symbolic links"},
                        {"second link", "Operation not permitted"},
                        {"fifo", "Operation not permitted"},
                        {"directory", "Is a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string what = c.what;
    sem_t* other = SEM_FAILED;
    if (what == "symlink" || what == "second link") {
      other = sem_open("/planted", O_CREAT, 0644, 1);
      ASSERT_NE(other, SEM_FAILED);
      auto plant = what == "symlink" ? symlink : link;
      ASSERT_EQ(plant("/dev/shm/sem.planted", TALLY_MSG_SEM_FILE), 0);
    } else if (what == "fifo") {
      ASSERT_EQ(mkfifo(TALLY_MSG_SEM_FILE, 0600), 0);
    } else if (what == "directory") {
      ASSERT_EQ(mkdir(TALLY_MSG_SEM_FILE, 0700), 0);
    } else {
      make_semaphore();
      if (what == "foreign owner") ASSERT_EQ(chown(TALLY_MSG_SEM_FILE, 65534, 65534), 0);
      else ASSERT_EQ(chmod(TALLY_MSG_SEM_FILE, 0666), 0);
    }
    testtally::FakeTally server(testtally::FakeTally::kAck);
    EXPECT_EQ(send("a.pkg", digest_of(6)), 1);
    auto lines = logcap::take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_WARNING);
    EXPECT_EQ(lines[0].text,
              std::string("WARNING: Can not open tallyd semaphore - ") + c.text + ". tallyd unavailable\n");
    EXPECT_TRUE(rows().empty());
    if (sem_ != SEM_FAILED) {
      EXPECT_EQ(sem_value(), 1);
      sem_close(sem_);
      sem_ = SEM_FAILED;
    }
    if (other != SEM_FAILED) {
      int v = -1;
      sem_getvalue(other, &v);
      EXPECT_EQ(v, 1) << "the semaphore behind the planted name is untouched";
      sem_close(other);
    }
    if (what == "directory") rmdir(TALLY_MSG_SEM_FILE);
    else unlink(TALLY_MSG_SEM_FILE);
    unlink("/dev/shm/sem.planted");
  }
}

// The turn file's name lies in a folder only root may write: another user
// can put nothing there first.  Objects made there for another user give
// way to a turn file of this system, made exclusively for its owner alone,
// and the turn is taken; a second name of a file of root's is refused and
// left as it is.
TEST_F(ExtendMessage, ObjectsAtTheTurnFileNameGiveWay) {
  SKIP_UNLESS_ROOT();
  EXPECT_TRUE(testsupport::as_other_user([] {
    return mkdir(TALLY_MSG_TURN_FILE, 0755) != 0 && errno == EACCES &&
           open(TALLY_MSG_TURN_FILE, O_WRONLY | O_CREAT | O_EXCL, 0644) < 0 && errno == EACCES;
  })) << "another user took the turn's name";
  ASSERT_NE(access(TALLY_MSG_TURN_FILE, F_OK), 0);
  const std::string victim = "/run/victim";
  for (const auto& c : testsupport::planted_cases()) {
    SCOPED_TRACE(c.name);
    const bool refused = c.kind == testsupport::Planted::kSecondLink;
    make_semaphore();
    testsupport::write_file(victim, "precious");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    testsupport::plant(c.kind, TALLY_MSG_TURN_FILE, victim);
    struct stat planted {};
    ASSERT_EQ(lstat(TALLY_MSG_TURN_FILE, &planted), 0);
    Digest d = digest_of(11);
    {
      testtally::FakeTally server(testtally::FakeTally::kAck);
      EXPECT_EQ(send("a.pkg", d), refused ? 1 : 0);
    }
    EXPECT_EQ(testsupport::read_file(victim), "precious");
    struct stat st {};
    ASSERT_EQ(lstat(TALLY_MSG_TURN_FILE, &st), 0);
    if (refused) {
      EXPECT_EQ(st.st_ino, planted.st_ino);
      EXPECT_EQ(at(logcap::take(), LOG_WARNING),
                std::vector<std::string>{
                    "WARNING: Can not open tallyd semaphore - Operation not permitted. tallyd unavailable\n"});
      EXPECT_TRUE(rows().empty());
    } else {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(st.st_nlink, 1u);
      EXPECT_TRUE(at(logcap::take(), LOG_WARNING).empty());
      EXPECT_EQ(rows(), std::vector<std::string>{"a.pkg=" + hex_of(d)});
    }
    EXPECT_EQ(sem_value(), 1);
    reset();
    testsupport::expect_moved_aside(c.kind, TALLY_MSG_TURN_FILE, victim);
    testsupport::remove_tree(TALLY_MSG_TURN_FILE);
    unlink(victim.c_str());
  }
}

// The semaphore's file is swapped between its check and its use (the daemon
// ends, another user's empty file takes the name): the run uses the file it
// checked, and is neither killed by an empty mapping nor handed to the other
// user's file.
TEST_F(ExtendMessage, SemaphoreSwappedAfterItsCheckIsNotUsed) {
  make_semaphore();
  Digest d = digest_of(12);
  // The client is forked before the fake daemon's thread starts (a fork
  // while another thread allocates leaves the child's allocator locked), and
  // goes on once the daemon listens.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(go[1]);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(2);
    swap_semaphore_at_fstat = true;
    _exit(send("a.pkg", d) == 0 && !swap_semaphore_at_fstat.load() ? 0 : 1);
  }
  close(go[0]);
  testtally::FakeTally server(testtally::FakeTally::kAck);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  const int status = reap(pid);
  EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the swap was not made, or no exchange";
  struct stat st {};
  ASSERT_EQ(lstat(TALLY_MSG_SEM_FILE, &st), 0);
  EXPECT_EQ(st.st_uid, testsupport::kOtherUser) << "the other user's file took the name";
  EXPECT_EQ(st.st_size, 0) << "and the client never wrote to it";
  EXPECT_EQ(server.received_bytes, sizeof(tally_msg));
  EXPECT_EQ(rows(), std::vector<std::string>{"a.pkg=" + hex_of(d)});
  EXPECT_EQ(sem_value(), 1) << "the token went back into the checked semaphore";
}

TEST_F(ExtendMessage, ListenerOfAnotherUserIsRefused) {
  make_semaphore();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(1);
    if (testtally::listening_socket() < 0) _exit(1);
    (void)!write(ready[1], "r", 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  EXPECT_EQ(send("a.pkg", digest_of(7)), 2);
  kill(pid, SIGKILL);
  reap(pid);
  EXPECT_EQ(at(logcap::take(), LOG_WARNING),
            std::vector<std::string>{
                "WARNING: Can not open tallyd connection - Operation not permitted. tallyd unavailable\n"});
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(sem_value(), 1);
}

const char kTakeOver[] = "WARNING: tallyd semaphore not returned by a client, taking it over.\n";

// A client killed inside its turn takes the token with it.  The next client
// goes on in its place at once: one killed before it came, with only the
// token (no turn), and one killed while the next client waited for the turn.
TEST_F(ExtendMessage, TurnOfAKilledClientIsTakenOver) {
  for (bool with_lock : {false, true}) {
    SCOPED_TRACE(with_lock ? "holder had the turn, killed while the client waited"
                           : "holder had only the token, killed before");
    make_semaphore();
    pid_t holder = hold_turn(with_lock, -1);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(sem_value(), 0);
    std::thread killer;
    if (with_lock) {
      killer = std::thread([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(holder, SIGKILL);
      });
    } else {
      kill(holder, SIGKILL);
    }
    Digest d = digest_of(8);
    auto start = Clock::now();
    {
      testtally::FakeTally server(testtally::FakeTally::kAck);
      EXPECT_EQ(send("next.pkg", d), 0);
      EXPECT_EQ(0, std::memcmp(server.received.digest, d.data(), d.size()));
    }
    auto took = Clock::now() - start;
    if (killer.joinable()) killer.join();
    EXPECT_EQ(reap(holder), SIGKILL);
    // Taken over, not waited out: the turn's wait would have taken 30 s.
    // (At once on a quiet machine; the bound leaves room for a loaded one.)
    EXPECT_LT(took, std::chrono::seconds(10));
    auto lines = logcap::take();
    auto warn = at(lines, LOG_WARNING);
    EXPECT_EQ(warn, std::vector<std::string>{kTakeOver});
    EXPECT_EQ(rows(), std::vector<std::string>{"next.pkg=" + hex_of(d)});
    EXPECT_EQ(sem_value(), 1);
    reset();
  }
}

TEST_F(ExtendMessage, LiveHolderIsWaitedFor) {
  make_semaphore();
  testtally::FakeTally server(testtally::FakeTally::kAck);
  auto start = Clock::now();
  pid_t holder = hold_turn(true, 2000);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(send("a.pkg", digest_of(9)), 0);
  EXPECT_EQ(reap(holder), 0);
  EXPECT_GE(server.replied_at - start, std::chrono::milliseconds(1900));
  EXPECT_TRUE(at(logcap::take(), LOG_WARNING).empty());
  EXPECT_EQ(sem_value(), 1);
}

// A holder that never lets go costs a client 30 s (on a clock 100 times
// faster than the real one), after which it gives up without a row.  How
// long after the 30 s it gives up is left open: at this speed every 10 ms
// the machine's load keeps the client off the processor counts as a whole
// second.  The bound in real time (ten times the 0.3 s the wait takes) only
// tells a wait on the monotonic clock, which the fast clock speeds up, from
// one on a clock it does not (30 real seconds).
TEST_F(ExtendMessage, TurnWaitEndsAfterThirtySeconds) {
  make_semaphore();
  pid_t holder = hold_turn(true, 40000);
  ASSERT_GT(holder, 0);
  fast_clock_set(100);
  int64_t real_start = fast_clock_real_ns();
  auto start = Clock::now();
  EXPECT_EQ(send("a.pkg", digest_of(10)), 1);
  auto waited = Clock::now() - start;
  int64_t real_waited_ns = fast_clock_real_ns() - real_start;
  fast_clock_set(1);
  kill(holder, SIGKILL);
  reap(holder);
  EXPECT_GE(waited, std::chrono::seconds(30));
  EXPECT_LT(real_waited_ns, 3000000000);
  auto lines = logcap::take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LOG_ERR);
  EXPECT_EQ(lines[0].text, "ERROR: sem_wait failed with error code 110 \n");
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(sem_value(), 0) << "the live holder still has the token";
}

}  // namespace

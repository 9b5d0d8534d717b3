// tallyctl against itself: its fake server, the semaphore subcommands and the
// hold of the token.  Runs inside nsrun --pid --syslog.
#include <sys/stat.h>
#include <unistd.h>

#include "measurement/tally_msg.h"
#include "tallykit.h"
#include "testsupport.h"

using tallykit::Child;
using tallykit::tallyctl_path;

namespace {

testsupport::RunResult ctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{tallyctl_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run(argv);
}

// The text keeps its trailing newline, so callers compare with "0\n" or "1\n".
std::string sem_value() { return ctl({"sem", "value"}).out; }

// The byte after the semaphore in its backing file (0 when the file ends
// before it).
int posted_mark() {
  std::string file = testsupport::read_file(TALLY_MSG_SEM_FILE);
  // The size is compared first because the file may end before the mark; indexing is done only
  // when the byte exists.
  return file.size() > TALLY_MSG_SEM_POSTED_OFFSET ? file[TALLY_MSG_SEM_POSTED_OFFSET] : 0;
}

TEST(Tallyctl, ServeAnswersEachReplyKind) {
  SKIP_UNLESS_NSRUN();
  struct Case {
    const char* reply;
    int status;        // of the extend
    std::string out;   // of the extend
  } cases[] = {
      {"ack", 0, "4 " + tallykit::digest_hex(0) + "\nclosed\n"},
      {"close", 3, "closed\n"},
  };
  for (const auto& c : cases) {
    Child server({tallyctl_path(), "serve", "--reply", c.reply});
    // The client may start only after this line; without the wait it could try to connect before
    // the server is ready.
    ASSERT_EQ(server.read_line(), "ready");
    auto r = ctl({"extend", "a1b2"});
    EXPECT_EQ(r.status, c.status) << c.reply << r.err;
    EXPECT_EQ(r.out, c.out) << c.reply;
    std::string seen = server.read_rest();
    // The two bytes typed are 4 hex digits, and 124 zeros pad them to 128 digits, a field of 64
    // bytes.
    EXPECT_EQ(seen, "1 a1b2" + std::string(124, '0') + "\n") << c.reply;
    EXPECT_EQ(server.wait(), 0);
  }
}

TEST(Tallyctl, ServerGoneBeforeTheWriteIsABrokenPipeNotADeath) {
  SKIP_UNLESS_NSRUN();
  Child server({tallyctl_path(), "serve", "--reply", "drop"});
  ASSERT_EQ(server.read_line(), "ready");
  // The 200 ms delay gives the server time to drop the connection, so that the client's write
  // meets a closed peer.
  Child client({tallyctl_path(), "extend", "01"}, tallykit::fault_env({{"FAULT_CONNECT_DELAY_MS", "200"}}));
  EXPECT_EQ(client.read_rest(), "closed\n");
  // A client killed by SIGPIPE would show as 128 + 13 = 141, by the same convention as the killed
  // holder below.
  EXPECT_EQ(client.wait(), 3) << "SIGPIPE must not kill the client";
  EXPECT_EQ(server.wait(), 0);
}

TEST(Tallyctl, RawSendsThePrefixAndGetReadsALimitedCount) {
  SKIP_UNLESS_NSRUN();
  Child server({tallyctl_path(), "serve", "--reply", "ack"});
  ASSERT_EQ(server.read_line(), "ready");
  // Five bytes are given but --send 4 passes on only the first four, which the server reports as a
  // short message.
  auto r = ctl({"raw", "0100000011", "--send", "4", "--close"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sent 4\n");
  EXPECT_EQ(server.read_rest(), "short 4\n");
  EXPECT_EQ(server.wait(), 0);

  // The first server has exited after its one client, so the get needs a new one.
  Child again({tallyctl_path(), "serve", "--reply", "ack"});
  ASSERT_EQ(again.read_line(), "ready");
  r = ctl({"get", "--read", "1"});
  EXPECT_EQ(r.out, "4 " + tallykit::digest_hex(0) + "\n");
  EXPECT_EQ(again.wait(), 0);
}

TEST(Tallyctl, SemaphoreSubcommandsAndWaitReady) {
  SKIP_UNLESS_NSRUN();
  // No semaphore exists yet, so waiting must time out.
  EXPECT_NE(ctl({"wait-ready", "0.05"}).status, 0);
  ASSERT_EQ(ctl({"sem", "create"}).status, 0);
  EXPECT_EQ(sem_value(), "0\n");
  EXPECT_NE(ctl({"sem", "create"}).status, 0) << "created twice";
  // An existing semaphore that was not posted is still not ready. The mark byte goes from 0 to 1
  // with the post, apart from the count itself.
  EXPECT_NE(ctl({"wait-ready", "0.05"}).status, 0);
  EXPECT_EQ(posted_mark(), 0);
  ASSERT_EQ(ctl({"sem", "post"}).status, 0);
  EXPECT_EQ(posted_mark(), 1) << "posted as the daemon posts";
  EXPECT_EQ(ctl({"wait-ready", "1"}).status, 0);
  EXPECT_EQ(sem_value(), "1\n") << "wait-ready must not take the token";
  ASSERT_EQ(ctl({"sem", "remove"}).status, 0);
  EXPECT_NE(ctl({"sem", "value"}).status, 0);

  // As another user: the backing file belongs to that user.
  auto r = testsupport::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                             tallyctl_path(), "sem", "create", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  // glibc keeps a named semaphore in /dev/shm under its name with "sem." in front.
  ASSERT_EQ(stat("/dev/shm/sem.tallyd_msg_sem", &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  // The mask drops the file type and keeps the permission and special bits, so the mode must be
  // exactly 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(Tallyctl, HoldKeepsTheTokenAndAKilledHolderNeverGivesItBack) {
  SKIP_UNLESS_NSRUN();
  ASSERT_EQ(ctl({"sem", "create", "1"}).status, 0);
  // The order matters: the clean holder gives the token back, leaving 1 for the second round,
  // while the killed one leaves 0 for good.
  for (bool kill : {false, true}) {
    // Held long enough that a loaded machine still probes inside the hold.
    std::vector<std::string> argv{tallyctl_path(), "hold", "4", "--lock"};
    if (kill) argv.push_back("--kill");
    Child holder(argv);
    // Once "held" is printed the token and the lock are taken, so the probes below cannot run too
    // early.
    ASSERT_EQ(holder.read_line(), "held");
    EXPECT_EQ(sem_value(), "0\n");
    // The turn is held too: a second exclusive flock of the turn file cannot be had.
    const std::string probe_turn = std::string("flock -n -x ") + TALLY_MSG_TURN_FILE + " true";
    // -n makes flock fail at once instead of waiting for the holder to finish.
    auto probe = testsupport::sh(probe_turn);
    EXPECT_NE(probe.status, 0);
    EXPECT_EQ(holder.wait(), kill ? 128 + 9 : 0);
    // The kernel releases a dead process's flock, but a POSIX semaphore has no owner, so its count
    // stays down.
    EXPECT_EQ(sem_value(), kill ? "0\n" : "1\n");
    EXPECT_EQ(testsupport::sh(probe_turn).status, 0)
        << "the kernel drops the lock of a dead holder";
  }
}

}  // namespace

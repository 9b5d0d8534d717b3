// The fault library, preloaded into a probe that makes the calls it watches.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "tallykit.h"
#include "testsupport.h"

namespace {

// Runs the probe program under a preloaded library and judges it by what it leaves behind: exit
// status, output, file size and time taken. probe adds the fault library's environment and hands
// over to probe_with, which the clock test calls directly with the fast clock instead. A status of
// 137 is death by SIGKILL (128 + 9), and "done" in the output shows that the probe reached its
// end. The probe writes 10 bytes a call, so a file's size tells how many writes were made.
struct Outcome {
  int status;
  std::string out;
  double seconds;
};

Outcome probe_with(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv{FAULT_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  auto start = std::chrono::steady_clock::now();
  tallykit::Child child(argv, env);
  // Read to the end before waiting: with a full pipe and no reader the probe would block and never
  // exit.
  std::string out = child.read_rest();
  int status = child.wait();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {status, out, took.count()};
}

Outcome probe(const std::vector<std::string>& args, const std::map<std::string, std::string>& faults) {
  return probe_with(args, tallykit::fault_env(faults));
}

// -1 tells a missing file from an empty one, which gives 0.
off_t size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(FaultInject, KillsAtTheNamedCallOnlyForTheNamedFile) {
  SKIP_UNLESS_NSRUN();
  const std::string file = "/tmp/fault-target";
  // kill_at holds a function, the number of the call and, if wanted, a file. The kill comes before
  // the call is made: at the third write two are done, so 20 bytes remain. The flock probe makes
  // two calls a round, so its fourth is the second release.
  struct Case {
    std::vector<std::string> args;
    std::string kill_at;
    off_t size;  // of FILE afterwards, or -2 to skip the check
  } cases[] = {
      {{"write", file, "5"}, "write:3:" + file, 20},
      {{"pwrite", file, "5"}, "pwrite64:2:" + file, 10},
      {{"write", file, "5"}, "write:1:/tmp/other", 50},   // never the named file
      {{"flock", file, "3"}, "flock:4:" + file, -2},
      {{"sem_post", "-", "3"}, "sem_post:3", -2},
      {{"connect", "-", "3"}, "connect:2", -2},
      {{"send", "-", "3"}, "send:3", -2},
  };
  for (const auto& c : cases) {
    // Each case starts without the file, so a size left by the case before cannot pass for its
    // own.
    unlink(file.c_str());
    auto o = probe(c.args, {{"FAULT_KILL_AT", c.kill_at}});
    bool survives = c.kill_at == "write:1:/tmp/other";
    EXPECT_EQ(o.status, survives ? 0 : 137) << c.kill_at;
    EXPECT_EQ(o.out.find("done") != std::string::npos, survives) << c.kill_at;
    if (c.size != -2) {
      EXPECT_EQ(size_of(file), c.size) << c.kill_at;
    }
  }
}

TEST(FaultInject, KillsOnceTheNamedCallReturned) {
  SKIP_UNLESS_NSRUN();
  const std::string file = "/tmp/fault-after";
  for (const char* call : {"write", "pwrite"}) {
    unlink(file.c_str());
    std::string func = std::string(call) == "write" ? "write" : "pwrite64";
    // Unlike FAULT_KILL_AT, the third call still takes effect: 30 bytes here, 20 there.
    auto o = probe({call, file, "5"}, {{"FAULT_KILL_AFTER", func + ":3:" + file}});
    EXPECT_EQ(o.status, 137) << call;
    EXPECT_EQ(size_of(file), 30) << call << ": the third write is made";
  }
  auto sent = probe({"send", "-", "3"}, {{"FAULT_KILL_AFTER", "send:2"}});
  EXPECT_EQ(sent.status, 137);
}

TEST(FaultInject, ShortWriteCutsThenKills) {
  SKIP_UNLESS_NSRUN();
  const std::string file = "/tmp/fault-short";
  for (const char* call : {"write", "pwrite"}) {
    // The first write is cut from 10 bytes to 4 and the kill follows, so the other two add
    // nothing.
    auto o = probe({call, file, "3"}, {{"FAULT_SHORT_WRITE", "4:" + file}});
    EXPECT_EQ(o.status, 137) << call;
    EXPECT_EQ(size_of(file), 4) << call;
  }
}

TEST(FaultInject, DelaysAfterLockCallsAndConnectAndBeforeSend) {
  SKIP_UNLESS_NSRUN();
  // Two fcntl lock calls, two connects and two sends, 150 ms for each.
  auto locked = probe({"lock", "/tmp/fault-lock", "1"}, {{"FAULT_LOCK_DELAY_MS", "150"}});
  EXPECT_EQ(locked.status, 0);
  // Only a lower bound, as starting the probe and a busy machine add time of their own.
  EXPECT_GE(locked.seconds, 0.3);
  auto connected = probe({"connect", "-", "2"}, {{"FAULT_CONNECT_DELAY_MS", "150"}});
  EXPECT_EQ(connected.status, 0);
  EXPECT_GE(connected.seconds, 0.3);
  auto sent = probe({"send", "-", "2"}, {{"FAULT_SEND_DELAY_MS", "150"}});
  EXPECT_EQ(sent.status, 0);
  EXPECT_GE(sent.seconds, 0.3);
}

TEST(FaultInject, SwitchesOnTheProgramsOwnAllocationFailure) {
  SKIP_UNLESS_NSRUN();
  auto o = probe({"alloc", "-", "4"}, {{"FAULT_QUILLET_FAIL_NTH", "3"}});
  EXPECT_EQ(o.status, 0);
  // Just the third allocation fails; the fourth works again.
  EXPECT_EQ(o.out, "ok\nok\nfail\nok\ndone\n");
}

// The name taken again once its object was removed, or moved away.
TEST(FaultInject, TakesARemovedNameAgain) {
  SKIP_UNLESS_NSRUN();
  const std::string file = "/tmp/fault-replant";
  for (const char* call : {"unlink", "rename"}) {
    SCOPED_TRACE(call);
    auto o = probe({call, file, "0"}, {{"FAULT_REPLANT", file}});
    EXPECT_EQ(o.status, 0);
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    // The probe itself creates only a regular file, so a directory under this name must come from
    // the fault library.
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    rmdir(file.c_str());
    // Exists only after the rename; in the other round this unlink fails without harm.
    unlink((file + ".moved").c_str());
  }
}

// Waits of 2 s on the program's clock, ten times faster: each takes 2 s as
// the program sees it and a tenth of that in real time.
TEST(FastClock, ShortensTheWaitsOnTheMonotonicClock) {
  SKIP_UNLESS_NSRUN();
  auto o = probe_with({"waits", "-", "2000"}, tallykit::fast_clock_env(10));
  EXPECT_EQ(o.status, 0);
  std::istringstream lines(o.out);
  std::string what;
  long long ms = 0;
  // The order in which the probe makes and prints its waits.
  for (const char* wait : {"sem_clockwait", "timer", "receive"}) {
    ASSERT_TRUE(lines >> what >> ms) << o.out;
    EXPECT_EQ(what, wait);
    EXPECT_GE(ms, 2000) << wait;
    EXPECT_LT(ms, 4000) << wait;
  }
  // Three waits of 2 s at a tenth make 0.6 s; at normal speed they would take 6 s, far above the
  // upper bound.
  EXPECT_GE(o.seconds, 0.6);
  EXPECT_LT(o.seconds, 2.0) << "real time runs ten times slower";
}

}  // namespace

// The exit history and the hold-down check over it.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "launcher_fixture.h"

namespace procband_test {
namespace {

// Scoreboard and state share one scratch directory, and the sentinel "svc" fixes the history's
// file name, so a test can prepare or read the file without asking the launcher for its path.
class ExitHistoryTest : public LauncherTest {
 protected:
  ExitHistoryTest() : scoreboard_(make_dir("score")) {
    set_record_paths(scoreboard_, scoreboard_, "svc");
  }

  std::string history() const { return scoreboard_ + "/svc.exithistory"; }

  std::string scoreboard_;
};

unsigned long now_seconds() {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  return static_cast<unsigned long>(tv.tv_sec);
}

TEST_F(ExitHistoryTest, KeepsTheLastHoldFailuresTimesOldestFirst) {
  procband_ctx.hold_failures = 3;
  const char* after[] = {"100\n", "100\n101\n", "100\n101\n102\n", "101\n102\n103\n",
                         "102\n103\n104\n"};
  // With a limit of 3, the fourth append (103) pushes out 100 and the fifth (104) pushes out 101.
  // Checking after each append also covers the steps before the limit is reached.
  for (unsigned long i = 0; i < 5; ++i) {
    procband_exit_history_append(100 + i);
    EXPECT_EQ(testsupport::read_file(history()), after[i]) << i;
  }
  EXPECT_EQ(output(), "");
  // No temporary file is left beside it.
  EXPECT_NE(::access((history() + ".tmp").c_str(), F_OK), 0);
}

TEST_F(ExitHistoryTest, HoldFailuresZeroKeepsNothing) {
  procband_ctx.hold_failures = 0;
  for (unsigned long i = 0; i < 3; ++i) {
    procband_exit_history_append(200 + i);
    EXPECT_EQ(testsupport::read_file(history()), "") << i;
  }
  EXPECT_EQ(output(), "");
}

// A reader of the history never finds it shorter than the kept lines, also
// while the launcher trims it: the kept lines replace the file in one step.
TEST_F(ExitHistoryTest, ReadersNeverSeeAShortHistoryWhileItIsTrimmed) {
  procband_ctx.hold_failures = 3;
  // The history is filled to its limit before the reader starts, so a count below 3 can only come
  // from the later trimming.
  for (unsigned long i = 0; i < 3; ++i) procband_exit_history_append(1000 + i);

  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  // Only the reader writes this while it runs, and the test looks at it after the join, so it
  // needs no atomic.
  long fewest = 3;
  std::thread reader([&] {
    char buf[256];
    while (!done.load()) {
      const int fd = ::open(history().c_str(), O_RDONLY | O_CLOEXEC);
      long count = 0;
      // A failed open leaves the count at 0, so a moment without the file fails the test just as a
      // short file does.
      if (fd >= 0) {
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) count += std::count(buf, buf + n, '\n');
        ::close(fd);
      }
      fewest = std::min(fewest, count);
      reads.fetch_add(1);
    }
  });
  // The loop goes on until both bounds are met: at least 9997 appends, and as many more as it
  // takes for the reader to finish 1000 reads, even if its thread starts late.
  for (unsigned long i = 3; i < 10000 || reads.load() < 1000; ++i) {
    procband_exit_history_append(1000 + i);
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(fewest, 3) << "after " << reads.load() << " reads";
  EXPECT_EQ(output(), "");
}

TEST_F(ExitHistoryTest, AHistoryBeyondTheTableEndsTheLauncher) {
  std::string lines21;
  for (int i = 0; i < 21; ++i) lines21 += std::to_string(500 + i) + "\n";
  testsupport::write_file(history(), lines21);
  // The limit of 22 would leave room for the 21 prepared lines plus 999, so it is the table's own
  // size of 21 that stops the launcher.
  procband_ctx.hold_failures = 22;
  const ChildOutcome child = in_child([] { procband_exit_history_append(999); });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(output(), line("File [" + history() + "] contains more than [21] lines."));
}

TEST_F(ExitHistoryTest, APathThatDoesNotFitEndsTheLauncher) {
  // The child changes its own copy of the record, so the parent's strings stay intact for the
  // fixture's destructor.
  const ChildOutcome child = in_child([] {
    procband_cleanup();
    // The 491 characters and the 16 of "/svc.exithistory" make a path of 507, or 511 with ".tmp"
    // added.
    std::string long_dir(491, 's');
    long_dir[0] = '/';
    procband_ctx.scoreboard_dir = copy(long_dir);
    procband_ctx.sentinel = copy("svc");
    procband_ctx.hold_failures = 3;
    procband_exit_history_append(1);
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(output(), line("Failed to form process exit history file path"));
}

TEST_F(ExitHistoryTest, HolddownCountsRecentExits) {
  const unsigned long now = now_seconds();
  auto t = [&](unsigned long ago) { return std::to_string(now - ago) + "\n"; };
  struct Case {
    const char* name;
    uint32_t hold_failures;
    std::optional<std::string> history;  // nullopt: no file
    int result;
    std::string message;
  };
  // A result of 1 has several causes that the message tells apart: an exceeded threshold, a
  // history that cannot be opened, and, without any message, a limit of 0 or 1. The case of
  // exactly 60 seconds is stable, because time passing during the test only makes the exit older.
  const Case cases[] = {
      {"last exit 30 s ago", 2, t(100) + t(30), 1, line("Holddown threshold exceeded.")},
      {"last exit 90 s ago", 2, t(100) + t(90), 0, ""},
      {"exactly the interval", 2, t(100) + t(60), 0, ""},
      {"one line", 2, t(30), 0, ""},
      {"hold failures 1", 1, std::nullopt, 1, ""},
      {"hold failures 0", 0, std::nullopt, 1, ""},
      {"no history",
       2,
       std::nullopt,
       1,
       line("Error [No such file or directory] while opening process exit log file [" +
            scoreboard_ + "/svc.exithistory]")},
  };
  procband_ctx.hold_interval = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(history().c_str());
    if (c.history) testsupport::write_file(history(), *c.history);
    procband_ctx.hold_failures = c.hold_failures;
    // The stream keeps the messages of earlier cases, so only the text after this point belongs to
    // the current one.
    const std::string before = output();
    EXPECT_EQ(procband_holddown_check(), c.result);
    EXPECT_EQ(output().substr(before.size()), c.message);
  }
}

}  // namespace
}  // namespace procband_test

// Running commands, stopping a separately run target and recording its exit,
// and the per-process kernel files.
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "launcher_fixture.h"

namespace procband_test {
namespace {

// The pointers lead into WORDS, which must outlive the result and stay unchanged while it is used.
std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

using RunCommandTest = LauncherTest;

TEST_F(RunCommandTest, ReportsTheExitCodeOrWhyThereIsNone) {
  const std::string plain = make_file("not-executable", "#!/bin/sh\nexit 0\n", 0644);
  const std::string missing = "procband-test-no-such-program";
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    // The result is 0 when the command exited by itself, whatever its code, and -1 when there is
    // no exit code to report.
    int result;
    int code;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"exit 3", {"/bin/sh", "-c", "exit 3"}, 0, 3, ""},
      {"exit 0", {"true"}, 0, 0, ""},
      {"not executable",
       {plain},
       -1,
       -1,
       lines({"Failed to exec [" + plain + "] with error [Permission denied]",
              "Exec failed for [" + plain + "]"})},
      {"missing program",
       {missing},
       -1,
       -1,
       lines({"Failed to exec [" + missing + "] with error [No such file or directory]",
              "Exec failed for [" + missing + "]"})},
      {"killed", {"/bin/sh", "-c", "kill -KILL $$"}, -1, -1,
       line("Abnormal termination of [/bin/sh]")},
  };
  // Each case is copied because argv_of needs strings it may hand out as writable.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    // Output adds up over the cases, so each one compares only what it added.
    const std::string before = output();
    int code = -1;
    EXPECT_EQ(procband_run_command(argv_of(c.argv).data(), &code), c.result);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(output().substr(before.size()), c.out);
  }
}

// The handler is set before target_ready, so a SIGTERM sent after that point gives exit code 5 and
// not an end by the signal.
void exit_5_on_sigterm() {
  ::signal(SIGTERM, [](int) { ::_exit(5); });
  target_ready();
  for (;;) ::pause();
}

void exit_4_at_once() {
  target_ready();
  ::_exit(4);
}

// Wall clock in whole seconds, the unit of the exit log, so that a logged time can be bracketed.
unsigned long now_seconds() {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  return static_cast<unsigned long>(tv.tv_sec);
}

TEST_F(TargetTest, StoppingATargetRecordsHowItEnded) {
  struct Case {
    const char* name;
    void (*body)();
    bool kill_first;
    // An end by a signal is recorded as 128 plus its number: 143 for SIGTERM (15), 137 for SIGKILL
    // (9).
    int status;
  };
  const Case cases[] = {
      {"ended by the SIGTERM sent", wait_for_signals, false, 143},
      {"killed before", wait_for_signals, true, 137},
      {"exits on SIGTERM", exit_5_on_sigterm, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(exit_log().c_str());
    ::unlink(history().c_str());
    start_target(c.body);
    const pid_t target = procband_ctx.target_pid;
    if (c.kill_first) {
      ::kill(target, SIGKILL);
      siginfo_t info{};
      // WNOWAIT waits for the death but leaves the target unreaped. A plain wait would take the
      // status 137 away from procband_reap_target.
      ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(target), &info, WEXITED | WNOWAIT), 0);
    }
    // Cleared after the start, so that only signals sent by the reaping are counted.
    g_signals_sent.clear();
    const unsigned long start = now_seconds();
    procband_reap_target();
    EXPECT_EQ(procband_ctx.target_running, 0u);
    EXPECT_EQ(procband_ctx.exit_status, c.status);
    // A target that is already dead gets its SIGTERM too, since its exit was not announced; the
    // recorded status stays 137.
    ASSERT_EQ(g_signals_sent.size(), 1u);
    EXPECT_EQ(g_signals_sent[0], std::make_pair(target, SIGTERM));

    const std::vector<unsigned long> fields = exit_log_fields();
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], static_cast<unsigned long>(::getpid()));
    EXPECT_EQ(fields[1], 4321u);
    EXPECT_EQ(fields[2], static_cast<unsigned long>(c.status));
    EXPECT_GE(fields[3], start);
    EXPECT_LE(fields[3], now_seconds());
    // The same time went into the exit history.
    EXPECT_EQ(testsupport::read_file(history()), std::to_string(fields[3]) + "\n");
    // The last line must be complete, so that a later entry starts on its own line.
    EXPECT_EQ(testsupport::read_file(exit_log()).back(), '\n');
  }
  EXPECT_EQ(output(), "");
}

TEST_F(TargetTest, AnAnnouncedExitIsNotSignalledAndKeepsItsTime) {
  start_target(exit_4_at_once);
  // Set by hand, this marks the exit as announced: the reaping then sends no signal and takes the
  // time from exit_time.
  procband_ctx.exit_notified = 1;
  // Only the seconds reach the log; the 89 is dropped.
  procband_ctx.exit_time = {1234567, 89};
  g_signals_sent.clear();
  procband_reap_target();
  EXPECT_TRUE(g_signals_sent.empty());
  EXPECT_EQ(testsupport::read_file(exit_log()),
            std::to_string(::getpid()) + " 4321 4 1234567\n");
  // The history got its line when the exit was announced, not now.
  EXPECT_NE(::access(history().c_str(), F_OK), 0);
}

TEST_F(TargetTest, NothingRunningNothingDone) {
  // No target was started, so this must return without a signal, a log entry or a message.
  procband_reap_target();
  EXPECT_TRUE(g_signals_sent.empty());
  EXPECT_NE(::access(exit_log().c_str(), F_OK), 0);
  EXPECT_EQ(output(), "");
}

TEST_F(TargetTest, PostExitRunsTheScriptAndLogsOnlyWhenLaunched) {
  const std::string fails = make_file("fails.sh", "#!/bin/sh\nexit 2\n", 0755);
  const std::string succeeds = make_file("succeeds.sh", "#!/bin/sh\nexit 0\n", 0755);
  const std::string not_executable = make_file("plain.sh", "#!/bin/sh\nexit 0\n", 0644);
  struct Case {
    const char* name;
    std::string script;
    // Decides only whether the exit is logged. The script runs either way, as the last case shows
    // by its message.
    uint32_t launched;
    std::string out;
  };
  const Case cases[] = {
      {"script fails", fails, 1, line("Post exit script exit with error [2]")},
      {"script succeeds", succeeds, 1, ""},
      {"script not executable",
       not_executable,
       1,
       lines({"Failed to exec [" + not_executable + "] with error [Permission denied]",
              "Exec failed for [" + not_executable + "]"})},
      {"not launched", fails, 0, line("Post exit script exit with error [2]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(exit_log().c_str());
    env_.set("POST_EXIT_SCRIPT_PATH", c.script);
    procband_ctx.launched = c.launched;
    // Planted here and expected back as the third field of the log, so the script's own exit code
    // 2 must not replace it.
    procband_ctx.exit_status = 9;
    const std::string before = output();
    procband_post_exit();
    EXPECT_EQ(output().substr(before.size()), c.out);
    const bool logged = ::access(exit_log().c_str(), F_OK) == 0;
    EXPECT_EQ(logged, c.launched == 1);
    if (logged) {
      EXPECT_EQ(exit_log_fields().at(2), 9u);
    }
  }
}

// A failure that stops the launcher stops a running target first.
TEST_F(TargetTest, StopAndEndStopsTheTargetFirst) {
  // procband_stop_and_end ends the process that calls it, so a child plays the launcher, and its
  // pid is the one in the log.
  const ChildOutcome child = in_child([this] {
    start_target(wait_for_signals);
    procband_stop_and_end();
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(output(), "");
  const std::vector<unsigned long> fields = exit_log_fields();
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], static_cast<unsigned long>(child.pid));
  // 128 + 15: the target ended by SIGTERM and was reaped before the launcher exited with 1.
  EXPECT_EQ(fields[2], 143u);
}

using ProcFilesTest = LauncherTest;

TEST_F(ProcFilesTest, CoredumpFilterReadsBackAndFaultNotifyIsAbsent) {
  // An idle child gives the test a /proc directory to write to without changing the test's own
  // settings.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (;;) ::pause();
  }
  EXPECT_EQ(procband_set_coredump_filter(pid), 0);
  // The kernel prints the mask as eight hexadecimal digits; 7b has bits 0, 1 and 3 to 6 set.
  EXPECT_EQ(testsupport::read_file("/proc/" + std::to_string(pid) + "/coredump_filter"),
            "0000007b\n");
  // This kernel has no fault notification file: nothing to do, and nothing made.
  EXPECT_EQ(procband_set_fault_notify(pid, 1), 0);
  EXPECT_EQ(procband_file_exists(("/proc/" + std::to_string(pid) + "/fault_notify").c_str()), 0);
  EXPECT_EQ(output(), "");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST_F(ProcFilesTest, WriteFileReportsAFailedWrite) {
  // /dev/full can be opened but refuses the data, while the next path fails at opening because its
  // directory is missing. Both give -1.
  EXPECT_EQ(procband_write_file("/dev/full", "x", 1), -1);
  EXPECT_EQ(procband_write_file(path("none/f").c_str(), "x", 1), -1);
  const std::string f = path("f");
  EXPECT_EQ(procband_write_file(f.c_str(), "abc", 3), 0);
  EXPECT_EQ(procband_write_file(f.c_str(), nullptr, 0), 0);  // truncates
  EXPECT_EQ(testsupport::read_file(f), "");
  EXPECT_EQ(procband_file_exists(f.c_str()), 1);
  EXPECT_EQ(procband_delete_file(f.c_str()), 0);
  EXPECT_EQ(procband_file_exists(f.c_str()), 0);
  // The file helpers report failure by their result alone; the message is left to the caller.
  EXPECT_EQ(output(), "");
}

}  // namespace
}  // namespace procband_test

// Single passes of the event loop with the signal descriptor open, as a
// separately run target would be supervised: the target is a child of this
// process, and the process manager a helper that counts the SIGUSR1 it gets.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher_fixture.h"

namespace procband_test {
namespace {

// No state may have this value: pass() presets the next state to it, so a result of 99 means that
// procband_poll_events() returned without choosing one.
constexpr int kUntouched = 99;

// The process manager: counts SIGUSR1, writes a byte to FD for each, and
// exits with the count on SIGTERM.
[[noreturn]] void manager(int fd) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGTERM);
  ::sigprocmask(SIG_SETMASK, &set, nullptr);
  // The exit status keeps only the low 8 bits of this count. On Linux sigwaitinfo() takes the
  // lowest pending signal first, so a waiting SIGUSR1 (10) is still counted before SIGTERM (15)
  // ends the loop.
  int count = 0;
  for (;;) {
    const int sig = ::sigwaitinfo(&set, nullptr);
    if (sig == SIGTERM) ::_exit(count);
    if (sig == SIGUSR1) {
      ++count;
      const char byte = 'u';
      if (::write(fd, &byte, 1) != 1) ::_exit(100);
    }
  }
}

void exit_3() {
  target_ready();
  ::_exit(3);
}

void exit_69() {
  target_ready();
  ::_exit(69);
}

// Announces its exit to its parent (the launcher) on each SIGUSR2.
void announce_on_sigusr2() {
  // SIGUSR2 has to be blocked before target_ready(): its default action would end the process if
  // one arrived before sigwaitinfo().
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR2);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  target_ready();
  for (;;) {
    if (::sigwaitinfo(&set, nullptr) == SIGUSR2) ::kill(::getppid(), SIGUSR1);
  }
}

class PollLoopTest : public TargetTest {
 protected:
  PollLoopTest() {
    // First: the manager starts with SIGUSR1 and SIGTERM blocked already.
    if (procband_setup_signal_fd() != 0) throw std::runtime_error("signal descriptor");
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    manager_ = ::fork();
    if (manager_ == 0) {
      ::close(pipe_fds[0]);
      manager(pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    // With the write end closed on this side, the read end reports end of file if the manager
    // dies, and manager_got_one() fails at once instead of waiting out its 5 seconds.
    manager_fd_ = pipe_fds[0];
    procband_ctx.parent_pid = manager_;
    g_signals_sent.clear();
  }

  ~PollLoopTest() override {
    ::kill(manager_, SIGKILL);
    ::waitpid(manager_, nullptr, 0);
    ::close(manager_fd_);
    procband_restore_priority();
    // Drop what is still pending, then give the signals their usual actions.
    const sigset_t set = blocked();
    // A zero timeout makes sigtimedwait() fetch only what is already pending. Unblocking with a
    // SIGTERM or SIGINT still pending would kill the test process.
    const timespec now{};
    while (::sigtimedwait(&set, nullptr, &now) > 0) {
    }
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  }

  static sigset_t blocked() {
    sigset_t set;
    sigemptyset(&set);
    // These have to be the signals that procband_setup_signal_fd() blocks, since the destructor
    // both drains and unblocks this set.
    for (int sig : {SIGINT, SIGQUIT, SIGCHLD, SIGTERM, SIGUSR1}) sigaddset(&set, sig);
    return set;
  }

  // One pass for STATE; the next state it wrote, or kUntouched.
  int pass(int state) {
    int next = kUntouched;
    EXPECT_EQ(procband_poll_events(state, &next), 0);
    return next;
  }

  // SIGUSR1 the manager received (each counted once it arrived).
  int manager_count() {
    ::kill(manager_, SIGTERM);
    // The wait reaps the manager, so its count can be taken once in a test. A manager ended by a
    // signal gives -1.
    int status = 0;
    ::waitpid(manager_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Takes one byte off the pipe, and so waits up to 5 seconds for a SIGUSR1 to be counted. Equal
  // signals do not queue: a second SIGUSR1 sent while the first is pending would be missing from
  // the count.
  bool manager_got_one() {
    pollfd p{manager_fd_, POLLIN, 0};
    char byte;
    return ::poll(&p, 1, 5000) == 1 && ::read(manager_fd_, &byte, 1) == 1;
  }

  std::vector<std::pair<pid_t, int>> sent(int sig) const {
    std::vector<std::pair<pid_t, int>> out;
    for (const auto& s : g_signals_sent) {
      if (s.second == sig) out.push_back(s);
    }
    return out;
  }

  pid_t manager_ = -1;
  int manager_fd_ = -1;
};

TEST_F(PollLoopTest, TheSignalDescriptorIsOpenedOnceWithTheFiveSignalsBlocked) {
  const int fd = procband_ctx.pollfd[PROCBAND_POLL_SIGNALS].fd;
  ASSERT_GE(fd, 0);
  EXPECT_EQ(procband_ctx.pollfd[PROCBAND_POLL_SIGNALS].events, POLLIN);
  EXPECT_EQ(procband_setup_signal_fd(), 0);
  EXPECT_EQ(procband_ctx.pollfd[PROCBAND_POLL_SIGNALS].fd, fd);
  sigset_t mask;
  ::sigprocmask(SIG_BLOCK, nullptr, &mask);
  for (int sig : {SIGINT, SIGQUIT, SIGCHLD, SIGTERM, SIGUSR1}) EXPECT_TRUE(sigismember(&mask, sig));
  const std::string info = testsupport::read_file("/proc/self/fdinfo/" + std::to_string(fd));
  // Signal N is bit N-1: SIGINT 0x2, SIGQUIT 0x4, SIGUSR1 0x200, SIGTERM 0x4000 and SIGCHLD
  // 0x10000 add up to 0x14206.
  EXPECT_NE(info.find("sigmask:\t0000000000014206\n"), std::string::npos) << info;
  EXPECT_NE(info.find("flags:\t02004002\n"), std::string::npos) << info;  // close-on-exec, non-blocking
}

TEST_F(PollLoopTest, ATargetExitIsRecordedAndDecidesTheNextState) {
  struct Case {
    const char* name;
    void (*body)();
    bool kill;
    int status;
    int next;
  };
  // A target killed by a signal is recorded as 128 plus its number, here 128 + 9 = 137. Exit
  // status 3 leads to a restart, while 69 and the kill lead to termination.
  const Case cases[] = {
      {"exits 3", exit_3, false, 3, PROCBAND_STATE_RESTART},
      {"exits 69", exit_69, false, 69, PROCBAND_STATE_TERMINATE},
      {"killed", wait_for_signals, true, 137, PROCBAND_STATE_TERMINATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(exit_log().c_str());
    start_target(c.body);
    if (c.kill) ::kill(procband_ctx.target_pid, SIGKILL);
    EXPECT_EQ(pass(PROCBAND_STATE_UP), c.next);
    EXPECT_EQ(procband_ctx.target_running, 0u);
    EXPECT_EQ(procband_ctx.exit_status, c.status);
    const std::vector<unsigned long> fields = exit_log_fields();
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], static_cast<unsigned long>(::getpid()));
    EXPECT_EQ(fields[1], static_cast<unsigned long>(manager_));
    EXPECT_EQ(fields[2], static_cast<unsigned long>(c.status));
  }
  EXPECT_EQ(output(), "");
}

TEST_F(PollLoopTest, TheTargetsAnnouncementIsPassedOnOnce) {
  start_target(announce_on_sigusr2);
  ::kill(procband_ctx.target_pid, SIGUSR2);
  // The first announcement writes a state, though it is the same one; the second below writes
  // none, which pass() tells apart through kUntouched.
  EXPECT_EQ(pass(PROCBAND_STATE_UP), PROCBAND_STATE_UP);
  EXPECT_EQ(procband_ctx.exit_notified, 1u);
  const std::string first = testsupport::read_file(history());
  EXPECT_EQ(first, std::to_string(procband_ctx.exit_time.tv_sec) + "\n");
  ASSERT_TRUE(manager_got_one());
  EXPECT_EQ(sent(SIGUSR1), (std::vector<std::pair<pid_t, int>>{{manager_, SIGUSR1}}));

  // A second announcement changes nothing.
  ::kill(procband_ctx.target_pid, SIGUSR2);
  EXPECT_EQ(pass(PROCBAND_STATE_UP), kUntouched);
  EXPECT_EQ(testsupport::read_file(history()), first);
  EXPECT_EQ(sent(SIGUSR1).size(), 1u);
  EXPECT_EQ(manager_count(), 1);
  EXPECT_EQ(output(), "");
}

TEST_F(PollLoopTest, AnnouncementsFromOtherProcessesAreIgnored) {
  start_target(wait_for_signals);
  ::kill(::getpid(), SIGUSR1);
  // The sender is the test process rather than the running target, so nothing is recorded or
  // passed on, and no state is written.
  EXPECT_EQ(pass(PROCBAND_STATE_UP), kUntouched);
  EXPECT_EQ(procband_ctx.exit_notified, 0u);
  EXPECT_EQ(testsupport::read_file(history()), "");
  EXPECT_EQ(manager_count(), 0);
  EXPECT_TRUE(exit_log_fields().empty());
}

TEST_F(PollLoopTest, SigtermStopsTheTargetAndEndsWith15) {
  // SIGTERM ends the calling process, so the pass runs in a child. Two statuses come out of it: 15
  // for the launcher itself, and 128 + 15 = 143 for the target in the exit log.
  const ChildOutcome child = in_child([&] {
    start_target(wait_for_signals);
    ::kill(::getpid(), SIGTERM);
    int next = kUntouched;
    procband_poll_events(PROCBAND_STATE_UP, &next);
    ::_exit(99);  // not reached
  });
  EXPECT_EQ(child.status, 15);
  // The target got SIGTERM and was reaped by the launcher's child.
  const std::vector<unsigned long> fields = exit_log_fields();
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], static_cast<unsigned long>(child.pid));
  EXPECT_EQ(fields[2], 143u);
}

TEST_F(PollLoopTest, AnInterruptWhileDormantTerminates) {
  for (int sig : {SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sig);
    ::kill(::getpid(), sig);
    EXPECT_EQ(pass(PROCBAND_STATE_DORMANT), PROCBAND_STATE_TERMINATE);
  }
}

TEST_F(PollLoopTest, PriorityIsRaisedOnlyWhileUp) {
  ::kill(::getpid(), SIGINT);
  // SIGINT is sent to give the pass an event. It leaves an up launcher up, but the same signal in
  // the dormant state below terminates and brings the priority back to 0.
  EXPECT_EQ(pass(PROCBAND_STATE_UP), PROCBAND_STATE_UP);
  errno = 0;
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), -5);
  EXPECT_EQ(procband_ctx.priority, -5);
  ::kill(::getpid(), SIGINT);
  EXPECT_EQ(pass(PROCBAND_STATE_DORMANT), PROCBAND_STATE_TERMINATE);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), 0);
  EXPECT_EQ(procband_ctx.priority, 0);
  EXPECT_EQ(output(), "");
}

// A post-exit script must not inherit the blocked signals.
TEST_F(PollLoopTest, CommandsRunWithTheUsualSignalActions) {
  char sh[] = "/bin/sh";
  char c[] = "-c";
  // A signal mask survives exec. With SIGTERM still blocked, the shell's own signal would stay
  // pending and the script would go on to exit 0, so the abnormal end shows that the mask was
  // reset.
  char script[] = "kill -TERM $$; exit 0";
  char* const argv[] = {sh, c, script, nullptr};
  int code = -1;
  EXPECT_EQ(procband_run_command(argv, &code), -1);
  EXPECT_EQ(output(), line("Abnormal termination of [/bin/sh]"));
}

}  // namespace
}  // namespace procband_test

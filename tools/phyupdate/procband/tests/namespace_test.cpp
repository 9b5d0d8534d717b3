// Launcher files that need a private mount namespace: the cgroup tree (a
// fresh tmpfs on /sys/fs/cgroup inside tests/nsrun) and a read-only state
// directory.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "launcher_fixture.h"

namespace procband_test {
namespace {

constexpr const char* kControllers[] = {"cpu",     "cpuacct", "cpuset", "memory",
                                        "devices", "freezer", "net_cls"};

// Uses an idle child as the process to be set up. The controllers are plain directories on a
// tmpfs, so a tasks file holds exactly the bytes the launcher wrote.
class ChildSetupTest : public LauncherTest {
 protected:
  void SetUp() override {
    // Comes before anything below touches /sys/fs/cgroup, which outside the private namespace
    // would be the system's own tree.
    SKIP_UNLESS_NSRUN();
    score_ = make_dir("score");
    set_record_paths(score_, score_, "svc");
    procband_ctx.launched = 1;
    for (const char* controller : kControllers) {
      // The tree outlives a single test, so directories may already exist and that failure is
      // ignored. The old tasks file is removed, since a leftover would look like a write by the
      // current test.
      const std::string dir = std::string("/sys/fs/cgroup/") + controller;
      ::mkdir(dir.c_str(), 0755);
      ::mkdir((dir + "/grp").c_str(), 0755);
      ::unlink((dir + "/grp/tasks").c_str());
    }
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      // The child must never return from here, or it would go on running the test program as a
      // second copy.
      for (;;) ::pause();
    }
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when child_ is still -1, and kill(-1) would signal
    // every process it may reach.
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }

  static std::string tasks(const char* controller) {
    return std::string("/sys/fs/cgroup/") + controller + "/grp/tasks";
  }
  std::string pid_file() const { return score_ + "/svc.procpid"; }

  std::string score_;
  pid_t child_ = -1;
};

TEST_F(ChildSetupTest, PutsTheTargetInEveryCgroupAndPublishesItsPid) {
  env_.set("PROCESS_CGROUP", "grp");
  env_.set("PROCESS_OOM_SCORE_ADJ", "500");
  ASSERT_EQ(procband_setup_child(child_), 0);
  for (const char* controller : kControllers) {
    // The pid in a tasks file has no newline, while the pid file checked below ends with one.
    EXPECT_EQ(testsupport::read_file(tasks(controller)), std::to_string(child_)) << controller;
  }
  EXPECT_EQ(testsupport::read_file("/proc/" + std::to_string(child_) + "/oom_score_adj"), "500\n");
  EXPECT_EQ(testsupport::read_file(pid_file()), std::to_string(child_) + "\n");
  EXPECT_EQ(output(), "");
}

TEST_F(ChildSetupTest, AMissingControllerStopsTheSetUp) {
  env_.set("PROCESS_CGROUP", "grp");
  // This works because SetUp removed the tasks file and left the directory empty. The next SetUp
  // creates it again.
  ASSERT_EQ(::rmdir("/sys/fs/cgroup/memory/grp"), 0);
  EXPECT_EQ(procband_setup_child(child_), -1);
  EXPECT_EQ(output(), line("Failed to write pid to file [/sys/fs/cgroup/memory/grp/tasks]"));
  // The controllers before it were written, none after it, and no pid file.
  EXPECT_EQ(testsupport::read_file(tasks("cpuset")), std::to_string(child_));
  EXPECT_NE(::access(tasks("devices").c_str(), F_OK), 0);
  EXPECT_NE(::access(pid_file().c_str(), F_OK), 0);
}

TEST_F(ChildSetupTest, WithoutCgroupOnlyThePidFile) {
  ASSERT_EQ(procband_setup_child(child_), 0);
  EXPECT_NE(::access(tasks("cpu").c_str(), F_OK), 0);
  // The child inherits its score at the fork, so it is compared with this process's score and not
  // with a fixed number.
  EXPECT_EQ(testsupport::read_file("/proc/" + std::to_string(child_) + "/oom_score_adj"),
            testsupport::read_file("/proc/self/oom_score_adj"));
  EXPECT_EQ(testsupport::read_file(pid_file()), std::to_string(child_) + "\n");
}

TEST_F(ChildSetupTest, NotLaunchedWritesNothing) {
  env_.set("PROCESS_CGROUP", "grp");
  env_.set("PROCESS_OOM_SCORE_ADJ", "500");
  procband_ctx.launched = 0;
  // The variables are set on purpose: the cleared flag alone must keep the launcher from acting on
  // them, and the call still counts as a success.
  EXPECT_EQ(procband_setup_child(child_), 0);
  EXPECT_NE(::access(tasks("cpu").c_str(), F_OK), 0);
  EXPECT_NE(::access(pid_file().c_str(), F_OK), 0);
  EXPECT_EQ(testsupport::read_file("/proc/" + std::to_string(child_) + "/oom_score_adj"),
            testsupport::read_file("/proc/self/oom_score_adj"));
}

using ReadOnlyStateTest = LauncherTest;

// Mode bits do not stop root, a read-only mount does.
TEST_F(ReadOnlyStateTest, AStateFileThatCannotBeWrittenIsReportedAndTheLauncherGoesOn) {
  SKIP_UNLESS_NSRUN();
  const std::string state = make_dir("state");
  // The directory is bound onto itself to become a mount of its own, which the second call can
  // make read-only. The flag needs that second call, because the kernel ignores it when the bind
  // is first made. The mount is detached at the end so that the fixture can remove the directory.
  ASSERT_EQ(::mount(state.c_str(), state.c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(::mount(nullptr, state.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  set_record_paths(state, state, "foo");
  procband_write_state(PROCBAND_STATE_DORMANT);
  // The state file's name carries the pid of the writing process. For pid 77 it is
  // "foo#77_procband_state".
  const std::string file = state + "/foo#" + std::to_string(::getpid()) + "_procband_state";
  EXPECT_EQ(output(), line("Failed to write the process state [dormant] to [" + file + "]"));
  EXPECT_NE(::access(file.c_str(), F_OK), 0);
  ::umount2(state.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace procband_test

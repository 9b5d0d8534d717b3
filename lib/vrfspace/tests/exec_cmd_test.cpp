// exec_cmd: the results for each way a child ends, the child callbacks'
// programs and messages, and a child that leaves the parent's stdio alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/magic.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "vrfspace.h"
#include "vrftest.h"

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

int32_t succeed(const char*, uint16_t) { return 0; }
int32_t fail_with_value(const char*, uint16_t value) { return -static_cast<int32_t>(value); }
int32_t killed(const char*, uint16_t) {
  raise(SIGKILL);
  return 0;
}
int32_t exits_3(const char*, uint16_t) { _exit(3); }

TEST(ExecCmd, ResultForEachWayTheChildEnds) {
  struct Case {
    exec_cmd_fn fn;
    int32_t value;
    int32_t result;
  };
  for (const Case& c : {Case{succeed, 0, 0}, Case{exits_3, 0, -3}, Case{killed, 0, -10},
                        Case{fail_with_value, 5, -5},
                        // The value reaches the callback cut to 16 bits.
                        Case{fail_with_value, 0x10007, -7}}) {
    CaptureStderr();
    EXPECT_EQ(exec_cmd("x", c.value, c.fn), c.result);
    GetCapturedStderr();
  }
  CaptureStderr();
  EXPECT_EQ(exec_cmd("x", ENOENT, fail_with_value), -ENOENT);
  EXPECT_EQ(GetCapturedStderr(), "Failed to run command in child : No such file or directory\n");
}

// A caller that ignores SIGCHLD (whose plain children the kernel reaps
// before they can be waited for) still gets the child's own result.
TEST(ExecCmd, CallerIgnoringSigchldGetsTheChildsResult) {
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
  CaptureStderr();
  EXPECT_EQ(exec_cmd("x", 0, succeed), 0);
  EXPECT_EQ(exec_cmd("x", 0, exits_3), -3);
  EXPECT_EQ(exec_cmd("x", 0, killed), -10);
  GetCapturedStderr();
  ignore.sa_handler = SIG_DFL;
  ignore.sa_flags = SA_NOCLDWAIT;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, nullptr), 0);
  EXPECT_EQ(exec_cmd("x", 0, exits_3), -3);
  ASSERT_EQ(sigaction(SIGCHLD, &saved, nullptr), 0);
}

// Takes every child of the process, as a caller's own reaping thread would,
// while g_reaping is set.
std::atomic<bool> g_reaping{false};
void reap_every_child() {
  while (g_reaping) {
    int status = 0;
    if (waitpid(-1, &status, __WALL) < 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

bool is_live_namespace(const std::string& name) {
  struct statfs fs;
  return statfs(("/run/netns/" + name).c_str(), &fs) == 0 &&
         fs.f_type == static_cast<decltype(fs.f_type)>(NSFS_MAGIC);
}

class CallerKinds : public vrftest::VrfTableTest {};

// The commands' own exit statuses reach the caller whatever it does with its
// children: the kernel reaps by itself the children of a caller that ignores
// SIGCHLD or asks for no zombies, and a caller's thread may reap any child.
TEST_F(CallerKinds, EveryCallerGetsTheCommandsOwnStatus) {
  struct Kind {
    const char* what;
    void (*handler)(int);
    int flags;
    bool reaper;
  };
  constexpr int kRuns = 8;
  int n = 0;
  for (const Kind& k : {Kind{"SIGCHLD ignored", SIG_IGN, 0, false},
                        Kind{"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT, false},
                        Kind{"a thread reaping every child", SIG_DFL, 0, true}}) {
    SCOPED_TRACE(k.what);
    struct sigaction act {}, saved {};
    act.sa_handler = k.handler;
    act.sa_flags = k.flags;
    ASSERT_EQ(sigaction(SIGCHLD, &act, &saved), 0);
    g_reaping = k.reaper;
    std::thread reaper;
    if (k.reaper) reaper = std::thread(reap_every_child);
    std::vector<std::string> names;
    std::vector<int32_t> made, again;
    CaptureStderr();
    for (int i = 0; i < kRuns; ++i) {
      names.push_back("vrf.kind" + std::to_string(n++));
      ASSERT_EQ(vrf_shm_add_vrf(names.back().c_str()), 0);
      // ip netns add and sysctl, both run through exec_cmd.
      made.push_back(find_or_create_netns(names.back().c_str()));
      // ip refuses a namespace that exists with its exit status 1.
      again.push_back(exec_cmd(names.back().c_str(), 0, vrf_shm_netns_add_child));
    }
    GetCapturedStderr();
    g_reaping = false;
    if (reaper.joinable()) reaper.join();
    ASSERT_EQ(sigaction(SIGCHLD, &saved, nullptr), 0);
    EXPECT_EQ(made, std::vector<int32_t>(kRuns, 0));
    EXPECT_EQ(again, std::vector<int32_t>(kRuns, -1));
    for (const auto& name : names) {
      EXPECT_TRUE(is_live_namespace(name)) << name;
      EXPECT_EQ(nurv_state().count("bind " + std::to_string(vrftest::inode_of("/run/netns/" + name)) +
                                   " " + name),
                1u)
          << name;
    }
  }
}

// Hides /sbin's programs (a tmpfs over /usr/sbin) for one test.
class MissingPrograms : public vrftest::VrfTest {
 protected:
  void SetUp() override {
    vrftest::VrfTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(mount("hide", "/usr/sbin", "tmpfs", 0, nullptr), 0);
    hidden_ = true;
  }
  void TearDown() override {
    if (hidden_) umount2("/usr/sbin", MNT_DETACH);
    vrftest::VrfTest::TearDown();
  }
  bool hidden_ = false;
};

// A command that ran and failed: its own exit status or -10, the command and
// how it ended on standard error after its own words, and errno 0 (the
// result is no error number).
class FailingIp : public vrftest::VrfTest {};

TEST_F(FailingIp, SaysHowTheCommandEnded) {
  struct Case {
    const char* what;
    std::string ip;
    int32_t result;
    std::string err;
  };
  for (const Case& c : {
           Case{"exit 1", "echo 'ip: File exists' >&2\nexit 1\n", -1,
                "ip: File exists\n/sbin/ip netns add vrf.x exited with status 1\n"},
           Case{"exit 3", "exit 3\n", -3, "/sbin/ip netns add vrf.x exited with status 3\n"},
           Case{"exit 10", "exit 10\n", -10, "/sbin/ip netns add vrf.x exited with status 10\n"},
           Case{"killed", "kill -KILL $$\n", -10,
                "/sbin/ip netns add vrf.x was ended by signal 9 (Killed)\n"},
       }) {
    SCOPED_TRACE(c.what);
    install_ip_stand_in(c.ip);
    CaptureStderr();
    errno = EINVAL;
    EXPECT_EQ(exec_cmd("vrf.x", 0, vrf_shm_netns_add_child), c.result);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(GetCapturedStderr(), c.err);
    remove_ip_stand_in();
  }
}

TEST_F(MissingPrograms, FailedStartGivesItsErrno) {
  CaptureStderr();
  errno = 0;
  EXPECT_EQ(exec_cmd("vrf.x", 0, vrf_shm_netns_add_child), -ENOENT);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(GetCapturedStderr(),
            "Failed to crreate namespace vrf.x\n"
            "Failed to run command in child : No such file or directory\n");
  CaptureStderr();
  EXPECT_EQ(exec_cmd("vrf.x", 0, cfg_namespace_properties_sysctl_child), -ENOENT);
  EXPECT_EQ(GetCapturedStderr(),
            "Failed to cfg_namespace_properties_sysctl_child for vrf.x\n"
            "Failed to run command in child : No such file or directory\n");
}

TEST_F(MissingPrograms, ChildDoesNotFlushTheParentsBuffers) {
  std::string out = dir_ + "/out";
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FILE* f = fdopen(fd, "w");
    std::fputs("written once\n", f);  // still in f's buffer
    int32_t rc = exec_cmd("vrf.x", 0, vrf_shm_netns_add_child);
    std::fclose(f);
    _exit(rc == -ENOENT ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testsupport::read_file(out), "written once\n");
}

TEST_F(MissingPrograms, ProgramsRunWhenPresent) {
  umount2("/usr/sbin", MNT_DETACH);
  hidden_ = false;
  EXPECT_EQ(exec_cmd("vrf.new", 0, vrf_shm_netns_add_child), 0);
  EXPECT_NE(vrftest::inode_of("/run/netns/vrf.new"), 0u);
  // ip refuses a second namespace of the same name.
  CaptureStderr();
  EXPECT_LT(exec_cmd("vrf.new", 0, vrf_shm_netns_add_child), 0);
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("vrf.new"));
}

}  // namespace

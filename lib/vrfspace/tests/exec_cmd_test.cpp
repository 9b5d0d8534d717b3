// exec_cmd: the results for each way a child ends, the child callbacks'
// programs and messages, and a child that leaves the parent's stdio alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

TEST_F(MissingPrograms, FailedStartGivesItsErrno) {
  CaptureStderr();
  EXPECT_EQ(exec_cmd("vrf.x", 0, vrf_shm_netns_add_child), -ENOENT);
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

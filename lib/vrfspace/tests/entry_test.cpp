// Entering a VRF with a private view of /sys and /etc: side by side with
// "ip netns exec", in process, and when a step of the view fails.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <thread>

#include "vrfspace.h"
#include "vrftest.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vrftest::inode_of;

namespace {

// The command that both programs run inside the VRF. Its output shows the /etc files and the /sys
// mount at once: the resolver address first, then the network devices.
constexpr const char kSeen[] = "cat /etc/resolv.conf; ls /sys/class/net";

// A mount namespace belongs to a thread, so this reads the calling thread's own mounts, not those
// of the process's main thread.
std::string mountinfo() { return testsupport::read_file("/proc/thread-self/mountinfo"); }

// Returns the first line that holds POINT as a whole field, or an empty string. The spaces on both
// sides keep "/sys" from matching a mount such as "/sys/fs/cgroup".
std::string mount_line(const std::string& point) {
  std::istringstream in(mountinfo());
  std::string line;
  while (std::getline(in, line))
    if (line.find(" " + point + " ") != std::string::npos) return line;
  return "";
}

// The names are sorted because readdir gives them in no fixed order. A directory that cannot be
// opened gives an empty list, just as an empty one does.
std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class EtcViewTest : public vrftest::VrfTableTest {
 protected:
  void SetUp() override {
    vrftest::VrfTableTest::SetUp();
    // A skip or a fatal failure in the base set-up returns only from that function, so it has to
    // be checked here before /etc is changed.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(vrf_shm_add_vrf("vrf.x"), 0);
    // The parent directory may exist already, but the VRF's own directory below must be new, or
    // files from elsewhere could join the view.
    ASSERT_EQ(mkdir("/etc/netns", 0755) == 0 || errno == EEXIST, true);
    ASSERT_EQ(mkdir("/etc/netns/vrf.x", 0755), 0);
    testsupport::write_file("/etc/netns/vrf.x/resolv.conf", "nameserver 192.0.2.53\n");
    testsupport::write_file("/etc/resolv.conf", "nameserver 198.51.100.1\n");
  }
};

TEST_F(EtcViewTest, SameViewAsIpNetnsExec) {
  for (bool symlinked : {false, true}) {
    SCOPED_TRACE(symlinked ? "/etc/resolv.conf is a symlink" : "/etc/resolv.conf is a file");
    if (symlinked) {
      testsupport::write_file("/etc/resolv.target", "nameserver 198.51.100.2\n");
      // symlink does not replace an existing path, so the plain file has to go first.
      unlink("/etc/resolv.conf");
      ASSERT_EQ(symlink("resolv.target", "/etc/resolv.conf"), 0);
    }
    // Ours has to run first: "ip netns exec" needs an existing namespace, and vrf.x is so far only
    // registered.
    auto ours = testsupport::run({VRFCTL, "exec", "vrf.x", "sh", "-c", kSeen});
    auto theirs = testsupport::run({"/sbin/ip", "netns", "exec", "vrf.x", "sh", "-c", kSeen});
    ASSERT_EQ(ours.status, 0) << ours.err;
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    // The fixed text is checked as well as the match with ip, so that two equally wrong outputs do
    // not pass.
    EXPECT_EQ(ours.out, "nameserver 192.0.2.53\nlo\n");
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_EQ(ours.err, "");
  }
}

TEST_F(EtcViewTest, ResetRestoresTheCallersNamespacesAndMounts) {
  // Creating the namespace adds a mount of its own under /run/netns, so it is done before the
  // mounts are recorded for comparison.
  ASSERT_EQ(find_or_create_netns("vrf.x"), 0);
  // Starting away from "/" gives the working directory check after the reset something to detect.
  ASSERT_EQ(chdir("/tmp"), 0);
  std::string mounts = mountinfo();
  ino_t net = inode_of("/proc/thread-self/ns/net"), mnt = inode_of("/proc/thread-self/ns/mnt");
  int fds = testsupport::count_open_fds();

  // No descriptor is negative, so values of 0 or more after the call prove that both were written.
  int32_t net_fd = -7, mnt_fd = -7;
  ASSERT_EQ(set_netns_with_etc("vrf.x", &net_fd, &mnt_fd), 0);
  EXPECT_GE(net_fd, 0);
  EXPECT_GE(mnt_fd, 0);
  // Two paths to the same namespace show the same inode number, which is how these tests tell
  // namespaces apart.
  EXPECT_EQ(inode_of("/proc/thread-self/ns/net"), inode_of("/run/netns/vrf.x"));
  EXPECT_NE(inode_of("/proc/thread-self/ns/mnt"), mnt);
  EXPECT_EQ(testsupport::read_file("/etc/resolv.conf"), "nameserver 192.0.2.53\n");
  EXPECT_EQ(list_dir("/sys/class/net"), std::vector<std::string>{"lo"});
  // In mountinfo the file system type is followed by the mount source, so this finds a sysfs
  // mounted with the VRF's name as its source.
  EXPECT_NE(mount_line("/sys").find(" sysfs vrf.x "), std::string::npos) << mount_line("/sys");

  // The reset also closes both descriptors, which the open descriptor count below confirms.
  EXPECT_EQ(reset_netns_with_etc(net_fd, mnt_fd), 0);
  EXPECT_EQ(inode_of("/proc/thread-self/ns/net"), net);
  EXPECT_EQ(inode_of("/proc/thread-self/ns/mnt"), mnt);
  EXPECT_EQ(mountinfo(), mounts);
  EXPECT_EQ(testsupport::count_open_fds(), fds);
  EXPECT_EQ(testsupport::read_file("/etc/resolv.conf"), "nameserver 198.51.100.1\n");
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(cwd, "/");  // entering a mount namespace starts at its root

  CaptureStderr();
  // Neither number is an open descriptor. The four messages show that a failure on the first does
  // not keep the second from being tried.
  EXPECT_EQ(reset_netns_with_etc(900, 901), -EBADF);
  EXPECT_EQ(GetCapturedStderr(),
            "setns failed fd 900 in reset_netns: Bad file descriptor\n"
            "close 900 failed in reset_netns: Bad file descriptor\n"
            "setns failed fd 901 in reset_netns: Bad file descriptor\n"
            "close 901 failed in reset_netns: Bad file descriptor\n");
}

TEST_F(EtcViewTest, EntriesWithoutAPlainCounterpart) {
  // A missing target is made empty when the entry is a regular file.
  testsupport::write_file("/etc/netns/vrf.x/vrf-only.conf", "only here\n");
  // A directory counterpart, a dangling symlink and a directory entry with no
  // counterpart are skipped.
  testsupport::write_file("/etc/netns/vrf.x/ssl", "not a directory\n");
  ASSERT_EQ(symlink("/tmp/nowhere", "/etc/dangling"), 0);
  testsupport::write_file("/etc/netns/vrf.x/dangling", "x\n");
  ASSERT_EQ(mkdir("/etc/netns/vrf.x/subdir", 0755), 0);

  int32_t net_fd = -1, mnt_fd = -1;
  CaptureStderr();
  // Entries that are skipped are reported on standard error but do not make the entry fail.
  ASSERT_EQ(set_netns_with_etc("vrf.x", &net_fd, &mnt_fd), 0);
  std::string err = GetCapturedStderr();
  EXPECT_EQ(testsupport::read_file("/etc/vrf-only.conf"), "only here\n");
  EXPECT_EQ(testsupport::read_file("/etc/resolv.conf"), "nameserver 192.0.2.53\n");
  EXPECT_EQ(reset_netns_with_etc(net_fd, mnt_fd), 0);

  EXPECT_THAT(err, testing::HasSubstr("fopen /etc/ssl failed: Is a directory\n"));
  EXPECT_THAT(err, testing::HasSubstr("fopen /etc/dangling failed: File exists\n"));
  EXPECT_THAT(err, testing::HasSubstr("fopen /etc/subdir failed: No such file or directory\n"));
  // The inode is 0 for a path that does not exist: nothing was created through the dangling
  // symlink.
  EXPECT_EQ(inode_of("/tmp/nowhere"), 0u);
  EXPECT_EQ(inode_of("/etc/subdir"), 0u);
  // The bind is seen only in the private mount namespace, but the file made as its target is in
  // the file system that both namespaces share.
  EXPECT_EQ(testsupport::read_file("/etc/vrf-only.conf"), "");  // left empty outside
}

// A name of 255 characters does not fit the per-VRF directory's path: its
// first 254 characters name another VRF's directory, whose files it must
// not get.
TEST_F(EtcViewTest, LongNamesGetSysButNoEtcFiles) {
  std::string name(255, 'n');
  vrftest::ip({"netns", "add", name});
  const std::string other = "/etc/netns/" + name.substr(0, 254);
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  testsupport::write_file(other + "/resolv.conf", "nameserver 192.0.2.254\n");
  int32_t net_fd = -1, mnt_fd = -1;
  ASSERT_EQ(set_netns_with_etc(name.c_str(), &net_fd, &mnt_fd), 0);
  EXPECT_EQ(list_dir("/sys/class/net"), std::vector<std::string>{"lo"});
  // The plain address shows that neither this VRF's files nor those of the 254-character name were
  // bound.
  EXPECT_EQ(testsupport::read_file("/etc/resolv.conf"), "nameserver 198.51.100.1\n");
  EXPECT_EQ(reset_netns_with_etc(net_fd, mnt_fd), 0);
}

// A thread with a mount namespace of its own (not the main thread's) comes
// back to its own one.
TEST_F(EtcViewTest, ASecondThreadReturnsToItsOwnMountNamespace) {
  ASSERT_EQ(find_or_create_netns("vrf.x"), 0);
  const ino_t main_mnt = inode_of("/proc/thread-self/ns/mnt");
  ino_t own = 0, back = 0;
  int32_t set_rc = -1, reset_rc = -1;
  std::thread t([&] {
    // The thread needs its own root and working directory to change mount namespace. If this
    // fails, own stays 0 and the check after the join reports it.
    if (unshare(CLONE_FS | CLONE_NEWNS) != 0) return;
    own = inode_of("/proc/thread-self/ns/mnt");
    int32_t net_fd = -1, mnt_fd = -1;
    set_rc = set_netns_with_etc("vrf.x", &net_fd, &mnt_fd);
    if (set_rc == 0) reset_rc = reset_netns_with_etc(net_fd, mnt_fd);
    back = inode_of("/proc/thread-self/ns/mnt");
  });
  t.join();
  ASSERT_NE(own, 0u);
  ASSERT_NE(own, main_mnt);
  EXPECT_EQ(set_rc, 0);
  EXPECT_EQ(reset_rc, 0);
  EXPECT_EQ(back, own) << "the thread must return to its own mount namespace, not the main thread's";
  EXPECT_EQ(inode_of("/proc/thread-self/ns/mnt"), main_mnt);
}

TEST_F(EtcViewTest, NullOutPointerIsRefusedFirst) {
  int32_t fd = 5;
  EXPECT_EQ(set_netns_with_etc("vrf.x", nullptr, &fd), -EINVAL);
  EXPECT_EQ(set_netns_with_etc("vrf.x", &fd, nullptr), -EINVAL);
  EXPECT_EQ(fd, 5);
  EXPECT_TRUE(nurv_calls().empty());  // the namespace was not even created
  EXPECT_EQ(inode_of("/run/netns/vrf.x"), 0u);
}

// When the namespace cannot be found, the out values stay as they were; a failure in a later step
// sets both to -1, as the last test checks.
TEST_F(EtcViewTest, MissingNamespaceLeavesTheOutValues) {
  int32_t net_fd = 5, mnt_fd = 6;
  EXPECT_EQ(set_netns_with_etc("vrf.none", &net_fd, &mnt_fd), -ENOENT);
  EXPECT_EQ(set_netns_with_etc("plain", &net_fd, &mnt_fd), -ENOENT);
  EXPECT_EQ(net_fd, 5);
  EXPECT_EQ(mnt_fd, 6);
}

// Makes the system call NR fail with EPERM in this process from now on.
void refuse_syscall(long nr) {
  // Call numbers depend on the architecture, so that is tested first: on x86-64 the jump skips the
  // first "allow", elsewhere everything is allowed. A number equal to NR then falls through to the
  // EPERM return, and any other skips one instruction to the final "allow".
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // The kernel takes a filter from an unprivileged process only with no_new_privs set. The exit
  // status 100 cannot be mistaken for failed checks, whose six bits add up to at most 63.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
    _exit(100);
}

TEST_F(EtcViewTest, FailedStepReturnsItsErrorAndRestoresTheThread) {
  // The namespace must exist before the filter does, because creating it needs the very calls that
  // are refused.
  ASSERT_EQ(find_or_create_netns("vrf.x"), 0);
  struct Case {
    long nr;
    const char* line;
  };
  // With unshare refused the thread never leaves its mount namespace; with mount refused it has
  // already left it and must be brought back.
  for (const Case& c : {Case{SYS_unshare, "unshare failed for vrf.x: Operation not permitted\n"},
                        Case{SYS_mount,
                             "\"mount --make-rslave /\" failed for vrf.x: Operation not "
                             "permitted\n"}}) {
    CaptureStderr();
    // A filter cannot be removed once installed, so each case gets a child. The capture starts
    // before the fork, so the child's messages land in it too.
    pid_t pid = fork();
    if (pid == 0) {
      std::string mounts = mountinfo();
      ino_t net = inode_of("/proc/thread-self/ns/net");
      ino_t mnt = inode_of("/proc/thread-self/ns/mnt");
      int fds = testsupport::count_open_fds();
      refuse_syscall(c.nr);
      int32_t net_fd = 5, mnt_fd = 6;
      int bad = 0;
      // Each failed check sets its own bit in the exit status: 5, for example, means a wrong
      // result (1) and a network namespace that was not restored (4).
      bad |= (set_netns_with_etc("vrf.x", &net_fd, &mnt_fd) != -EPERM) << 0;
      bad |= (net_fd != -1 || mnt_fd != -1) << 1;
      bad |= (inode_of("/proc/thread-self/ns/net") != net) << 2;
      bad |= (inode_of("/proc/thread-self/ns/mnt") != mnt) << 3;
      bad |= (mountinfo() != mounts) << 4;  // /sys was never touched
      bad |= (testsupport::count_open_fds() != fds) << 5;
      // _exit keeps the child from running the exit handlers and flushing the buffers it copied
      // from the test program.
      _exit(bad);
    }
    int status = 0;
    // Waiting first ensures that the child has written all its messages before the capture is
    // read.
    waitpid(pid, &status, 0);
    EXPECT_EQ(GetCapturedStderr(), c.line);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
  }
}

}  // namespace

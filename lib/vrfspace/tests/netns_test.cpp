// Entering, leaving and removing named network namespaces, checked through
// the kernel: the inode of the thread's namespace, mount points, ip netns.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>

#include "vrfspace.h"
#include "vrftest.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vrftest::inode_of;
using vrftest::ip;
using vrftest::thread_netns_inode;

namespace {

class NetnsTest : public vrftest::VrfTest {};

TEST_F(NetnsTest, NamesThatAreNotOneComponentTouchNothing) {
  ip({"netns", "add", "keep"});  // makes /run/netns a mount point
  ASSERT_TRUE(vrftest::is_mount_point("/run/netns"));
  // The namespace inode and the descriptor count are taken before the calls, so the checks at the
  // end can show that a refused name neither moved the thread nor left anything open.
  ino_t own = thread_netns_inode();
  int fds = testsupport::count_open_fds();

  // The wrappers bring the calls to one signature, so every bad name goes through all five. The
  // other arguments are plain valid-looking values, which leaves the name as the reason for the
  // refusal.
  const std::vector<std::pair<const char*, std::function<int32_t(const char*)>>> calls = {
      {"delete_netns", [](const char* n) { return delete_netns(n); }},
      {"set_netns_no_add", [](const char* n) { return set_netns_no_add(n); }},
      {"cfg_kernel_dev", [](const char* n) { return cfg_kernel_dev(n, 1); }},
      {"cfg_kernel_dev_id", [](const char* n) { return cfg_kernel_dev_id(n, 1, 7, 0); }},
      {"cfg_namespace_properties", [](const char* n) { return cfg_namespace_properties(n); }},
  };
  for (const char* name : {"", ".", "..", "a/b", "x/../../y", "keep/"}) {
    for (const auto& [what, call] : calls) {
      EXPECT_EQ(call(name), -EINVAL) << what << "(\"" << name << "\")";
    }
  }
  EXPECT_EQ(delete_netns(nullptr), -EINVAL);
  // Joined to the namespace directory, ".." would resolve to /run, and "" or "." to /run/netns
  // itself. A delete that let them through could unmount either one.
  EXPECT_TRUE(vrftest::is_mount_point("/run"));
  EXPECT_TRUE(vrftest::is_mount_point("/run/netns"));
  // "keep/" differs from an existing name by its slash alone, so this namespace must survive the
  // delete.
  EXPECT_NE(inode_of("/run/netns/keep"), 0u);
  EXPECT_EQ(thread_netns_inode(), own);
  EXPECT_EQ(testsupport::count_open_fds(), fds);
  EXPECT_TRUE(nurv_calls().empty());
}

TEST_F(NetnsTest, DeleteRemovesTheNamespace) {
  ip({"netns", "add", "vrf.red"});
  ASSERT_NE(ip({"netns", "list"}).find("vrf.red"), std::string::npos);
  EXPECT_EQ(delete_netns("vrf.red"), 0);
  EXPECT_EQ(inode_of("/run/netns/vrf.red"), 0u);
  EXPECT_EQ(ip({"netns", "list"}), "");
}

TEST_F(NetnsTest, DeleteOfANameThatDoesNotFitIsRefused) {
  // 256 is one more than the 255 characters Linux allows in a file name; 5000 is also longer than
  // a whole path may be (4096).
  for (size_t len : {256u, 5000u}) {
    std::string name(len, 'n');
    CaptureStderr();
    // On Linux 36 is ENAMETOOLONG.
    EXPECT_EQ(delete_netns(name.c_str()), -36);
    EXPECT_EQ(GetCapturedStderr(), "Cannot formulate namespace file \"" + name + "\"\n");
  }
  // 255 characters still form a path.
  CaptureStderr();
  // ENOENT shows that the name passed the length check and failed because no such file exists.
  EXPECT_EQ(delete_netns(std::string(255, 'n').c_str()), -ENOENT);
  GetCapturedStderr();
}

TEST_F(NetnsTest, FailedDeleteGivesTheUmountLine) {
  CaptureStderr();
  EXPECT_EQ(delete_netns("missing"), -ENOENT);
  EXPECT_EQ(GetCapturedStderr(),
            "Cannot umount2 namespace file \"/var/run/netns/missing\": No such file or directory\n");
  // A file that is not a mount point stays in place.
  testsupport::write_file("/run/netns/plain", "");
  CaptureStderr();
  // umount2 gives EINVAL for a path that is not a mount point. The delete must stop there and not
  // go on to remove the file.
  EXPECT_EQ(delete_netns("plain"), -EINVAL);
  EXPECT_EQ(GetCapturedStderr(),
            "Cannot umount2 namespace file \"/var/run/netns/plain\": Invalid argument\n");
  EXPECT_NE(inode_of("/run/netns/plain"), 0u);
}

TEST_F(NetnsTest, SetAndResetMoveTheCallingThread) {
  ip({"netns", "add", "vrf.red"});
  ino_t own = thread_netns_inode();
  int fds = testsupport::count_open_fds();
  // The result is a descriptor for the namespace the thread was in before, or a negated errno. The
  // caller owns it until it hands it to reset_netns.
  int32_t saved = set_netns_no_add("vrf.red");
  ASSERT_GE(saved, 0);
  EXPECT_EQ(thread_netns_inode(), inode_of("/var/run/netns/vrf.red"));
  EXPECT_NE(thread_netns_inode(), own);
  // Close-on-exec keeps the saved namespace from leaking into programs the process starts.
  EXPECT_NE(fcntl(saved, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(reset_netns(saved), 0);
  EXPECT_EQ(thread_netns_inode(), own);
  // reset_netns also closes the descriptor, so fcntl fails on it here. A caller must not close or
  // use it again.
  EXPECT_EQ(fcntl(saved, F_GETFD), -1);
  EXPECT_EQ(testsupport::count_open_fds(), fds);
}

TEST_F(NetnsTest, ASecondThreadReturnsToItsOwnNamespace) {
  ip({"netns", "add", "a"});
  ip({"netns", "add", "b"});
  ino_t main_ns = thread_netns_inode();
  ino_t a = inode_of("/run/netns/a");
  ino_t in_a = 0, in_b = 0, back = 0;
  int32_t reset_rc = -1;
  // The thread nests two entries, own to a to b, and undoes them in reverse order. A namespace
  // belongs to a thread, so the saved descriptor has to come from the calling thread, not from the
  // process's main thread.
  std::thread t([&] {
    int32_t to_main = set_netns_no_add("a");
    if (to_main < 0) return;
    in_a = thread_netns_inode();
    int32_t to_a = set_netns_no_add("b");
    if (to_a >= 0) {
      in_b = thread_netns_inode();
      reset_rc = reset_netns(to_a);
      back = thread_netns_inode();
    }
    // This runs even when entering b failed, because the descriptor for the first namespace is
    // still open and has to be given back.
    reset_netns(to_main);
  });
  // The captured variables are written by the thread without a lock; reading them is sound once
  // join has returned.
  t.join();
  EXPECT_EQ(in_a, a);
  EXPECT_EQ(in_b, inode_of("/run/netns/b"));
  EXPECT_EQ(reset_rc, 0);
  EXPECT_EQ(back, a) << "the thread must return to a, not to the main thread's namespace";
  EXPECT_EQ(thread_netns_inode(), main_ns);
}

TEST_F(NetnsTest, MissingNamespaceLeavesNoDescriptor) {
  ino_t own = thread_netns_inode();
  int fds = testsupport::count_open_fds();
  EXPECT_EQ(set_netns_no_add("missing"), -ENOENT);
  EXPECT_EQ(testsupport::count_open_fds(), fds);
  EXPECT_EQ(thread_netns_inode(), own);
}

TEST_F(NetnsTest, AFileThatIsNotANamespaceIsRefused) {
  testsupport::write_file("/run/netns/plain", "");
  ino_t own = thread_netns_inode();
  int fds = testsupport::count_open_fds();
  CaptureStderr();
  // A regular file opens without trouble, so the refusal comes from setns. By then descriptors may
  // be open, and the count below checks that none stays behind.
  EXPECT_EQ(set_netns_no_add("plain"), -EINVAL);
  EXPECT_EQ(GetCapturedStderr(), "setns failed for plain: Invalid argument\n");
  EXPECT_EQ(testsupport::count_open_fds(), fds);
  EXPECT_EQ(thread_netns_inode(), own);
}

TEST_F(NetnsTest, ResetWithAnInvalidDescriptorPrintsBothLines) {
  CaptureStderr();
  // A failed setns does not end the call early: the close is still tried, which gives the second
  // line.
  EXPECT_EQ(reset_netns(999), -EBADF);
  EXPECT_EQ(GetCapturedStderr(),
            "setns failed fd 999 in reset_netns: Bad file descriptor\n"
            "close 999 failed in reset_netns: Bad file descriptor\n");
}

}  // namespace

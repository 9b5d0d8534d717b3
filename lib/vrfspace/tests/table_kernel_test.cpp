// Table operations that reach the kernel: deleting and configuring VRFs and
// creating their namespaces on first use, checked through the NURV stand-in's
// state, the namespace files and a counting wrapper around /sbin/ip.
#include <dlfcn.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/magic.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>

#include "vrfspace.h"
#include "vrftest.h"

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vrftest::inode_of;
using vrftest::raw_slot;
using vrftest::table_bytes;

// This program's own ioctl, umount2 and unlink: a process that sets
// g_die_after_step dies the moment its step of that number (NURV calls,
// unmounts and removals, counted together) has been done, as a delete killed
// between its kernel-side steps.
int g_die_after_step = 0;
int g_steps_done = 0;

void step_done() {
  if (g_die_after_step > 0 && ++g_steps_done == g_die_after_step) raise(SIGKILL);
}

template <typename Fn>
Fn next_definition(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  using Ioctl = int (*)(int, unsigned long, ...);
  static const Ioctl real = next_definition<Ioctl>("ioctl");
  int rc = real(fd, request, arg);
  step_done();
  return rc;
}

extern "C" int umount2(const char* target, int flags) {
  using Umount2 = int (*)(const char*, int);
  static const Umount2 real = next_definition<Umount2>("umount2");
  int rc = real(target, flags);
  step_done();
  return rc;
}

extern "C" int unlink(const char* path) {
  using Unlink = int (*)(const char*);
  static const Unlink real = next_definition<Unlink>("unlink");
  int rc = real(path);
  step_done();
  return rc;
}

namespace {

class KernelTableTest : public vrftest::VrfTableTest {
 protected:
  std::string ns_inode(const std::string& name) {
    return std::to_string(inode_of("/run/netns/" + name));
  }
  size_t netns_adds(const std::string& name) {
    auto calls = ip_calls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), "netns add " + name));
  }
  // Nothing of the VRF NAME is left: no slot, no namespace file, no NURV
  // record (the test's VRFs are the only ones).
  void expect_nothing_left(const std::string& name) {
    EXPECT_EQ(vrf_shm_get_info(name.c_str(), nullptr), -2);
    EXPECT_EQ(vrftest::u32(table_bytes(), 40), 0u) << "slots in use";
    EXPECT_EQ(vrftest::netns_files(), std::set<std::string>{});
    EXPECT_EQ(nurv_state(), std::set<std::string>{});
  }
  size_t binds() {
    size_t n = 0;
    for (const auto& c : nurv_calls()) n += c.field("cmd") == "bind" && c.field("bind") == "1";
    return n;
  }
};

TEST_F(KernelTableTest, DeleteUndoesTheKernelSideAndRemovesTheNamespace) {
  ASSERT_EQ(vrf_shm_add_vrf("vrf.red"), 0);
  CaptureStderr();
  EXPECT_EQ(vrf_shm_config_af("vrf.red", 1, 100, 7), 0);
  EXPECT_EQ(vrf_shm_config_af("vrf.red", 0, 200, 8), 0);
  EXPECT_EQ(vrf_shm_find_or_add_namespace("vrf.red"), 0);
  GetCapturedStderr();
  std::string ns = ns_inode("vrf.red");
  ASSERT_NE(ns, "0");
  // The stored identifiers were applied when the namespace was made.
  EXPECT_EQ(nurv_state(), (std::set<std::string>{"bind " + ns + " vrf.red",
                                                 "table_id " + ns + " 2 100",
                                                 "table_id " + ns + " 10 200", "sar 2 100",
                                                 "sar 10 200"}));
  size_t before = nurv_calls().size();

  CaptureStderr();
  vrf_shm_delete_vrf("vrf.red");
  EXPECT_EQ(GetCapturedStderr(),
            "Deleting SAR table for table-id 0x00000064\n"
            "Deleting SAR table for table-id 0x000000c8\n");
  EXPECT_TRUE(nurv_state().empty());
  auto calls = nurv_calls();
  ASSERT_EQ(calls.size(), before + 5);
  EXPECT_EQ(calls[before + 4].field("cmd"), "bind");
  EXPECT_EQ(calls[before + 4].field("bind"), "0");
  EXPECT_EQ(inode_of("/run/netns/vrf.red"), 0u);
  EXPECT_EQ(vrftest::ip({"netns", "list"}), "");

  auto slot = raw_slot(table_bytes(), 2202);
  EXPECT_EQ(slot.state, 2);
  EXPECT_EQ(slot.ns_created, 0);
  EXPECT_EQ(slot.v4, 0xFFFFu);
  EXPECT_EQ(slot.v6, 0xFFFFu);
  EXPECT_EQ(slot.af, 0);
  EXPECT_EQ(vrftest::u32(table_bytes(), 40), 0u);
  EXPECT_EQ(vrf_shm_get_info("vrf.red", nullptr), -2);

  // An unknown name changes nothing.
  vrf_shm_delete_vrf("vrf.none");
  EXPECT_EQ(nurv_calls().size(), before + 5);
}

TEST_F(KernelTableTest, DeleteInAProcessThatHasNotMappedTheTableDoesNothing) {
  ASSERT_EQ(vrf_shm_add_vrf("vrf.red"), 0);
  ASSERT_EQ(vrf_shm_find_or_add_namespace("vrf.red"), 0);
  auto r = testsupport::run({VRFCTL, "delete", "vrf.red"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(vrf_shm_get_info("vrf.red", nullptr), 0);
  EXPECT_NE(inode_of("/run/netns/vrf.red"), 0u);
  EXPECT_EQ(binds(), 1u);
  EXPECT_EQ(nurv_calls().size(), 1u);
}

TEST_F(KernelTableTest, ConfigureResults) {
  EXPECT_EQ(testsupport::run({VRFCTL, "config", "vrf.red", "4", "100", "0"}).out, "-1\n");
  EXPECT_EQ(vrf_shm_config_af("vrf.red", 1, 100, 0), -2);
  ASSERT_EQ(vrf_shm_add_vrf("vrf.red"), 0);

  CaptureStderr();
  inject("sar=ENODEV");
  EXPECT_EQ(vrf_shm_config_af("vrf.red", 1, 100, 5), -4);
  auto slot = raw_slot(table_bytes(), 2202);
  EXPECT_EQ(slot.v4, 0xFFFFu);
  EXPECT_EQ(slot.af, 0);
  inject("");
  EXPECT_EQ(vrf_shm_config_af("vrf.red", 1, 100, 0x12345), 0);
  slot = raw_slot(table_bytes(), 2202);
  EXPECT_EQ(slot.v4, 100u);
  EXPECT_EQ(slot.af, 0x2345);
  EXPECT_EQ(GetCapturedStderr(),
            "Adding SAR table for table-id 0x00000064\n"
            "Adding SAR table for table-id 0x00000064\n");
  // Before the namespace exists only the SAR table is set.
  EXPECT_EQ(nurv_state(), std::set<std::string>{"sar 2 100"});

  // 0xFFFF removes the SAR table of the current identifier.
  CaptureStderr();
  EXPECT_EQ(vrf_shm_config_af("vrf.red", 1, 0xFFFF, 9), 0);
  EXPECT_EQ(GetCapturedStderr(), "Deleting SAR table for table-id 0x00000064\n");
  slot = raw_slot(table_bytes(), 2202);
  EXPECT_EQ(slot.v4, 0xFFFFu);
  EXPECT_EQ(slot.af, 9);
  EXPECT_TRUE(nurv_state().empty());

  // With the namespace made, the NURV table identifier is set first.
  ASSERT_EQ(vrf_shm_find_or_add_namespace("vrf.red"), 0);
  std::string ns = ns_inode("vrf.red");
  inject("table_id=EIO");
  EXPECT_EQ(vrf_shm_config_af("vrf.red", 0, 300, 1), -3);
  inject("");
  slot = raw_slot(table_bytes(), 2202);
  EXPECT_EQ(slot.v6, 0xFFFFu);
  EXPECT_EQ(slot.af, 9);
  CaptureStderr();
  EXPECT_EQ(vrf_shm_config_af("vrf.red", 0, 300, 1), 0);
  GetCapturedStderr();
  EXPECT_EQ(nurv_state(), (std::set<std::string>{"bind " + ns + " vrf.red",
                                                 "table_id " + ns + " 10 300", "sar 10 300"}));
  EXPECT_EQ(raw_slot(table_bytes(), 2202).v6, 300u);
}

TEST_F(KernelTableTest, FindOrCreateRunsIpOnce) {
  install_ip_wrapper();
  ASSERT_EQ(vrf_shm_add_vrf("vrf.red"), 0);
  EXPECT_EQ(find_or_create_netns("vrf.red"), 0);
  EXPECT_EQ(find_or_create_netns("vrf.red"), 0);
  EXPECT_EQ(vrf_shm_find_or_add_namespace("vrf.red"), 0);
  EXPECT_EQ(netns_adds("vrf.red"), 1u);
  EXPECT_EQ(binds(), 1u);
  vrf_shm_info info{};
  EXPECT_EQ(vrf_shm_get_info("vrf.red", &info), 0);
  EXPECT_EQ(info.ns_created, 1);
  EXPECT_THAT(vrftest::ip({"-n", "vrf.red", "-o", "addr", "show", "dev", "lo"}),
              HasSubstr("inet 127.0.0.1/32 "));
  ino_t own = vrftest::thread_netns_inode();
  int32_t saved = set_netns("vrf.red");
  ASSERT_GE(saved, 0);
  EXPECT_EQ(vrftest::thread_netns_inode(), inode_of("/run/netns/vrf.red"));
  EXPECT_EQ(reset_netns(saved), 0);
  EXPECT_EQ(vrftest::thread_netns_inode(), own);
  EXPECT_EQ(netns_adds("vrf.red"), 1u);

  errno = 0;
  EXPECT_EQ(vrf_shm_find_or_add_namespace("vrf.blue"), -ENOENT);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(find_or_create_netns("vrf.blue"), -ENOENT);
  EXPECT_EQ(set_netns("vrf.blue"), -ENOENT);
  EXPECT_EQ(netns_adds("vrf.blue"), 0u);
}

TEST_F(KernelTableTest, FailedConfigurationLeavesNothingBehind) {
  install_ip_wrapper();
  ASSERT_EQ(vrf_shm_add_vrf("vrf.red"), 0);
  inject("bind=EIO");
  CaptureStderr();
  EXPECT_EQ(vrf_shm_find_or_add_namespace("vrf.red"), -EIO);
  EXPECT_EQ(GetCapturedStderr(),
            "Kernel device config for vrf.red failed, rc -5\nProperties set failed, rc -5\n");
  EXPECT_EQ(inode_of("/run/netns/vrf.red"), 0u);
  EXPECT_EQ(raw_slot(table_bytes(), 2202).ns_created, 0);
  inject("");
  EXPECT_EQ(vrf_shm_find_or_add_namespace("vrf.red"), 0);
  EXPECT_EQ(netns_adds("vrf.red"), 2u);
  EXPECT_EQ(nurv_state(), std::set<std::string>{"bind " + ns_inode("vrf.red") + " vrf.red"});
}

TEST_F(KernelTableTest, MissingIpLeavesTheVrfUncreated) {
  ASSERT_EQ(vrf_shm_add_vrf("vrf.red"), 0);
  ASSERT_EQ(mount("hide", "/usr/sbin", "tmpfs", 0, nullptr), 0);
  CaptureStderr();
  EXPECT_EQ(vrf_shm_find_or_add_namespace("vrf.red"), -ENOENT);
  GetCapturedStderr();
  umount2("/usr/sbin", MNT_DETACH);
  EXPECT_EQ(raw_slot(table_bytes(), 2202).ns_created, 0);
  EXPECT_EQ(vrf_shm_find_or_add_namespace("vrf.red"), 0);
}

// A delete killed after each of its kernel-side steps (two SAR tables, two
// table identifiers, the unbind, the unmount, the removal) leaves a VRF that
// vrfjoin brings back to work: it exits 0, and the namespace can be entered
// and is bound.
TEST_F(KernelTableTest, DeleteKilledAtEachStepLeavesAVrfThatWorksAgain) {
  constexpr int kSteps = 7;
  for (int step = 1; step <= kSteps; ++step) {
    SCOPED_TRACE("killed after step " + std::to_string(step));
    const std::string name = "vrf.cut" + std::to_string(step);
    ASSERT_EQ(vrf_shm_add_vrf(name.c_str()), 0);
    CaptureStderr();
    ASSERT_EQ(vrf_shm_config_af(name.c_str(), 1, 100 + step, 0), 0);
    ASSERT_EQ(vrf_shm_config_af(name.c_str(), 0, 200 + step, 0), 0);
    ASSERT_EQ(vrf_shm_find_or_add_namespace(name.c_str()), 0);
    pid_t pid = fork();
    if (pid == 0) {
      g_die_after_step = step;
      vrf_shm_delete_vrf(name.c_str());
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    GetCapturedStderr();
    ASSERT_TRUE(WIFSIGNALED(status)) << "the delete has fewer steps than " << step;

    auto join = testsupport::run({VRFJOIN, name});
    EXPECT_EQ(join.status, 0) << join.err;
    EXPECT_EQ(vrftest::in_netns(name, "echo entered"), "entered\n");
    const std::string ns = ns_inode(name);
    EXPECT_EQ(nurv_state().count("bind " + ns + " " + name), 1u);
    EXPECT_EQ(nurv_state().count("table_id " + ns + " 2 " + std::to_string(100 + step)), 1u);
    EXPECT_EQ(nurv_state().count("sar 10 " + std::to_string(200 + step)), 1u);
    vrf_shm_info info{};
    EXPECT_EQ(vrf_shm_get_info(name.c_str(), &info), 0);
    EXPECT_EQ(info.ns_created, 1);
  }
}

// A create or a delete killed at any of its kernel-side steps is finished by
// the next delete: nothing of the VRF is left, and the name can be created
// again.  Create: ip killed after it made only the namespace file, or the
// whole namespace; then the four loopback ioctls, the bind and the two
// families' table identifier and SAR table.  Delete: the two SAR tables, the
// two identifiers, the unbind, the unmount and the removal.
TEST_F(KernelTableTest, ACreateOrDeleteCutShortIsFinishedByTheNextDelete) {
  constexpr int kCreateSteps = 9, kDeleteSteps = 7;
  struct Cut {
    bool create;
    int step;             // killed after this step; 0: while ip runs
    const char* ip_does;  // with a step of 0: what ip did before it hung
  };
  std::vector<Cut> cuts = {{true, 0, "file"}, {true, 0, "real"}};
  for (int step = 1; step <= kCreateSteps; ++step) cuts.push_back({true, step, ""});
  for (int step = 1; step <= kDeleteSteps; ++step) cuts.push_back({false, step, ""});
  install_ip_wrapper();
  int n = 0;
  for (const Cut& c : cuts) {
    const std::string name = "vrf.cut" + std::to_string(n++);
    const std::string v4 = std::to_string(100 + n), v6 = std::to_string(200 + n);
    SCOPED_TRACE(name + (c.create ? " create" : " delete") + " killed after step " +
                 std::to_string(c.step) + " " + c.ip_does);
    auto configure = [&] {
      ASSERT_EQ(vrf_shm_add_vrf(name.c_str()), 0);
      ASSERT_EQ(vrf_shm_config_af(name.c_str(), 1, 100 + n, 0), 0);
      ASSERT_EQ(vrf_shm_config_af(name.c_str(), 0, 200 + n, 0), 0);
    };
    CaptureStderr();
    configure();
    if (!c.create) {
      ASSERT_EQ(vrf_shm_find_or_add_namespace(name.c_str()), 0);
    }
    if (c.step == 0) {
      testsupport::write_file(hang_flag(), c.ip_does);
      unlink(started().c_str());
    }
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      g_die_after_step = c.step;
      if (c.create) vrf_shm_find_or_add_namespace(name.c_str());
      else vrf_shm_delete_vrf(name.c_str());
      _exit(0);
    }
    if (c.step == 0) {
      EXPECT_TRUE(vrftest::wait_for_file(started()));
      kill(-pid, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    unlink(hang_flag().c_str());
    ASSERT_TRUE(WIFSIGNALED(status)) << "fewer steps than " << c.step;

    vrf_shm_delete_vrf(name.c_str());
    GetCapturedStderr();
    expect_nothing_left(name);

    CaptureStderr();
    configure();
    auto join = testsupport::run({VRFJOIN, name});
    GetCapturedStderr();
    EXPECT_EQ(join.status, 0) << join.err;
    EXPECT_EQ(vrftest::in_netns(name, "echo entered"), "entered\n");
    const std::string ns = ns_inode(name);
    EXPECT_EQ(nurv_state(), (std::set<std::string>{"bind " + ns + " " + name,
                                                   "table_id " + ns + " 2 " + v4,
                                                   "table_id " + ns + " 10 " + v6, "sar 2 " + v4,
                                                   "sar 10 " + v6}));
    CaptureStderr();
    vrf_shm_delete_vrf(name.c_str());
    GetCapturedStderr();
    expect_nothing_left(name);
  }
}

// A namespace made by hand is adopted: a failed configuration leaves it in
// place (and unbound), so does a delete of the VRF that never got it, and a
// later call configures it without "ip netns add".
TEST_F(KernelTableTest, ANamespaceMadeBeforeIsAdoptedAndKept) {
  vrftest::ip({"netns", "add", "vrf.pre"});
  install_ip_wrapper();
  const std::string ns = ns_inode("vrf.pre");
  ASSERT_EQ(vrf_shm_add_vrf("vrf.pre"), 0);
  inject("bind=EIO");
  CaptureStderr();
  EXPECT_EQ(vrf_shm_find_or_add_namespace("vrf.pre"), -EIO);
  GetCapturedStderr();
  EXPECT_EQ(ns_inode("vrf.pre"), ns) << "the namespace made by hand must stay";
  inject("");
  vrf_shm_delete_vrf("vrf.pre");
  EXPECT_EQ(ns_inode("vrf.pre"), ns) << "nor does a delete take it";
  ASSERT_EQ(vrf_shm_add_vrf("vrf.pre"), 0);
  EXPECT_EQ(vrf_shm_find_or_add_namespace("vrf.pre"), 0);
  EXPECT_EQ(ns_inode("vrf.pre"), ns);
  EXPECT_EQ(netns_adds("vrf.pre"), 0u);
  EXPECT_EQ(nurv_state(), std::set<std::string>{"bind " + ns + " vrf.pre"});
}

// A namespace marked created but removed behind the table's back is made
// and configured again.
TEST_F(KernelTableTest, ANamespaceRemovedBehindTheTablesBackIsMadeAgain) {
  ASSERT_EQ(vrf_shm_add_vrf("vrf.red"), 0);
  ASSERT_EQ(vrf_shm_find_or_add_namespace("vrf.red"), 0);
  vrftest::ip({"netns", "del", "vrf.red"});
  EXPECT_EQ(find_or_create_netns("vrf.red"), 0);
  EXPECT_EQ(vrftest::in_netns("vrf.red", "echo entered"), "entered\n");
  EXPECT_EQ(nurv_state().count("bind " + ns_inode("vrf.red") + " vrf.red"), 1u);
}

// Replacing an identifier deletes the old SAR table; a SAR failure after the
// namespace got the new identifier gives it back the old one.
TEST_F(KernelTableTest, ReplacedIdentifiersLeaveNoSarTableBehind) {
  ASSERT_EQ(vrf_shm_add_vrf("vrf.red"), 0);
  CaptureStderr();
  ASSERT_EQ(vrf_shm_config_af("vrf.red", 1, 100, 0), 0);
  ASSERT_EQ(vrf_shm_config_af("vrf.red", 1, 200, 0), 0);
  EXPECT_EQ(nurv_state(), std::set<std::string>{"sar 2 200"});
  ASSERT_EQ(vrf_shm_find_or_add_namespace("vrf.red"), 0);
  const std::string ns = ns_inode("vrf.red");
  inject("sar=EIO");
  EXPECT_EQ(vrf_shm_config_af("vrf.red", 1, 300, 0), -4);
  inject("");
  EXPECT_EQ(raw_slot(table_bytes(), 2202).v4, 200u);
  EXPECT_EQ(nurv_state(), (std::set<std::string>{"bind " + ns + " vrf.red",
                                                 "table_id " + ns + " 2 200", "sar 2 200"}));
  ASSERT_EQ(vrf_shm_config_af("vrf.red", 1, 300, 0), 0);
  vrf_shm_delete_vrf("vrf.red");
  GetCapturedStderr();
  EXPECT_TRUE(nurv_state().empty());
}

class NoTableTest : public vrftest::VrfTest {};

TEST_F(NoTableTest, OtherNamesNeverTouchTheTable) {
  EXPECT_EQ(find_or_create_netns("plain"), -ENOENT);
  vrftest::ip({"netns", "add", "plain"});
  EXPECT_EQ(find_or_create_netns("plain"), 0);
  int32_t saved = set_netns("plain");
  ASSERT_GE(saved, 0);
  EXPECT_EQ(vrftest::thread_netns_inode(), inode_of("/run/netns/plain"));
  EXPECT_EQ(reset_netns(saved), 0);
  EXPECT_EQ(inode_of("/dev/shm/vrf_shm"), 0u);
  // A VRF name needs the table.
  CaptureStderr();
  EXPECT_EQ(find_or_create_netns("vrf.red"), -ENOENT);
  EXPECT_EQ(GetCapturedStderr(), "vrf shared memory failed: No such file or directory\n");
}

}  // namespace

// vrfjoin NAME: exit status and messages, run as a program with the NURV
// stand-in preloaded.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vrftest.h"

namespace {

// Runs vrfjoin as a child process and compares its exit status and its standard error, word for
// word, with what each situation should give. The tests past the usage check prepare the shared
// VRF table with the VRFCTL program, since a name must be registered there before vrfjoin will
// create its namespace. Failures are then staged by a damaged table, an injected bind error, a
// hidden ip or a script in ip's place. The exit status is an errno value such as 2 or 22, except
// when ip itself ran and failed. Cases in a loop share the machine's state, so each undoes its own
// changes before the next.
testsupport::RunResult vrfjoin(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VRFJOIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run(argv);
}

TEST(Vrfjoin, RefusesBadUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const char* usage = "invalid usage\nusage: vrfjoin vrf.NAME\n";
  // No table is set up here, so these refusals must not depend on one. "vr.red" comes close to the
  // required "vrf." prefix but does not have it.
  for (const Case& c : {Case{{}, usage}, Case{{"vrf.a", "vrf.b"}, usage},
                        Case{{"default"}, "invalid vrf name default\n"},
                        Case{{"vr.red"}, "invalid vrf name vr.red\n"}}) {
    auto r = vrfjoin(c.args);
    EXPECT_EQ(r.status, 22);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

class VrfjoinTest : public vrftest::VrfTest {};

TEST_F(VrfjoinTest, CreatesARegisteredVrfOnce) {
  auto before = vrfjoin({"vrf.red"});
  // 2 is ENOENT. A missing table and an unregistered name share it, so only the message tells the
  // two apart.
  EXPECT_EQ(before.status, 2);
  EXPECT_EQ(before.err, "vrfjoin: cannot open the VRF table /vrf_shm: No such file or directory\n");

  ASSERT_EQ(testsupport::run({VRFCTL, "create"}).out, "ok\n");
  auto unknown = vrfjoin({"vrf.red"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "vrfjoin: vrf.red is not a registered VRF\n");

  ASSERT_EQ(testsupport::run({VRFCTL, "add", "vrf.red"}).out, "0\n");
  // The second run finds the namespace already there and has to succeed just as silently.
  for (int i = 0; i < 2; ++i) {
    auto r = vrfjoin({"vrf.red"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  // Position 0 is checked and not the whole line, because ip may print an id after the name.
  EXPECT_EQ(vrftest::ip({"netns", "list"}).find("vrf.red"), 0u);
  size_t binds = 0;
  // Each comparison adds 0 or 1. One bind after two runs shows that the second did not set the
  // device up again.
  for (const auto& call : nurv_calls()) binds += call.field("cmd") == "bind";
  EXPECT_EQ(binds, 1u);
  // The third field is 1 after a successful join; where creating the namespace fails,
  // SaysHowIpEnded expects 0 there.
  EXPECT_EQ(testsupport::run({VRFCTL, "info", "vrf.red"}).out, "0 1 1 0xffff 0xffff\n");
}

// Every failure says why in one line besides its exit status.
TEST_F(VrfjoinTest, SaysWhyItFailed) {
  ASSERT_EQ(testsupport::run({VRFCTL, "create"}).out, "ok\n");
  // 4 + 36 = 40 characters, one more than allowed. The status 36 is ENAMETOOLONG on Linux.
  const std::string long_name = "vrf." + std::string(36, 'l');
  struct Case {
    std::string name;
    int status;
    std::string err;
  };
  // "vrf./x" has the right prefix but holds a slash, which cannot be part of a file name, and a
  // namespace is a file under /run/netns.
  for (const Case& c : {Case{"vrf./x", 22, "invalid vrf name vrf./x\n"},
                        Case{"vrf.gone", 2, "vrfjoin: vrf.gone is not a registered VRF\n"},
                        Case{long_name, 36,
                             "vrf name " + long_name + " is longer than 39 characters\n"}}) {
    auto r = vrfjoin({c.name});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.err);
  }
}

// Each failure's cause stands on a line of its own: the library's lines and
// then vrfjoin's, which names what failed (the table, or the namespace's
// creation) and never calls a refused table or a refusing device an invalid
// name.
TEST_F(VrfjoinTest, EachFailureNamesItsCauseOnItsOwnLine) {
  // The first two break the table itself, so vrfjoin stops there; the last two use a good table
  // and break the creation of the namespace.
  enum class Setup { ZeroTable, OpenTable, BindRefused, NoIp };
  struct Case {
    const char* what;
    Setup setup;
    int status;
    std::string err;
  };
  const std::string create_failed = "vrfjoin: cannot create the namespace of vrf.x: ";
  for (const Case& c : {
           Case{"table never set up", Setup::ZeroTable, 22,
                "vrf shared memory failed: Invalid argument\n"
                "vrfjoin: cannot use the VRF table /vrf_shm: Invalid argument\n"},
           Case{"table open to all", Setup::OpenTable, 1,
                "vrf shared memory failed: Operation not permitted\n"
                "vrfjoin: cannot use the VRF table /vrf_shm: Operation not permitted\n"},
           Case{"bind refused", Setup::BindRefused, 22,
                "Kernel device config for vrf.x failed, rc -22\n"
                "Properties set failed, rc -22\n" +
                    create_failed + "Invalid argument\n"},
           Case{"no ip", Setup::NoIp, 2,
                "Failed to crreate namespace vrf.x\n"
                "Failed to run command in child : No such file or directory\n" +
                    create_failed + "No such file or directory\n"},
       }) {
    SCOPED_TRACE(c.what);
    bool hidden = false;
    if (c.setup == Setup::ZeroTable || c.setup == Setup::OpenTable) {
      // Root's object, of the table's size: never set up, or open to all.
      int fd = open("/dev/shm/vrf_shm", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      // Growing the empty object fills it with zero bytes, so it has the right size but was never
      // initialised.
      ASSERT_EQ(ftruncate(fd, sizeof(vrf_shm_table)), 0);
      // fchmod sets the exact mode whatever the umask is. With 0600 only the contents are wrong,
      // and with 0666 the mode is refused first: EPERM, 1, and not EINVAL, 22.
      ASSERT_EQ(fchmod(fd, c.setup == Setup::ZeroTable ? 0600 : 0666), 0);
      close(fd);
    } else {
      ASSERT_EQ(testsupport::run({VRFCTL, "create"}).out, "ok\n");
      ASSERT_EQ(testsupport::run({VRFCTL, "add", "vrf.x"}).out, "0\n");
      if (c.setup == Setup::BindRefused) inject("bind=EINVAL");
      if (c.setup == Setup::NoIp) {
        // An empty file system over /usr/sbin hides ip, so starting it fails with ENOENT.
        ASSERT_EQ(mount("hide", "/usr/sbin", "tmpfs", 0, nullptr), 0);
        hidden = true;
      }
    }
    auto r = vrfjoin({"vrf.x"});
    // Undone before the checks, so that a failed one cannot leave the directory hidden. MNT_DETACH
    // works even while the mount is in use.
    if (hidden) umount2("/usr/sbin", MNT_DETACH);
    inject("");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // The next case creates the table anew, and its O_EXCL would fail on a leftover one.
    unlink("/dev/shm/vrf_shm");
  }
}

// When ip itself fails, vrfjoin names the command and how it ended, after
// ip's own words, and exits with ip's status (10 for a signal); the status is
// never read as an error number.
TEST_F(VrfjoinTest, SaysHowIpEnded) {
  ASSERT_EQ(testsupport::run({VRFCTL, "create"}).out, "ok\n");
  ASSERT_EQ(testsupport::run({VRFCTL, "add", "vrf.x"}).out, "0\n");
  const std::string ip_failed = "vrfjoin: cannot create the namespace of vrf.x: ip failed as said above\n";
  const std::string exists = "Cannot create namespace file \"/run/netns/vrf.x\": File exists\n";
  struct Case {
    const char* what;
    // The body of the shell script that stands in for ip during this case.
    std::string ip;
    int status;
    std::string err;
  };
  // The first script echoes the message without its final newline, because echo adds one. Its
  // status 1 must be reported as ip's status and not as EPERM, "Operation not permitted".
  for (const Case& c : {
           Case{"exit 1", "echo '" + exists.substr(0, exists.size() - 1) + "' >&2\nexit 1\n", 1,
                exists + "/sbin/ip netns add vrf.x exited with status 1\n" + ip_failed},
           Case{"exit 3", "exit 3\n", 3, "/sbin/ip netns add vrf.x exited with status 3\n" + ip_failed},
           Case{"killed", "kill -KILL $$\n", 10,
                "/sbin/ip netns add vrf.x was ended by signal 9 (Killed)\n" + ip_failed},
           Case{"terminated", "kill -TERM $$\n", 10,
                "/sbin/ip netns add vrf.x was ended by signal 15 (Terminated)\n" + ip_failed},
       }) {
    SCOPED_TRACE(c.what);
    install_ip_stand_in(c.ip);
    auto r = vrfjoin({"vrf.x"});
    // Removed before anything is checked, so that the script does not outlive its case.
    remove_ip_stand_in();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // The failed creation leaves the name registered and the third field at 0, so the next case
    // starts from the same state without adding it again.
    EXPECT_EQ(testsupport::run({VRFCTL, "info", "vrf.x"}).out, "0 1 0 0xffff 0xffff\n");
  }
}

TEST_F(VrfjoinTest, SameNamespaceAsIpWithTheApplianceSettings) {
  ASSERT_EQ(testsupport::run({VRFCTL, "create"}).out, "ok\n");
  ASSERT_EQ(testsupport::run({VRFCTL, "add", "vrf.b"}).out, "0\n");
  // A namespace made by ip alone is the baseline against which vrfjoin's is compared.
  vrftest::ip({"netns", "add", "vrf.a"});
  ASSERT_EQ(vrfjoin({"vrf.b"}).status, 0);
  // sed cuts the interface index and the address lifetimes, leaving the stable part of each line.
  // The backslash that remains at the end is what ip -o prints in place of a line break.
  const std::string seen =
      "ip -o addr show dev lo | sed 's/^[0-9]*: //; s/ *valid_lft.*//'; "
      "cat /proc/sys/net/ipv4/ip_forward /proc/sys/net/ipv4/ip_local_port_range";
  // Expected differences: vrfjoin brings lo up with 127.0.0.1/32 and sets the
  // appliance's port range; a plain ip namespace has lo down.
  EXPECT_EQ(vrftest::in_netns("vrf.a", seen), "0\n32768\t60999\n");
  EXPECT_EQ(vrftest::in_netns("vrf.b", seen),
            "lo    inet 127.0.0.1/32 scope host lo\\\n"
            "lo    inet6 ::1/128 scope host \\\n"
            "0\n55000\t65535\n");
}

}  // namespace

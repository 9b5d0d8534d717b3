// The NURV transport calls and the preparation of a new namespace, checked
// through the kernel (ip -n, the namespace's sysctls) and the NURV stand-in's
// log and state.
#include <cerrno>

#include "vrfspace.h"
#include "vrftest.h"

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vrftest::in_netns;
using vrftest::inode_of;
using vrftest::ip;

namespace {

class PropertiesTest : public vrftest::VrfTest {
 protected:
  // A namespace made by ip, with forwarding switched on so that switching it
  // off is seen.
  void make_namespace(const std::string& name) {
    ip({"netns", "add", name});
    in_netns(name, "sysctl -qw net.ipv4.ip_forward=1");
    // A failed ASSERT in a helper returns from the helper alone; the calling test goes on, with
    // the failure recorded.
    ASSERT_EQ(in_netns(name, "cat /proc/sys/net/ipv4/ip_forward"), "1\n");
  }
  std::string port_range(const std::string& name) {
    // The kernel prints the two ports with a tab between them, whatever separator was used to
    // write them.
    return in_netns(name, "cat /proc/sys/net/ipv4/ip_local_port_range");
  }
};

TEST_F(PropertiesTest, PreparesANewNamespace) {
  make_namespace("vrf.red");
  ino_t own = vrftest::thread_netns_inode();
  int fds = testsupport::count_open_fds();

  EXPECT_EQ(cfg_namespace_properties("vrf.red"), 0);

  std::string lo = ip({"-n", "vrf.red", "-o", "addr", "show", "dev", "lo"});
  // The mask is /32, not the /8 that is usual for the loopback address.
  EXPECT_THAT(lo, HasSubstr("inet 127.0.0.1/32 "));
  std::string link = ip({"-n", "vrf.red", "link", "show", "lo"});
  EXPECT_THAT(link, HasSubstr("<LOOPBACK,UP,LOWER_UP>"));
  EXPECT_EQ(in_netns("vrf.red", "cat /proc/sys/net/ipv4/ip_forward"), "0\n");
  // This test sets no port range file, so the built-in range is expected.
  EXPECT_EQ(port_range("vrf.red"), "55000\t65535\n");

  auto calls = nurv_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].field("cmd"), "bind");
  EXPECT_EQ(calls[0].field("request"), "0x402070b4");
  EXPECT_EQ(calls[0].field("bind"), "1");
  EXPECT_EQ(calls[0].field("name"), "vrf.red");
  EXPECT_EQ(calls[0].field("result"), "0");
  ino_t ns = inode_of("/run/netns/vrf.red");
  // The record is keyed by the namespace's inode, which proves that the bind was made for vrf.red
  // and not for the caller's own namespace.
  EXPECT_EQ(nurv_state(), std::set<std::string>{"bind " + std::to_string(ns) + " vrf.red"});

  // The preparation works inside the other namespace, so the thread must be back in its own
  // afterwards.
  EXPECT_EQ(vrftest::thread_netns_inode(), own);
  EXPECT_EQ(testsupport::count_open_fds(), fds);
}

TEST_F(PropertiesTest, PortRangeComesFromTheFile) {
  // The final newline is optional. Content without two numbers falls back to the whole default
  // pair: "41000" alone does not become a lower bound with the default upper one.
  for (const auto& [file, expected] : std::vector<std::pair<std::string, std::string>>{
           {"32768 60999\n", "32768\t60999\n"},
           {"40000 50001", "40000\t50001\n"},
           {"garbage\n", "55000\t65535\n"},
           {"41000\n", "55000\t65535\n"},
       }) {
    // The name comes from the length of the content, here 12, 11, 8 and 6. A new case needs a
    // length of its own, or its namespace would already exist.
    std::string name = "vrf.p" + std::to_string(file.size());
    make_namespace(name);
    set_port_range_file(file);
    EXPECT_EQ(cfg_namespace_properties(name.c_str()), 0);
    EXPECT_EQ(port_range(name), expected) << "file: " << file;
  }
}

TEST_F(PropertiesTest, BindRecordCarriesTheNameCutTo19) {
  const std::string name = "vrf.abcdefghijklmnop";  // 20 characters
  ASSERT_EQ(name.size(), 20u);
  make_namespace(name);
  EXPECT_EQ(cfg_namespace_properties(name.c_str()), 0);
  auto calls = nurv_calls();
  ASSERT_EQ(calls.size(), 1u);
  // The 20-character name loses its last letter, "p", in the record.
  EXPECT_EQ(calls[0].field("name"), name.substr(0, 19));
  // The namespace file keeps the full name, so the inode is looked up with all 20 characters. The
  // cut must not affect which namespace is bound.
  EXPECT_EQ(calls[0].field("ns_ino"), std::to_string(inode_of("/run/netns/" + name)));
}

TEST_F(PropertiesTest, FailedBindStopsThePreparation) {
  make_namespace("vrf.red");
  inject("bind=ENODEV");
  CaptureStderr();
  EXPECT_EQ(cfg_namespace_properties("vrf.red"), -ENODEV);
  // The return value and the printed rc are the same negated errno: ENODEV is 19 on Linux.
  EXPECT_EQ(GetCapturedStderr(), "Kernel device config for vrf.red failed, rc -19\n");
  EXPECT_TRUE(nurv_state().empty());
  // The port range, the step after the bind, is left undone.
  EXPECT_NE(port_range("vrf.red"), "55000\t65535\n");
}

TEST_F(PropertiesTest, MissingNamespaceFailsAtTheLoopback) {
  CaptureStderr();
  EXPECT_EQ(cfg_namespace_properties("vrf.none"), -ENOENT);
  // The loopback is the first step that needs the namespace, so its message is the one printed,
  // and the bind is never reached.
  EXPECT_EQ(GetCapturedStderr(), "Add loopback Config NURV for vrf.none, rc -2\n");
  EXPECT_TRUE(nurv_calls().empty());
}

class NurvTest : public vrftest::VrfTest {};

TEST_F(NurvTest, SarTableRecords) {
  struct Case {
    int32_t is_ipv4, add;
    uint32_t id;
    const char* line;
    const char* op;
    const char* family;
  };
  // The first argument picks the family, 1 giving 2 (AF_INET) and 0 giving 10 (AF_INET6); the add
  // flag picks op 2 or 3. The second identifier has its top bit set, which would show up as a
  // negative number if it were handled as signed.
  for (const Case& c : {
           Case{0, 1, 0x1234, "Adding SAR table for table-id 0x00001234\n", "2", "10"},
           Case{1, 1, 0xABCDEF01, "Adding SAR table for table-id 0xabcdef01\n", "2", "2"},
           Case{1, 0, 0xABCDEF01, "Deleting SAR table for table-id 0xabcdef01\n", "3", "2"},
       }) {
    CaptureStderr();
    EXPECT_EQ(cfg_kernel_sar_table(c.is_ipv4, c.id, c.add), 0);
    EXPECT_EQ(GetCapturedStderr(), c.line);
    // The log grows over the loop, so the last entry is the one this case made.
    auto call = nurv_calls().back();
    EXPECT_EQ(call.field("request"), "0x40a870b7");
    EXPECT_EQ(call.field("size"), "168");
    EXPECT_EQ(call.field("one"), "1");
    EXPECT_EQ(call.field("op"), c.op);
    EXPECT_EQ(call.field("family"), c.family);
    EXPECT_EQ(call.field("id"), std::to_string(c.id));
    EXPECT_EQ(call.field("result"), "0") << call.line;
  }
  // The third case deletes what the second added. What remains is the first, 0x1234, which is 4660
  // in decimal.
  EXPECT_EQ(nurv_state(), std::set<std::string>{"sar 10 4660"});
}

TEST_F(NurvTest, InjectedFailuresComeBackAsNegatedErrno) {
  ip({"netns", "add", "vrf.red"});
  int fds = testsupport::count_open_fds();
  inject("sar=ENODEV,table_id=EINVAL,bind=EBUSY");
  CaptureStderr();
  EXPECT_EQ(cfg_kernel_sar_table(0, 0x1234, 1), -ENODEV);
  GetCapturedStderr();
  EXPECT_EQ(cfg_kernel_dev_id("vrf.red", 1, 5, 0), -EINVAL);
  EXPECT_EQ(cfg_kernel_dev("vrf.red", 1), -EBUSY);
  // The device is opened before the request is made, so a failed open is reported even though the
  // namespace exists.
  inject("open=ENOENT");
  EXPECT_EQ(cfg_kernel_dev("vrf.red", 1), -ENOENT);
  EXPECT_EQ(cfg_kernel_dev("vrf.none", 1), -ENOENT);
  // The failures above happen at different depths, after the open as well as at it, and each path
  // has to close what it opened.
  EXPECT_EQ(testsupport::count_open_fds(), fds);
  EXPECT_TRUE(nurv_state().empty());
}

TEST_F(NurvTest, TableIdentifierAndUnbindRecords) {
  ip({"netns", "add", "vrf.red"});
  std::string ns = std::to_string(inode_of("/run/netns/vrf.red"));
  EXPECT_EQ(cfg_kernel_dev("vrf.red", 1), 0);
  EXPECT_EQ(cfg_kernel_dev_id("vrf.red", 1, 100, 0xBEEF), 0);
  EXPECT_EQ(cfg_kernel_dev_id("vrf.red", 0, 200, 0), 0);
  auto calls = nurv_calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].field("request"), "0x400c70b5");
  EXPECT_EQ(calls[1].field("family"), "2");
  EXPECT_EQ(calls[1].field("id"), "100");
  EXPECT_EQ(calls[1].field("ns_ino"), ns);
  EXPECT_EQ(calls[2].field("family"), "10");
  // The two families hold separate identifiers, so setting IPv6 to 200 leaves IPv4 at 100.
  EXPECT_EQ(nurv_state(), (std::set<std::string>{"bind " + ns + " vrf.red",
                                                 "table_id " + ns + " 10 200",
                                                 "table_id " + ns + " 2 100"}));
  // 0xFFFF stands for no identifier: setting it removes the family's entry. Both families and the
  // bind have to be undone before the state is empty.
  EXPECT_EQ(cfg_kernel_dev_id("vrf.red", 1, 0xFFFF, 0), 0);
  EXPECT_EQ(cfg_kernel_dev_id("vrf.red", 0, 0xFFFF, 0), 0);
  EXPECT_EQ(cfg_kernel_dev("vrf.red", 0), 0);
  EXPECT_EQ(nurv_calls().back().field("bind"), "0");
  EXPECT_TRUE(nurv_state().empty());
}

}  // namespace

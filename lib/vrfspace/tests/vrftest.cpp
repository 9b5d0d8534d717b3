#include "vrftest.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Re-executes the test program once with the NURV stand-in preloaded.  It runs
// before main, so every test (and every program a test starts) sees the
// stand-in in place of "/dev/dev_nurv".
__attribute__((constructor)) void preload_nurv_stub(int, char** argv, char**) {
  const char* done = std::getenv("VRFTEST_PRELOADED");
  if (done && std::strcmp(done, "1") == 0) return;
  std::string preload = NURV_STUB_SO;
  if (const char* old = std::getenv("LD_PRELOAD"); old && *old) preload += std::string(":") + old;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  // The stand-in is loaded ahead of the sanitizer runtime in the asan build.
  std::string asan = "verify_asan_link_order=0";
  if (const char* old = std::getenv("ASAN_OPTIONS"); old && *old) asan = std::string(old) + ":" + asan;
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  setenv("VRFTEST_PRELOADED", "1", 1);
  execv("/proc/self/exe", argv);
  std::perror("re-executing the test with LD_PRELOAD");
  std::_Exit(127);
}

}  // namespace

namespace vrftest {

ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

ino_t thread_netns_inode() { return inode_of("/proc/thread-self/ns/net"); }

bool is_mount_point(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string id, parent, devno, root, mount_point;
    words >> id >> parent >> devno >> root >> mount_point;
    if (mount_point == path) return true;
  }
  return false;
}

std::string ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/sbin/ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = testsupport::run(argv);
  EXPECT_EQ(r.status, 0) << "ip failed: " << r.err;
  return r.out;
}

std::string in_netns(const std::string& name, const std::string& command) {
  return ip({"netns", "exec", name, "sh", "-c", command});
}

std::string NurvCall::field(const std::string& key) const {
  std::string tag = "\"" + key + "\":";
  auto at = line.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  if (line[at] == '"') {
    auto end = line.find('"', at + 1);
    return line.substr(at + 1, end - at - 1);
  }
  auto end = line.find_first_of(",}", at);
  return line.substr(at, end - at);
}

void VrfTest::SetUp() {
  SKIP_UNLESS_NSRUN();
  dir_ = testsupport::make_temp_dir("vrf");
  setenv("NURV_STUB_LOG", (dir_ + "/nurv.log").c_str(), 1);
  setenv("NURV_STUB_STATE", (dir_ + "/nurv.state").c_str(), 1);
  unsetenv("NURV_STUB_FAIL");
  // A copy-on-write view of /var keeps its /var/run link and takes fixtures.
  std::string upper = dir_ + "/var.upper", work = dir_ + "/var.work";
  ASSERT_EQ(mkdir(upper.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  std::string opts = "lowerdir=/var,upperdir=" + upper + ",workdir=" + work;
  ASSERT_EQ(mount("vrftest", "/var", "overlay", 0, opts.c_str()), 0) << std::strerror(errno);
  set_port_range_file("");
}

void VrfTest::TearDown() {
  if (dir_.empty()) return;
  umount2("/var", MNT_DETACH);
  unsetenv("NURV_STUB_FAIL");
  testsupport::remove_tree(dir_);
}

std::vector<NurvCall> VrfTest::nurv_calls() const {
  std::vector<NurvCall> calls;
  std::ifstream in(dir_ + "/nurv.log");
  std::string line;
  while (std::getline(in, line)) calls.push_back({line});
  return calls;
}

std::set<std::string> VrfTest::nurv_state() const {
  std::set<std::string> items;
  std::ifstream in(dir_ + "/nurv.state");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) items.insert(line);
  return items;
}

void VrfTest::inject(const std::string& spec) {
  if (spec.empty()) unsetenv("NURV_STUB_FAIL");
  else setenv("NURV_STUB_FAIL", spec.c_str(), 1);
}

void VrfTest::set_port_range_file(const std::string& content) {
  if (content.empty()) unlink("/var/ip_local_port_range");
  else testsupport::write_file("/var/ip_local_port_range", content);
}

}  // namespace vrftest

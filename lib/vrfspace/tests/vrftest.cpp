/*
 * Restarts the test process with a substitute device library preloaded, then gives each test a
 * private file area and helpers to observe results. The log, state file, overlay layers and script
 * substitutes live under dir_, and environment variables carry the log and state paths to started
 * programs. SetUp must make dir_ before the other fixture helpers are used, and TearDown unmounts
 * before deleting it. The raw table readers take a byte snapshot, so a test must read again after
 * each change.
 */
#include "vrftest.h"

#include "vrfspace.h"

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Re-executes the test program once with the NURV stand-in preloaded.  It runs
// before main, so every test (and every program a test starts) sees the
// stand-in in place of "/dev/dev_nurv".
__attribute__((constructor)) void preload_nurv_stub(int, char** argv, char**) {
  const char* done = std::getenv("VRFTEST_PRELOADED");
  // The marker survives execv, so the second pass returns here; without it the constructor would
  // re-execute forever.
  if (done && std::strcmp(done, "1") == 0) return;
  std::string preload = NURV_STUB_SO;
  if (const char* old = std::getenv("LD_PRELOAD"); old && *old) preload += std::string(":") + old;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  // The stand-in is loaded ahead of the sanitizer runtime in the asan build.
  std::string asan = "verify_asan_link_order=0";
  // The forced flag goes last because later sanitizer options override earlier ones: "a=1" becomes
  // "a=1:verify_asan_link_order=0".
  if (const char* old = std::getenv("ASAN_OPTIONS"); old && *old) asan = std::string(old) + ":" + asan;
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  setenv("VRFTEST_PRELOADED", "1", 1);
  // execv passes on the environment just set, and the unchanged argv keeps test filters. It
  // returns only on failure, where _Exit ends the process without running exit handlers.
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

// Uses thread-self because setns moves only the calling thread; /proc/self would show the main
// thread's namespace.
ino_t thread_netns_inode() { return inode_of("/proc/thread-self/ns/net"); }

bool is_mount_point(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // The mount point is the fifth field: "36 35 98:0 / /etc rw" yields "/etc". The match is
    // textual, so PATH must be absolute with no trailing slash.
    std::istringstream words(line);
    std::string id, parent, devno, root, mount_point;
    words >> id >> parent >> devno >> root >> mount_point;
    if (mount_point == path) return true;
  }
  return false;
}

bool wait_for_file(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    // Existence is not enough: a shell redirection creates the file empty before its content is
    // written.
    if (inode_of(path) != 0 && !testsupport::read_file(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::set<std::string> netns_files() {
  std::set<std::string> names;
  DIR* dir = opendir("/run/netns");
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
  }
  closedir(dir);
  return names;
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
  // In {"a":"xy","b":12}, key a leaves at on the opening quote and returns xy; key b starts at 1
  // and stops before the brace, returning 12.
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
  // Copy-on-write views keep /var's /var/run link and take fixtures.
  for (const char* over : {"/var", "/etc"}) {
    std::string stem = dir_ + "/" + (over + 1);
    std::string upper = stem + ".upper", work = stem + ".work";
    ASSERT_EQ(mkdir(upper.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    std::string opts = std::string("lowerdir=") + over + ",upperdir=" + upper + ",workdir=" + work;
    ASSERT_EQ(mount("vrftest", over, "overlay", 0, opts.c_str()), 0) << std::strerror(errno);
    // Recorded only once mounted, so TearDown unmounts just the overlays that exist.
    overlays_.push_back(over);
  }
  // Must follow the overlay mounts, so that the unlink touches the copy and not the real /var.
  set_port_range_file("");
}

void VrfTest::TearDown() {
  // dir_ is still empty when SetUp skipped, and TearDown runs even then.
  if (dir_.empty()) return;
  umount2("/usr/bin/ip", MNT_DETACH);
  for (const auto& over : overlays_) umount2(over.c_str(), MNT_DETACH);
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

void VrfTest::inject(const std::string& failures) {
  if (failures.empty()) unsetenv("NURV_STUB_FAIL");
  else setenv("NURV_STUB_FAIL", failures.c_str(), 1);
}

void VrfTest::set_port_range_file(const std::string& content) {
  if (content.empty()) unlink("/var/ip_local_port_range");
  else testsupport::write_file("/var/ip_local_port_range", content);
}

void VrfTest::install_ip_wrapper() {
  std::string real = dir_ + "/real-ip";
  testsupport::write_file(real, "");
  // Keeps the real binary reachable before the script covers its path; otherwise the script would
  // call itself. A file bind mount needs an existing target, hence the empty file.
  ASSERT_EQ(mount("/usr/bin/ip", real.c_str(), nullptr, MS_BIND, nullptr), 0);
  // The pid is written after the namespace step, so a waiter on started() finds that step
  // finished. exec keeps the shell's pid, so the recorded pid is that of the sleep itself.
  install_ip_stand_in("echo \"$*\" >> " + dir_ + "/ip.calls\n"
                      "if [ \"$1 $2\" = \"netns add\" ] && [ -e " + hang_flag() + " ]; then\n"
                      "  case $(cat " + hang_flag() + ") in\n"
                      "    real) " + real + " \"$@\" ;;\n"
                      "    file) : > /run/netns/$3 ;;\n"
                      "  esac\n"
                      "  echo $$ > " + started() + "\n"
                      "  exec sleep 60\n"
                      "fi\n"
                      "exec " + real + " \"$@\"\n");
}

void VrfTest::install_ip_stand_in(const std::string& body) {
  const std::string script = dir_ + "/ip-stand-in";
  testsupport::write_file(script, "#!/bin/sh\n" + body);
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  ASSERT_EQ(mount(script.c_str(), "/usr/bin/ip", nullptr, MS_BIND, nullptr), 0);
}

void VrfTest::remove_ip_stand_in() { ASSERT_EQ(umount2("/usr/bin/ip", MNT_DETACH), 0); }

std::vector<std::string> VrfTest::ip_calls() const {
  std::vector<std::string> calls;
  std::ifstream in(dir_ + "/ip.calls");
  std::string line;
  while (std::getline(in, line)) calls.push_back(line);
  return calls;
}

void VrfTableTest::SetUp() {
  VrfTest::SetUp();
  // A skip or failed assertion in the base SetUp returns only from that function, so it must be
  // checked before creating the table.
  if (IsSkipped() || HasFatalFailure()) return;
  table_ = vrf_shm_create();
  ASSERT_NE(table_, nullptr);
}

std::string table_bytes() { return testsupport::read_file("/dev/shm/vrf_shm"); }

uint32_t u32(const std::string& bytes, size_t at) {
  uint32_t v;
  // Copies because the offset may be unaligned; the caller must ensure four bytes remain at it.
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

RawSlot raw_slot(const std::string& bytes, size_t i) {
  // Slots are 56 bytes each and follow the count at offset 40: slot 2202 starts at 44 + 123312 =
  // 123356, its name at 123370. There is no bounds check on i.
  size_t at = 44 + 56 * i;
  RawSlot s{};
  s.state = static_cast<uint8_t>(bytes[at]);
  s.ns_created = static_cast<uint8_t>(bytes[at + 1]);
  s.v4 = u32(bytes, at + 4);
  s.v6 = u32(bytes, at + 8);
  std::memcpy(&s.af, bytes.data() + at + 12, 2);
  s.name = std::string(bytes.data() + at + 14, strnlen(bytes.data() + at + 14, 40));
  return s;
}

}  // namespace vrftest

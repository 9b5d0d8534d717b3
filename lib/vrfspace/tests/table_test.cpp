// The VRF shared table: its bytes in "/dev/shm/vrf_shm", placement and
// lookups, and how the object is created, refused and waited for.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "vrfspace.h"
#include "vrftest.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// This program's own flock: while g_stall_exclusive_ms is set, a blocking
// exclusive lock first waits that long, as a creator that stalls between
// making the object and locking it would.
std::atomic<int> g_stall_exclusive_ms{0};

extern "C" int flock(int fd, int operation) {
  using Flock = int (*)(int, int);
  static const Flock real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  if (operation == LOCK_EX && g_stall_exclusive_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(g_stall_exclusive_ms));
  return real(fd, operation);
}

namespace {

constexpr const char kObject[] = "/dev/shm/vrf_shm";
constexpr size_t kObjectSize = 229424;

using vrftest::raw_slot;
using vrftest::RawSlot;
using vrftest::u32;
using vrftest::table_bytes;
std::string object_bytes() { return table_bytes(); }
int32_t raw_count() { return static_cast<int32_t>(u32(object_bytes(), 40)); }

testsupport::RunResult vrfctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VRFCTL};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run(argv);
}

// Makes "/dev/shm/vrf_shm" by hand: SIZE bytes, MODE, owner UID.
int make_object(size_t size, mode_t mode, uid_t uid) {
  int fd = open(kObject, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  EXPECT_EQ(fchmod(fd, mode), 0);
  EXPECT_EQ(fchown(fd, uid, uid), 0);
  return fd;
}

class TableTest : public vrftest::VrfTableTest {};

TEST_F(TableTest, NewObjectIsRootsAndPrivate) {
  struct stat st;
  ASSERT_EQ(stat(kObject, &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kObjectSize));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(object_bytes().substr(40), std::string(kObjectSize - 40, '\0'));
  // A second create maps the same table, and other processes share it.
  EXPECT_EQ(vrf_shm_create(), table_);
  EXPECT_EQ(vrfctl({"add", "vrf.red"}).out, "0\n");
  EXPECT_EQ(vrf_shm_get_info("vrf.red", nullptr), 0);
  EXPECT_EQ(vrfctl({"add", "vrf.red"}).out, "-17\n");
  // Other users cannot open it at all.
  auto nobody = testsupport::run(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VRFCTL, "add", "vrf.blue"});
  EXPECT_EQ(nobody.out, "-13\n");
  EXPECT_EQ(nobody.err, "vrf shared memory failed: Permission denied\n");
}

TEST_F(TableTest, SlotsHoldThePartsBytesAtTheirHomeSlots) {
  const std::vector<std::pair<std::string, size_t>> homes = {
      {"vrf.red", 2202}, {"vrf.blue", 2549}, {"vrf.mgmt", 3624}};
  for (const auto& [name, slot] : homes) EXPECT_EQ(vrf_shm_add_vrf(name.c_str()), 0) << name;
  std::string bytes = object_bytes();
  EXPECT_EQ(u32(bytes, 40), 3u);
  for (const auto& [name, slot] : homes) {
    RawSlot s = raw_slot(bytes, slot);
    EXPECT_EQ(s.state, 1) << name;
    EXPECT_EQ(s.ns_created, 0);
    EXPECT_EQ(s.v4, 0xFFFFu);
    EXPECT_EQ(s.v6, 0xFFFFu);
    EXPECT_EQ(s.af, 0);
    EXPECT_EQ(s.name, name);
    EXPECT_EQ(bytes.substr(44 + 56 * slot + 14 + name.size(), 40 - name.size()),
              std::string(40 - name.size(), '\0'));
  }
  // The caller's mapping is the object itself.
  EXPECT_EQ(std::string(table_->slots[2202].name), "vrf.red");

  vrf_shm_info info;
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(vrf_shm_get_info("vrf.blue", &info), 0);
  EXPECT_EQ(info.count, 3u);
  EXPECT_EQ(info.ns_created, 0);
  EXPECT_EQ(info.untouched[0], 0xAB);
  EXPECT_EQ(info.ipv4_table_id, 0xFFFFu);
  EXPECT_EQ(info.ipv6_table_id, 0xFFFFu);
  EXPECT_EQ(vrf_shm_get_info("vrf.blue", nullptr), 0);
  EXPECT_EQ(vrf_shm_get_info("vrf.none", &info), -2);
}

TEST_F(TableTest, CollidingNamesProbeOnAndAreNeverInUseTwice) {
  EXPECT_EQ(vrf_shm_add_vrf("vrf.abw"), 0);
  EXPECT_EQ(vrf_shm_add_vrf("vrf.baa"), 0);
  std::string bytes = object_bytes();
  EXPECT_EQ(raw_slot(bytes, 2662).name, "vrf.abw");
  EXPECT_EQ(raw_slot(bytes, 2663).name, "vrf.baa");

  vrf_shm_delete_vrf("vrf.abw");
  bytes = object_bytes();
  EXPECT_EQ(raw_slot(bytes, 2662).state, 2);
  EXPECT_EQ(raw_slot(bytes, 2662).name, "vrf.abw");  // a deleted slot keeps its name
  EXPECT_EQ(u32(bytes, 40), 1u);
  EXPECT_EQ(vrf_shm_get_info("vrf.baa", nullptr), 0);
  EXPECT_EQ(vrf_shm_get_info("vrf.abw", nullptr), -2);

  errno = 0;
  EXPECT_EQ(vrf_shm_add_vrf("vrf.baa"), -EEXIST);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(raw_slot(object_bytes(), 2662).state, 2);
  // The deleted slot is reused by the next name that reaches it.
  EXPECT_EQ(vrf_shm_add_vrf("vrf.abw"), 0);
  EXPECT_EQ(raw_slot(object_bytes(), 2662).state, 1);
  EXPECT_EQ(raw_count(), 2);
}

TEST_F(TableTest, NamesTheTableCannotHold) {
  EXPECT_EQ(vrf_shm_add_vrf("vrf.red"), 0);
  errno = 0;
  EXPECT_EQ(vrf_shm_add_vrf("vrf.red"), -EEXIST);
  EXPECT_EQ(errno, EEXIST);
  std::string longest = "vrf." + std::string(35, 'l');  // 39 characters
  EXPECT_EQ(vrf_shm_add_vrf(longest.c_str()), 0);
  EXPECT_EQ(vrf_shm_get_info(longest.c_str(), nullptr), 0);
  for (size_t len : {40u, 41u, 300u}) {
    std::string name = "vrf." + std::string(len - 4, 'x');
    EXPECT_EQ(vrf_shm_add_vrf(name.c_str()), -ENAMETOOLONG) << len;
  }
  for (const char* bad : {"", ".", "..", "vrf.a/b"}) EXPECT_EQ(vrf_shm_add_vrf(bad), -EINVAL) << bad;
  EXPECT_EQ(vrf_shm_add_vrf(nullptr), -EINVAL);
  EXPECT_EQ(raw_count(), 2);
}

TEST_F(TableTest, AFullTableRefusesTheNextName) {
  for (int i = 0; i < 4096; ++i) {
    std::string name = "vrf.n" + std::to_string(i);
    ASSERT_EQ(vrf_shm_add_vrf(name.c_str()), 0) << name;
  }
  errno = 0;
  EXPECT_EQ(vrf_shm_add_vrf("vrf.one-more"), -ENOMEM);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(raw_count(), 4096);
  vrf_shm_info info{};
  EXPECT_EQ(vrf_shm_get_info("vrf.n4095", &info), 0);
  EXPECT_EQ(info.count, 4096u);
  // A delete frees one slot again.
  vrf_shm_delete_vrf("vrf.n17");
  EXPECT_EQ(vrf_shm_add_vrf("vrf.one-more"), 0);
}

// Walk callbacks can keep no state but globals.
std::vector<std::string> walked;
void remember(vrf_shm_slot* slot) { walked.push_back(slot->name); }

TEST_F(TableTest, WalkVisitsSlotsInUseInSlotOrder) {
  for (const char* name : {"vrf.mgmt", "vrf.red", "vrf.blue", "vrf.abw"}) vrf_shm_add_vrf(name);
  vrf_shm_delete_vrf("vrf.abw");
  walked.clear();
  EXPECT_EQ(vrf_shm_walk_table(remember), 0);
  EXPECT_EQ(walked, (std::vector<std::string>{"vrf.red", "vrf.blue", "vrf.mgmt"}));
}

// ---- objects this library must not use, and creation in progress ----

class SharedObject : public vrftest::VrfTest {};

TEST_F(SharedObject, ForeignOrMisshapenObjectsAreRefused) {
  struct Case {
    size_t size;
    mode_t mode;
    uid_t uid;
    const char* line;
    const char* add;
  };
  constexpr const char* kForeign = "vrf shared memory failed: Operation not permitted\n";
  constexpr const char* kMisshapen = "vrf shared memory failed: Invalid argument\n";
  // Only root's object of mode 0600, the table's size and a mutex that was
  // set up is the library's: root's objects of other modes, and one that
  // never saw a set-up (all zero), are someone else's.
  for (const Case& c : {Case{kObjectSize, 0666, 1000, kForeign, "-1\n"},
                        Case{kObjectSize, 0600, 1000, kForeign, "-1\n"},
                        Case{kObjectSize, 0666, 0, kForeign, "-1\n"},
                        Case{kObjectSize, 0644, 0, kForeign, "-1\n"},
                        Case{kObjectSize, 0600, 0, kMisshapen, "-22\n"},
                        Case{4096, 0600, 0, kMisshapen, "-22\n"},
                        Case{kObjectSize + 8, 0600, 0, kMisshapen, "-22\n"}}) {
    close(make_object(c.size, c.mode, c.uid));
    auto create = vrfctl({"create"});
    EXPECT_EQ(create.out, "null\n") << c.line;
    EXPECT_EQ(create.err, c.line);
    auto add = vrfctl({"add", "vrf.red"});
    EXPECT_EQ(add.out, c.add);
    struct stat st;
    ASSERT_EQ(stat(kObject, &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(c.size)) << "left as it was";
    unlink(kObject);
  }
}

TEST_F(SharedObject, OpenerWaitsForTheCreatorAndFinishesAnAbandonedSetUp) {
  // A creator that made the object and holds it, then dies before its set-up.
  int fd = make_object(0, 0, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  auto start = std::chrono::steady_clock::now();
  testsupport::RunResult add;
  std::thread opener([&] { add = vrfctl({"add", "vrf.red"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  close(fd);
  opener.join();
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(add.out, "0\n") << add.err;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  struct stat st;
  ASSERT_EQ(stat(kObject, &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kObjectSize));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The finished table works for everyone.
  EXPECT_EQ(vrfctl({"info", "vrf.red"}).out, "0 1 0 0xffff 0xffff\n");
  EXPECT_EQ(vrfctl({"add", "vrf.blue"}).out, "0\n");
  EXPECT_EQ(raw_count(), 2);
}

// Processes inside the table mutex at once, counted by the walk callbacks of
// every process of the test.
struct Holders {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
};
Holders* g_holders = nullptr;

void count_holder(vrf_shm_slot*) {
  int now = ++g_holders->inside;
  for (int seen = g_holders->most; now > seen && !g_holders->most.compare_exchange_weak(seen, now);) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  --g_holders->inside;
}

// Walks the table, holding the lock a while each time, until DEADLINE.
[[noreturn]] void hold_repeatedly(std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    int32_t add = vrf_shm_add_vrf("vrf.held");
    if ((add != 0 && add != -EEXIST) || vrf_shm_walk_table(count_holder) != 0) _exit(1);
  }
  _exit(0);
}

// A creator that stalls between making the object and locking it, while
// openers take over the set-up that looks abandoned and use the table: the
// creator, once it has its lock, finds the set-up done and leaves the mutex
// alone, so no two processes are ever inside at once.
TEST_F(SharedObject, StalledCreatorNeverSetsUpATableInUse) {
  void* shared =
      mmap(nullptr, sizeof(Holders), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  g_holders = new (shared) Holders;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
  std::vector<pid_t> children;
  pid_t creator = fork();
  if (creator == 0) {
    g_stall_exclusive_ms = 1500;
    if (vrf_shm_create() == nullptr) _exit(2);
    g_stall_exclusive_ms = 0;
    hold_repeatedly(deadline);
  }
  children.push_back(creator);
  struct stat st;
  while (stat(kObject, &st) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 3; ++i) {
    pid_t opener = fork();
    if (opener == 0) hold_repeatedly(deadline);
    children.push_back(opener);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid << ": " << status;
  }
  EXPECT_EQ(g_holders->most.load(), 1);
  munmap(shared, sizeof(Holders));
  g_holders = nullptr;
}

TEST_F(SharedObject, BeforeCreationNothingIsMapped) {
  auto add = vrfctl({"add", "vrf.red"});
  EXPECT_EQ(add.out, "-2\n");
  EXPECT_EQ(add.err, "vrf shared memory failed: No such file or directory\n");
  // Delete and configure do not map the table at all.
  EXPECT_EQ(vrfctl({"config", "vrf.red", "4", "100", "0"}).out, "-1\n");
  auto del = vrfctl({"delete", "vrf.red"});
  EXPECT_EQ(del.status, 0);
  EXPECT_EQ(del.err, "");
  struct stat st;
  EXPECT_NE(stat(kObject, &st), 0);
}

}  // namespace

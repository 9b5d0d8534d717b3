// A table user that dies holding the table mutex: the next caller repairs the
// table and goes on, a killed creation completes on retry, and a mutex that
// cannot be recovered gives errors instead of ending the process.
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/magic.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "vrfspace.h"
#include "vrftest.h"

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vrftest::raw_slot;
using vrftest::table_bytes;
using vrftest::u32;

namespace {

vrf_shm_table* g_table = nullptr;

// Dies in the middle of changing the table: a wrong count, a name without
// its NUL, a slot in an unknown state.
void die_mid_change(vrf_shm_slot* slot) {
  g_table->count = 999;
  std::memset(slot->name, 'x', sizeof slot->name);
  g_table->slots[17].state = 7;
  raise(SIGKILL);
}

int32_t g_nested = 0;
void call_table_from_walk(vrf_shm_slot*) { g_nested = vrf_shm_get_info("vrf.red", nullptr); }

// Runs FN in a child process and returns its wait status.
template <typename Fn>
int in_child(Fn fn) {
  pid_t pid = fork();
  if (pid == 0) {
    fn();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

class OwnerDeath : public vrftest::VrfTableTest {
 protected:
  void SetUp() override {
    vrftest::VrfTableTest::SetUp();
    g_table = table_;
  }
};

TEST_F(OwnerDeath, NextCallerRepairsTheTable) {
  for (const char* name : {"vrf.red", "vrf.blue", "vrf.mgmt"}) ASSERT_EQ(vrf_shm_add_vrf(name), 0);
  int status = in_child([] { vrf_shm_walk_table(die_mid_change); });
  ASSERT_TRUE(WIFSIGNALED(status));

  vrf_shm_info info{};
  EXPECT_EQ(vrf_shm_get_info("vrf.blue", &info), 0);
  EXPECT_EQ(info.count, 3u);
  std::string bytes = table_bytes();
  EXPECT_EQ(u32(bytes, 40), 3u);
  EXPECT_EQ(raw_slot(bytes, 2202).name, std::string(39, 'x'));  // terminated
  EXPECT_EQ(raw_slot(bytes, 17).state, 2);
  // The table goes on working.
  EXPECT_EQ(vrf_shm_add_vrf("vrf.green"), 0);
  EXPECT_EQ(u32(table_bytes(), 40), 4u);
}

TEST_F(OwnerDeath, KilledCreationCompletesOnRetry) {
  struct Case {
    const char* step;  // what the hanging ip did before it was killed
    bool whole_group;  // kill the caller's process group, or the caller alone
    size_t adds;       // "ip netns add" runs in all
  };
  install_ip_wrapper();
  int n = 0;
  for (const Case& c : {Case{"real", true, 1}, Case{"file", true, 2}, Case{"real", false, 1},
                        Case{"file", false, 2}}) {
    std::string name = "vrf.k" + std::to_string(n++);
    SCOPED_TRACE(name + std::string(" ") + c.step + (c.whole_group ? " group" : " caller"));
    ASSERT_EQ(vrf_shm_add_vrf(name.c_str()), 0);
    testsupport::write_file(hang_flag(), c.step);
    unlink(started().c_str());
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      _exit(vrf_shm_find_or_add_namespace(name.c_str()) == 0 ? 0 : 1);
    }
    ASSERT_TRUE(vrftest::wait_for_file(started()));
    pid_t ip_pid = std::stoi(testsupport::read_file(started()));
    kill(c.whole_group ? -pid : pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The hanging ip does not outlive its caller.
    bool ip_gone = false;
    for (int i = 0; i < 200 && !ip_gone; ++i) {
      std::ifstream stat("/proc/" + std::to_string(ip_pid) + "/stat");
      std::string pid_field, comm, state;
      ip_gone = !(stat >> pid_field >> comm >> state) || state == "Z";
      if (!ip_gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ip_gone);
    unlink(hang_flag().c_str());

    CaptureStderr();
    EXPECT_EQ(vrf_shm_find_or_add_namespace(name.c_str()), 0);
    GetCapturedStderr();
    vrf_shm_info info{};
    EXPECT_EQ(vrf_shm_get_info(name.c_str(), &info), 0);
    EXPECT_EQ(info.ns_created, 1);
    struct statfs fs;
    ASSERT_EQ(statfs(("/run/netns/" + name).c_str(), &fs), 0);
    EXPECT_EQ(fs.f_type, static_cast<decltype(fs.f_type)>(NSFS_MAGIC));
    EXPECT_THAT(vrftest::ip({"-n", name, "-o", "addr", "show", "dev", "lo"}),
                HasSubstr("inet 127.0.0.1/32 "));
    size_t adds = 0;
    for (const auto& call : ip_calls()) adds += call == "netns add " + name;
    EXPECT_EQ(adds, c.adds);
  }
}

TEST_F(OwnerDeath, UnrecoverableMutexGivesErrors) {
  ASSERT_EQ(vrf_shm_add_vrf("vrf.red"), 0);
  ASSERT_TRUE(WIFSIGNALED(in_child([] { vrf_shm_walk_table(die_mid_change); })));
  // A user that takes over the mutex and leaves it without marking it
  // consistent makes it unrecoverable.
  ASSERT_EQ(pthread_mutex_lock(&table_->mutex), EOWNERDEAD);
  ASSERT_EQ(pthread_mutex_unlock(&table_->mutex), 0);

  CaptureStderr();
  EXPECT_EQ(vrf_shm_add_vrf("vrf.blue"), -ENOTRECOVERABLE);
  EXPECT_EQ(vrf_shm_get_info("vrf.red", nullptr), -ENOTRECOVERABLE);
  EXPECT_EQ(vrf_shm_config_af("vrf.red", 1, 5, 0), -ENOTRECOVERABLE);
  EXPECT_EQ(vrf_shm_find_or_add_namespace("vrf.red"), -ENOTRECOVERABLE);
  EXPECT_EQ(vrf_shm_walk_table(die_mid_change), -ENOTRECOVERABLE);
  vrf_shm_delete_vrf("vrf.red");
  std::string err = GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("vrf table lock failed: State not recoverable\n"));
  EXPECT_TRUE(nurv_calls().empty());
}

TEST_F(OwnerDeath, TableCallFromAWalkCallbackFailsInsteadOfHanging) {
  ASSERT_EQ(vrf_shm_add_vrf("vrf.red"), 0);
  CaptureStderr();
  EXPECT_EQ(vrf_shm_walk_table(call_table_from_walk), 0);
  EXPECT_EQ(GetCapturedStderr(), "vrf table lock failed: Resource deadlock avoided\n");
  EXPECT_EQ(g_nested, -EDEADLK);
  EXPECT_EQ(vrf_shm_get_info("vrf.red", nullptr), 0);
}

}  // namespace

// boardctl's HA fastswitch work against the redundancy stub: which card and
// DHRA words call the fast-switch callbacks and with which link argument,
// when the RP work asks for a switchover, merged schedulings, the 5 ms wait
// of subtype 33, and the lock file "/tmp/sysctrl_i2c.lck" (a host file
// under the test's root, locked with the host's flock).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "boardctl_fixture.h"

namespace {

using namespace boardctl_test;

constexpr uint32_t kCardStatus = 0x34, kCardMask = 0x38, kDhra = 0x3C;
constexpr uint32_t kActive = 1u << 24, kStandby = 2u << 24;
constexpr int kRp = 0, kFp = 1;
constexpr unsigned kTestGsi = 20;

uint32_t link(uint32_t nibble) { return nibble << 8; }

class Fastswitch : public Board {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/boardctl-fsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::filesystem::create_directory(root_ + "/tmp");
    ASSERT_EQ(uk_set_file_root(root_.c_str()), 0);
    start(kRpSubtype2);
  }
  void TearDown() override {
    if (blocked_) release();
    if (detach_ && uk_module_loaded(module_.c_str())) detach_();
    if (holder_ >= 0) ::close(holder_);
    Board::TearDown();
    uk_set_file_root(nullptr);
    std::filesystem::remove_all(root_);
  }
  void start(uint32_t board_type) {
    load(board_type, "", "boardctl_hooked");
    fd_ = open_cpld();
    ASSERT_GE(fd_, 0);
    words_ = hook<void(uint32_t, uint32_t, int)>("boardctl_test_schedule_words");
    detach_ = hook<void()>("boardctl_test_irq_detach");
    auto* attach = hook<int(const char*, int)>("boardctl_test_irq_attach");
    ASSERT_TRUE(words_ && detach_ && attach);
    sched_irq_ = attach("schedule", kTestGsi);
    ASSERT_GE(sched_irq_, 0);
    stub_reset();
  }
  // A card interrupt from the CPLD with the DHRA register reading dhra.
  void card(uint32_t word, uint32_t dhra) {
    set_reg(kDhra, dhra);
    set_reg(kCardMask, 0xFFFFFFF8);
    sim_board_raise(cpld_, kCardStatus, word);
  }
  // The words handed to the fastswitch unit as an interrupt handler would.
  void schedule(uint32_t status, uint32_t dhra, int kind) {
    words_(status, dhra, kind);
    EXPECT_EQ(uk_fire_irq(static_cast<unsigned>(sched_irq_)), 1);
  }
  std::vector<StubCall> callbacks() {
    uk_flush_system_wq();
    return stub_calls(kCallbacks);
  }
  void block() {
    stub_symbol<void()>("redundancy_stub_block")();
    blocked_ = true;
  }
  void release() {
    stub_symbol<void()>("redundancy_stub_release")();
    blocked_ = false;
  }
  std::string lock_path() const { return root_ + "/tmp/sysctrl_i2c.lck"; }
  // A program's exclusive flock on the lock file.
  void hold_lock() {
    holder_ = ::open(lock_path().c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(holder_, 0);
    ASSERT_EQ(::flock(holder_, LOCK_EX), 0);
  }
  void let_go() {
    ::flock(holder_, LOCK_UN);
    ::close(holder_);
    holder_ = -1;
  }
  // Descriptors of this process open on the lock file (the module's host
  // file among them while the work holds it open).
  size_t lock_file_opens() const {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
      std::error_code lec;
      if (std::filesystem::read_symlink(e.path(), lec) == lock_path()) ++n;
    }
    return n;
  }
  // Waits (in real time, bounded) until pred holds.
  template <typename Pred>
  static bool eventually(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
    return true;
  }

  std::string root_;
  int fd_ = -1;
  int sched_irq_ = -1;
  int holder_ = -1;
  bool blocked_ = false;
  void (*words_)(uint32_t, uint32_t, int) = nullptr;
  void (*detach_)() = nullptr;
};

struct Decision {
  const char* name;
  uint32_t card;
  uint32_t dhra;
  int link;  // the callbacks' link argument, -1 for no callback
};

const std::vector<Decision>& decisions() {
  static const std::vector<Decision> rows = [] {
    constexpr uint32_t a = (1u << 10) | (1u << 18) | (1u << 26);
    constexpr uint32_t b = (1u << 11) | (1u << 19) | (1u << 27);
    std::vector<Decision> r = {
        {"card causes clear", 1u << 26, kActive | link(5), -1},
        {"this RP standby", 0x1 | (1u << 26), kStandby | link(5), -1},
        {"this RP negotiating", 0x1 | (1u << 26), link(5), -1},
        {"10, 18, 26, 11, 19, 27 all set", 0x1 | a | b, kActive | link(5), -1},
        {"the same with 11 clear", 0x1 | a | (b & ~(1u << 11)), kActive | link(5), 4},
        {"10, 18, 26 and 27 set", 0x2 | a | (1u << 27), kActive | link(7), 6},
        {"27 set, 26 clear", 0x4 | (1u << 27), kActive | link(4), 5},
        {"26 alone", 0x1 | (1u << 26), kActive | link(5), 4},
        {"26 and 10 without 18", 0x1 | (1u << 26) | (1u << 10), kActive | link(5), 4},
        {"neither 26 nor 27", 0x7 | (1u << 10) | (1u << 18), kActive | link(5), -1},
    };
    return r;
  }();
  return rows;
}

TEST_F(Fastswitch, DecisionTable) {
  for (const auto& d : decisions()) {
    SCOPED_TRACE(d.name);
    stub_reset();
    schedule(d.card, d.dhra, kFp);
    const auto calls = callbacks();
    if (d.link < 0) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a, static_cast<uint32_t>(d.link));
    EXPECT_EQ(calls[0].b, d.card);
    EXPECT_EQ(calls[0].in_hardirq, 0u);
  }
  // Every link nibble: bit 26 clears the nibble's bit 0, bit 27 sets it.
  for (uint32_t l = 0; l < 16; ++l) {
    SCOPED_TRACE(l);
    stub_reset();
    schedule(0x1 | (1u << 26), kActive | link(l), kFp);
    auto calls = callbacks();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a, l & ~1u);
    stub_reset();
    schedule(0x1 | (1u << 27), kActive | link(l), kFp);
    calls = callbacks();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a, l | 1u);
  }
}

// From the card interrupt itself: the hand-over in hard-irq context, the
// callbacks later in process context.
TEST_F(Fastswitch, CardInterruptRunsTheFpWork) {
  card(0x1 | (1u << 27), kActive | link(10));
  const auto soft = stub_calls(kSoftirqFastswitch);
  ASSERT_EQ(soft.size(), 1u);
  EXPECT_EQ(soft[0].in_hardirq, 1u);
  EXPECT_EQ(soft[0].a, 0x1u | (1u << 27));
  EXPECT_EQ(soft[0].b, kActive | link(10));
  const auto calls = callbacks();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, 11u);
  EXPECT_EQ(calls[0].in_hardirq, 0u);
}

struct RpCase {
  const char* name;
  uint32_t status;
  bool switchover;
};

TEST_F(Fastswitch, RpWorkSwitchesOverOnlyWhenStandbyAndTheOtherNotActive) {
  constexpr uint32_t bit3 = 1u << 3;
  const RpCase cases[] = {
      {"standby, other negotiating", bit3 | kStandby, true},
      {"standby, other standby", bit3 | kStandby | (2u << 16), true},
      {"standby, other not participating", bit3 | kStandby | (3u << 16), true},
      {"standby, other active", bit3 | kStandby | (1u << 16), false},
      {"active", bit3 | kActive, false},
      {"not participating", bit3 | (3u << 24), false},
      {"no bit 3", kStandby | 0x1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stub_reset();
    schedule(c.status, c.status, kRp);
    uk_flush_system_wq();
    EXPECT_EQ(stub_calls(kSwitchover).size(), c.switchover ? 1u : 0u);
    EXPECT_TRUE(stub_calls(kSoftirqFastswitch).empty());  // the FP hand-over only
  }
}

// The DHRA handler, where a board installs it, schedules the RP work.
TEST_F(Fastswitch, DhraInterruptRunsTheRpWork) {
  detach_();
  auto* attach = hook<int(const char*, int)>("boardctl_test_irq_attach");
  const int irq = attach("cpld_core_rp_dhra_interrupt_handler", kTestGsi);
  ASSERT_GE(irq, 0);
  set_reg(0x40, 0);
  set_reg(kDhra, (1u << 3) | kStandby);
  EXPECT_EQ(uk_fire_irq(static_cast<unsigned>(irq)), 1);
  uk_flush_system_wq();
  EXPECT_EQ(stub_calls(kSwitchover).size(), 1u);
}

// Two schedulings while the work cannot run give one run, with the newest
// words.  The system queue's worker is kept busy by a callback that blocks.
TEST_F(Fastswitch, SchedulingsBeforeTheWorkRunsMerge) {
  block();
  schedule(0x1 | (1u << 26), kActive | link(4), kFp);
  ASSERT_TRUE(eventually([] { return stub_calls(kCallbacks).size() == 1; }));
  schedule(0x1 | (1u << 26), kActive | link(6), kFp);
  schedule(0x1 | (1u << 27), kActive | link(8), kFp);
  release();
  const auto calls = callbacks();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].a, 4u);
  EXPECT_EQ(calls[1].a, 9u);
  EXPECT_EQ(calls[1].b, 0x1u | (1u << 27));
}

// Subtype 33 busy-waits 5 ms before it takes the lock; others do not wait.
TEST_F(Fastswitch, Subtype33Waits5Ms) {
  for (const auto& [board_type, wait_ns] :
       {std::pair{0x02000011u, 5000000ull}, std::pair{kRpSubtype2, 0ull}}) {
    SCOPED_TRACE(board_type);
    detach_();
    close_fd(fd_);
    ASSERT_EQ(uk_rmmod("boardctl_hooked"), 0);
    start(board_type);
    const uint64_t t0 = uk_clock_now_ns();
    schedule(0x1 | (1u << 26), kActive, kFp);
    EXPECT_EQ(callbacks().size(), 1u);
    EXPECT_EQ(uk_clock_now_ns() - t0, wait_ns);
  }
}

// ---- the lock file ----

TEST_F(Fastswitch, AProgramHoldingTheLockDelaysTheCallbacks) {
  hold_lock();
  schedule(0x1 | (1u << 26), kActive | link(2), kFp);
  ASSERT_TRUE(eventually([&] { return lock_file_opens() == 2; }));  // the work has it open
  // The work retries every 10 ms of virtual time; a second still finds the
  // program holding the lock.
  for (int i = 0; i < 100; ++i) uk_advance_jiffies(10);
  EXPECT_TRUE(stub_calls(kCallbacks).empty());
  let_go();
  ASSERT_TRUE(eventually([] {
    uk_advance_jiffies(10);
    return stub_calls(kCallbacks).size() == 1;
  }));
  const auto calls = callbacks();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, 2u);
  // A shared lock of another program does not keep it waiting.
  stub_reset();
  const int shared = ::open(lock_path().c_str(), O_RDONLY);
  ASSERT_GE(shared, 0);
  ASSERT_EQ(::flock(shared, LOCK_SH), 0);
  schedule(0x1 | (1u << 26), kActive | link(2), kFp);
  EXPECT_EQ(callbacks().size(), 1u);
  ::close(shared);
}

// The work holds its shared lock while the callbacks run.
TEST_F(Fastswitch, TheLockIsHeldAroundTheCallbacks) {
  block();
  schedule(0x1 | (1u << 26), kActive, kFp);
  ASSERT_TRUE(eventually([] { return stub_calls(kCallbacks).size() == 1; }));
  const int fd = ::open(lock_path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), -1);  // the work's shared lock
  release();
  uk_flush_system_wq();
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // released after the callbacks
  ::close(fd);
}

TEST_F(Fastswitch, ANewLockFileIsForRootAlone) {
  schedule(0x1 | (1u << 26), kActive, kFp);
  EXPECT_EQ(callbacks().size(), 1u);
  struct stat st{};
  ASSERT_EQ(::lstat(lock_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A symlink or a directory at the path counts as a file that cannot be
// opened: the callbacks run without the lock and nothing is created.
TEST_F(Fastswitch, WhatIsNotARegularFileIsNotFollowed) {
  const std::string target = root_ + "/target";
  ASSERT_EQ(::symlink(target.c_str(), lock_path().c_str()), 0);
  schedule(0x1 | (1u << 26), kActive, kFp);
  EXPECT_EQ(callbacks().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(target));

  stub_reset();
  std::filesystem::remove(lock_path());
  std::filesystem::create_directory(lock_path());
  schedule(0x1 | (1u << 26), kActive, kFp);
  EXPECT_EQ(callbacks().size(), 1u);

  stub_reset();
  std::filesystem::remove(lock_path());
  ASSERT_EQ(::mkfifo(lock_path().c_str(), 0600), 0);
  schedule(0x1 | (1u << 26), kActive, kFp);
  EXPECT_EQ(callbacks().size(), 1u);
}

TEST_F(Fastswitch, AnUncreatableLockFileStillRunsTheCallbacks) {
  std::filesystem::remove_all(root_ + "/tmp");  // no /tmp to create it in
  schedule(0x1 | (1u << 26), kActive, kFp);
  EXPECT_EQ(callbacks().size(), 1u);
}

TEST_F(Fastswitch, AnExistingFileIsUsedWhateverItsMode) {
  const int fd = ::open(lock_path().c_str(), O_RDONLY | O_CREAT, 0444);
  ASSERT_GE(fd, 0);
  ::close(fd);
  schedule(0x1 | (1u << 26), kActive, kFp);
  EXPECT_EQ(callbacks().size(), 1u);
  struct stat st{};
  ASSERT_EQ(::stat(lock_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// Unload while the work waits for a held lock: the work gives up at once,
// without calling the callbacks, and no virtual time passes.
TEST_F(Fastswitch, UnloadWhileTheWorkWaitsForTheLock) {
  hold_lock();
  schedule(0x1 | (1u << 26), kActive, kFp);
  ASSERT_TRUE(eventually([&] { return lock_file_opens() == 2; }));
  for (int i = 0; i < 5; ++i) uk_advance_jiffies(10);
  detach_();
  close_fd(fd_);
  const uint64_t t0 = uk_clock_now_ns();
  EXPECT_EQ(uk_rmmod("boardctl_hooked"), 0);
  EXPECT_EQ(uk_clock_now_ns(), t0);
  EXPECT_TRUE(stub_calls(kCallbacks).empty());
  EXPECT_EQ(lock_file_opens(), 1u);  // the work closed it
  let_go();
}

// Unload while a callback runs waits for it to return.
TEST_F(Fastswitch, UnloadWaitsForARunningCallback) {
  block();
  schedule(0x1 | (1u << 26), kActive, kFp);
  ASSERT_TRUE(eventually([] { return stub_calls(kCallbacks).size() == 1; }));
  detach_();
  close_fd(fd_);
  std::atomic<bool> released{false}, done{false}, released_before_done{false};
  std::thread unload([&] {
    EXPECT_EQ(uk_rmmod("boardctl_hooked"), 0);
    released_before_done = released.load();
    done = true;
  });
  // The removal has begun (the node is gone) and waits in the work's clean-up.
  ASSERT_TRUE(eventually([] { return !uk_path_exists("/dev/cpld"); }));
  for (int i = 0; i < 2000; ++i) std::this_thread::yield();
  EXPECT_FALSE(done.load());
  released = true;
  release();
  unload.join();
  EXPECT_TRUE(released_before_done.load());
  EXPECT_FALSE(uk_module_loaded("boardctl_hooked"));
}

}  // namespace

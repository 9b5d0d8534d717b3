// Stand-in rules checked scenario by scenario through ukcheck's exported
// functions: lock tracking, the device model, memory pools, the MTD core,
// the kernel's printf rules and seq_file.
#include <gtest/gtest-spi.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "sim_board.h"
#include "uk_gtest.h"

namespace {

using uk_test::read_file;

const std::string kModule = std::string(UK_MODULE_DIR) + "/ukcheck.so";

class Check : public uk_test::Fixture {
 protected:
  void SetUp() override { ASSERT_EQ(uk_insmod(kModule.c_str(), ""), 0); }
  // The module is unloaded first, so that anything reported during unload is already there when
  // the base fixture finishes.
  void TearDown() override {
    EXPECT_EQ(uk_rmmod("ukcheck"), 0);
    uk_test::Fixture::TearDown();
  }
  // The module's exported function name, typed as F.
  template <typename F>
  F* fn(const char* name) {
    // The cast is unchecked: F has to match the function's real signature in the module, as
    // neither compiler nor linker can notice a difference.
    auto* p = reinterpret_cast<F*>(uk_module_symbol("ukcheck", name));
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
};

TEST_F(Check, OppositeLockOrdersAreReported) {
  fn<int()>("ukcheck_lock_inversion")();
  EXPECT_EQ(uk_report_take("possible circular locking dependency"), 1u);
}

TEST_F(Check, LockSharedWithAnIrqHandlerNeedsInterruptsOff) {
  const int irq = fn<int(int)>("ukcheck_irq_unsafe_lock")(21);
  ASSERT_GE(irq, 0);
  // Setting up the handler and using the lock is not reported yet; the conflict shows only once
  // the handler itself takes the lock.
  EXPECT_EQ(uk_report_count(), 0u);
  EXPECT_EQ(uk_fire_irq(irq), 1);
  EXPECT_EQ(uk_report_take("inconsistent lock state: irq_shared_lock"), 1u);
  // The release gets the same number 21 that the setup was given, together with the irq it
  // returned.
  fn<void(int, int)>("ukcheck_irq_release")(21, irq);
}

TEST_F(Check, InterruptRaisedWithInterruptsOffRunsWhenTheyComeBack) {
  sim_board_window* w = sim_board_window_create(0xFED10000, 0x10);
  ASSERT_NE(w, nullptr);
  sim_board_reg(w, 0, SIM_REG_RW, 0);
  sim_board_line(w, 22, 0, UINT32_MAX, 1);
  // The handler must not run inside the irqsave section, and must run once
  // when the section ends.
  EXPECT_EQ(fn<int(unsigned long, int)>("ukcheck_irq_while_disabled")(0xFED10000, 22), 1);
  EXPECT_EQ(sim_board_peek(w, 0), 0u);
  sim_board_window_destroy(w);
}

TEST_F(Check, UserCopyAboveIntMaxWarnsAndCopiesNothing) {
  char src[8] = "abcdefg";
  // 0x80000000 is 2147483648, one more than INT_MAX and so the smallest size refused. The result
  // equals the full size, meaning that no byte was copied; src has only 8 bytes to offer.
  EXPECT_EQ(fn<long(const void*, unsigned long)>("ukcheck_copy_huge")(src, 0x80000000UL), 0x80000000L);
  EXPECT_EQ(uk_report_take("user copy of 2147483648 bytes"), 1u);
}

TEST_F(Check, StaticDeviceWithoutReleaseWarnsAtUnregister) {
  // The call itself succeeds, so the missing release function is visible only in the report.
  EXPECT_EQ(fn<int()>("ukcheck_static_device")(), 0);
  EXPECT_EQ(uk_report_take("does not have a release() function"), 1u);
}

TEST_F(Check, MiscDeviceOnAFixedMinor) {
  // -16 is EBUSY. The first device keeps the minor, as the open below shows.
  EXPECT_EQ(fn<int()>("ukcheck_misc_register")(), -16);  // the second one on minor 13
  const int fd = uk_open("/dev/ukcheck13", UK_O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fn<int()>("ukcheck_misc_opened_minor")(), 13);
  EXPECT_EQ(uk_close(fd), 0);
  // Major 10 is the misc major, so this reaches the same device by number, without its path.
  const int by_number = uk_open_devt(10, 13, UK_O_RDWR);
  EXPECT_GE(by_number, 0);
  uk_close(by_number);
  EXPECT_EQ(uk_open_devt(10, 14, UK_O_RDWR), -19);   // no misc device there
  EXPECT_EQ(uk_open_devt(200, 0, UK_O_RDWR), -6);    // no driver for the major
  // The refused registration must not leave a device node behind.
  EXPECT_FALSE(uk_path_exists("/dev/ukcheck13b"));
  fn<void()>("ukcheck_misc_deregister")();
  EXPECT_FALSE(uk_path_exists("/dev/ukcheck13"));
}

TEST_F(Check, MemoryPoolFallsBackToItsReserveAndRefillsIt) {
  ASSERT_EQ(fn<int(int)>("ukcheck_pool_create")(2), 0);
  EXPECT_EQ(fn<int()>("ukcheck_pool_reserve")(), 2);
  void* a = fn<void*()>("ukcheck_pool_alloc")();
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(fn<int()>("ukcheck_pool_reserve")(), 2);  // the cache served it
  // Makes the next allocation fail, which forces the pool to its reserve.
  uk_fail_alloc_nth(1);
  void* b = fn<void*()>("ukcheck_pool_alloc")();
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(fn<int()>("ukcheck_pool_reserve")(), 1);  // the reserve served it
  // A freed element refills the reserve before anything goes back to the cache, so the count
  // returns from 1 to 2. The later free of a finds the reserve full.
  fn<void(void*)>("ukcheck_pool_free")(b);
  EXPECT_EQ(fn<int()>("ukcheck_pool_reserve")(), 2);
  fn<void(void*)>("ukcheck_pool_free")(a);
  fn<void()>("ukcheck_pool_destroy")();
}

TEST_F(Check, MemoryPoolServesFromItsReserveWhileEveryAllocationFails) {
  ASSERT_EQ(fn<int(int)>("ukcheck_pool_create")(2), 0);
  // From here on all allocations fail until the call with 0, so a and b use up the reserve of two.
  uk_fail_alloc_from(1);
  void* a = fn<void*()>("ukcheck_pool_alloc")();
  void* b = fn<void*()>("ukcheck_pool_alloc")();
  EXPECT_TRUE(a && b);
  EXPECT_EQ(fn<void*()>("ukcheck_pool_alloc")(), nullptr);  // reserve empty, allocator failing
  fn<void(void*)>("ukcheck_pool_free")(a);
  EXPECT_EQ(fn<int()>("ukcheck_pool_reserve")(), 1);
  // The element just freed was the only one in the reserve, so the same pointer comes back.
  EXPECT_EQ(fn<void*()>("ukcheck_pool_alloc")(), a);
  uk_fail_alloc_from(0);
  void* c = fn<void*()>("ukcheck_pool_alloc")();  // the allocator again
  EXPECT_NE(c, nullptr);
  // a was handed out a second time above, so all three elements are in use here and each is freed
  // once.
  for (void* e : {a, b, c}) fn<void(void*)>("ukcheck_pool_free")(e);
  fn<void()>("ukcheck_pool_destroy")();
}

TEST_F(Check, NestedLockOrdersAreRecordedByName) {
  fn<int()>("ukcheck_lock_inversion")();
  // The count is not checked because an earlier test in the same process may already have used up
  // the single report.
  uk_report_take("possible circular locking dependency");  // once per process
  EXPECT_EQ(uk_locks_nested("lock_a", "lock_b"), 1);
  EXPECT_EQ(uk_locks_nested("lock_b", "lock_a"), 1);
  // These two locks are never held together, so no order is on record for them.
  EXPECT_EQ(uk_locks_nested("lock_a", "irq_shared_lock"), 0);
}

TEST_F(Check, LastInterruptRoundTellsWhatTheHandlersAnswered) {
  const int irq = fn<int(int)>("ukcheck_irq_answering")(24);
  ASSERT_GE(irq, 0);
  // -1 means that no round has run yet; afterwards 0 means that no handler claimed the interrupt
  // and 1 that one did.
  EXPECT_EQ(uk_irq_last_handled(irq), -1);
  EXPECT_EQ(uk_fire_irq(irq), 1);
  EXPECT_EQ(uk_irq_last_handled(irq), 0);
  fn<void(int)>("ukcheck_irq_answer")(1);
  // uk_fire_irq returns 1 in both rounds, so its result does not tell whether the interrupt was
  // claimed.
  EXPECT_EQ(uk_fire_irq(irq), 1);
  EXPECT_EQ(uk_irq_last_handled(irq), 1);
  fn<void(int, int)>("ukcheck_irq_release")(24, irq);
}

// Kernel-side files are host files under the test's root, and their
// flock-type locks are the host's: a lock held by another descriptor of
// the same file keeps them waiting.
class KernelFiles : public Check {
 protected:
  // Opening a file creates no directories, so the tmp directory used in the tests' paths is made
  // under the root in advance.
  void SetUp() override {
    Check::SetUp();
    char tmpl[] = "/tmp/ukfilesXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::filesystem::create_directory(root_ + "/tmp");
    ASSERT_EQ(uk_set_file_root(root_.c_str()), 0);
  }
  void TearDown() override {
    uk_set_file_root(nullptr);
    std::filesystem::remove_all(root_);
    Check::TearDown();
  }
  std::string root_;
};

// The kernel's values of F_RDLCK, F_WRLCK and F_UNLCK, as the module's lock function takes them.
constexpr int kRdLck = 0, kWrLck = 1, kUnLck = 2;

TEST_F(KernelFiles, OpenCreatesUnderTheRootWithTheMode) {
  // The second argument asks for creation; without it a missing file gives -2 (ENOENT).
  EXPECT_EQ(fn<int(const char*, int, int)>("ukcheck_file_open")("/tmp/a.lck", 0, 0), -2);
  ASSERT_EQ(fn<int(const char*, int, int)>("ukcheck_file_open")("/tmp/a.lck", 1, 1), 0);
  // The mask keeps the file type and the permission bits: 0100600 is a regular file that its owner
  // may read and write.
  EXPECT_EQ(fn<unsigned()>("ukcheck_file_mode")() & 0170777, 0100600u);
  struct stat st{};
  ASSERT_EQ(::stat((root_ + "/tmp/a.lck").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fn<void()>("ukcheck_file_close")();
  // O_NOFOLLOW refuses a symlink in the last component; without a root
  // nothing opens.
  ASSERT_EQ(::symlink((root_ + "/target").c_str(), (root_ + "/tmp/b.lck").c_str()), 0);
  // -40 is ELOOP. The check below that the target does not exist proves that the link was not
  // followed.
  EXPECT_EQ(fn<int(const char*, int, int)>("ukcheck_file_open")("/tmp/b.lck", 1, 1), -40);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/target"));
  uk_set_file_root(nullptr);
  EXPECT_EQ(fn<int(const char*, int, int)>("ukcheck_file_open")("/tmp/a.lck", 1, 1), -2);
}

TEST_F(KernelFiles, FlockAgainstAnotherHolder) {
  ASSERT_EQ(fn<int(const char*, int, int)>("ukcheck_file_open")("/tmp/c.lck", 1, 1), 0);
  auto lock = fn<int(int, int)>("ukcheck_file_lock");
  // flock locks belong to an open file description, so a separate open conflicts with the module's
  // file even within one process.
  const int fd = ::open((root_ + "/tmp/c.lck").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(lock(kRdLck, 0), -11);  // EAGAIN without FL_SLEEP
  std::atomic<bool> released{false};
  std::thread holder([&] {
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    // Set before the unlock: the waiting call can return only after the unlock, so it is sure to
    // see true. The other way round the check would race.
    released = true;
    ::flock(fd, LOCK_UN);
  });
  EXPECT_EQ(lock(kRdLck, 1), 0);  // waits for the holder
  EXPECT_TRUE(released);
  holder.join();
  EXPECT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);  // shared with ours
  const int other = ::open((root_ + "/tmp/c.lck").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  // Both the module and fd hold shared locks now, so a third descriptor cannot get an exclusive
  // one.
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
  ::close(other);
  EXPECT_EQ(lock(kUnLck, 0), 0);
  EXPECT_EQ(lock(kWrLck, 0), -11);  // the test's shared lock
  ::flock(fd, LOCK_UN);
  EXPECT_EQ(lock(kWrLck, 0), 0);
  fn<void()>("ukcheck_file_close")();  // closing drops the lock
  // An exclusive lock that is granted without waiting proves that the module's write lock is gone.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

TEST_F(KernelFiles, AFileLeftOpenIsReportedAtUnload) {
  ASSERT_EQ(fn<int(const char*, int, int)>("ukcheck_file_open")("/tmp/d.lck", 1, 0), 0);
  // Unloading succeeds in spite of the open file, and the leak appears only as a report.
  EXPECT_EQ(uk_rmmod("ukcheck"), 0);
  EXPECT_EQ(uk_report_take("file \"/tmp/d.lck\" still open"), 1u);
  // Loaded again because TearDown expects a module that it can unload.
  ASSERT_EQ(uk_insmod(kModule.c_str(), ""), 0);
}

TEST_F(Check, MtdCoreChecksBoundsAndMapsPartitions) {
  ASSERT_EQ(fn<int(int)>("ukcheck_mtd_register")(0), 0);
  ASSERT_EQ(uk_mtd_count(), 2);
  char name[32];
  uint64_t size = 0;
  uint32_t erasesize = 0;
  ASSERT_EQ(uk_mtd_info(1, name, sizeof name, &size, &erasesize), 0);
  EXPECT_STREQ(name, "image");
  EXPECT_EQ(size, 0xF000u);
  EXPECT_EQ(erasesize, 0x1000u);

  const unsigned char data[4] = {0x12, 0x34, 0x56, 0x78};
  size_t ret = 0;
  EXPECT_EQ(uk_mtd_write(1, 0x10, 4, &ret, data), 0);
  EXPECT_EQ(ret, 4u);
  // Offset 0x10 in a partition that starts at 0x1000 is byte 0x1010 of the whole device.
  EXPECT_EQ(fn<int(unsigned)>("ukcheck_mtd_peek")(0x1010), 0x12);  // partition offset 0x1000
  unsigned char back[4] = {};
  EXPECT_EQ(uk_mtd_read(1, 0x10, 4, &ret, back), 0);
  EXPECT_EQ(std::memcmp(back, data, 4), 0);

  // The start is inside the partition, but 0xEFFF + 2 is 0xF001, one more than the size of 0xF000.
  // The check must cover the end of the range too.
  EXPECT_EQ(uk_mtd_read(1, 0xEFFF, 2, &ret, back), -22);    // past the end
  EXPECT_EQ(uk_mtd_write(1, 0xF000, 1, &ret, data), -22);
  EXPECT_EQ(uk_mtd_write(0, 0, 1, &ret, data), -30);        // read-only partition
  uint64_t fail = 0;
  // Two erase blocks of 0x1000 starting at the partition's offset cover 0x1000 to 0x2FFF of the
  // device, so the byte written above reads 0xFF again.
  EXPECT_EQ(uk_mtd_erase(1, 0, 0x2000, &fail), 0);
  EXPECT_EQ(fn<int(unsigned)>("ukcheck_mtd_peek")(0x1010), 0xFF);
  EXPECT_EQ(uk_mtd_erase(1, 0xF000, 0x1000, &fail), -22);
  EXPECT_EQ(uk_mtdchar_write(1, 0x100, data, 4, 10), 4);
  fn<void()>("ukcheck_mtd_unregister")();
  EXPECT_EQ(uk_mtd_count(), 0);
}

TEST_F(Check, MtdCharacterWriteOfADriverThatWritesNothingLoops) {
  // The argument 1 selects a driver that reports success without writing, which gives the
  // character device's write loop no progress.
  ASSERT_EQ(fn<int(int)>("ukcheck_mtd_register")(1), 0);
  const unsigned char data[4] = {1, 2, 3, 4};
  EXPECT_EQ(uk_mtdchar_write(1, 0, data, 4, 100), -40);  // ELOOP: never terminates in the kernel
  fn<void()>("ukcheck_mtd_unregister")();
}

TEST_F(Check, KernelPrintfRules) {
  auto format = fn<int(char*, size_t, int)>("ukcheck_format");
  char out[64];
  format(out, sizeof out, 0);
  EXPECT_STREQ(out, "[(null)]");
  format(out, sizeof out, 1);
  // The printed value is a hash that cannot be predicted, so only its width of 16 digits and its
  // difference from the address are checked.
  EXPECT_EQ(std::strlen(out), 16u);
  EXPECT_STRNE(out, "000000001234abcd");  // %p hides the address
  format(out, sizeof out, 2);
  EXPECT_STREQ(out, "000000001234abcd");
  format(out, sizeof out, 3);
  EXPECT_STREQ(out, "02:00:5e:10:00:ab");
  format(out, sizeof out, 4);
  EXPECT_STREQ(out, "02 00 5e");
  // A buffer of 4 holds three characters and the terminating zero. scnprintf therefore returns 3,
  // while snprintf returns the full length of 10 for the same cut text.
  EXPECT_EQ(format(out, 4, 5), 3);   // scnprintf: what was written
  EXPECT_EQ(format(out, 4, 6), 10);  // snprintf: what would have been
  EXPECT_STREQ(out, "012");
}

TEST_F(Check, SeqFileLongerThanAPage) {
  ASSERT_EQ(fn<int()>("ukcheck_proc_big")(), 0);
  const std::string text = read_file("/proc/ukcheck_big");
  // 1000 lines of 10 bytes make 10000, more than a 4096-byte page, and the last line starts at
  // 9990. A lost or repeated piece would change the size.
  EXPECT_EQ(text.size(), 10000u);
  EXPECT_EQ(text.substr(9990), "line 0999\n");
  fn<void()>("ukcheck_proc_remove")();
}

TEST(UkReports, AReportTheTestDidNotTakeFailsIt) {
  // The macro catches the failure that the pending report causes, so this test passes only if that
  // failure occurs.
  EXPECT_NONFATAL_FAILURE(
      {
        uk_report("BUG: something the module did");
        uk_test::fail_on_reports();
      },
      "kernel stand-in report: BUG: something the module did");
  // Checking also has to consume the report, or it would count against the next test.
  EXPECT_EQ(uk_report_count(), 0u);
}

TEST(UkTime, JiffiesStartFiveMinutesBeforeThe32BitWrap) {
  const unsigned long start = uk_jiffies();
  // A lower bound, since ticks may have passed since the start. With 250 ticks a second the clock
  // would begin 75000 ticks before the wrap.
  EXPECT_GE(start, 0x100000000ul - 300ul * uk_hz());
  uk_advance_jiffies(300ul * uk_hz());
  EXPECT_GE(uk_jiffies() - start, 300ul * uk_hz());
  // The limit is far above zero to leave room for ticks that pass while the test runs.
  EXPECT_LT(static_cast<uint32_t>(uk_jiffies()), 0x10000000u);  // the low 32 bits wrapped
}

}  // namespace

// Stand-in rules checked scenario by scenario through ukcheck's exported
// functions: lock tracking, the device model, memory pools, the MTD core,
// the kernel's printf rules and seq_file.
#include <gtest/gtest-spi.h>

#include <cstring>

#include "sim_board.h"
#include "uk_gtest.h"

namespace {

using uk_test::read_file;

const std::string kModule = std::string(UK_MODULE_DIR) + "/ukcheck.so";

class Check : public uk_test::Fixture {
 protected:
  void SetUp() override { ASSERT_EQ(uk_insmod(kModule.c_str(), ""), 0); }
  void TearDown() override {
    EXPECT_EQ(uk_rmmod("ukcheck"), 0);
    uk_test::Fixture::TearDown();
  }
  // The module's exported function name, typed as F.
  template <typename F>
  F* fn(const char* name) {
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
  EXPECT_EQ(uk_report_count(), 0u);
  EXPECT_EQ(uk_fire_irq(irq), 1);
  EXPECT_EQ(uk_report_take("inconsistent lock state: irq_shared_lock"), 1u);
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
  EXPECT_EQ(fn<long(const void*, unsigned long)>("ukcheck_copy_huge")(src, 0x80000000UL), 0x80000000L);
  EXPECT_EQ(uk_report_take("user copy of 2147483648 bytes"), 1u);
}

TEST_F(Check, StaticDeviceWithoutReleaseWarnsAtUnregister) {
  EXPECT_EQ(fn<int()>("ukcheck_static_device")(), 0);
  EXPECT_EQ(uk_report_take("does not have a release() function"), 1u);
}

TEST_F(Check, MiscDeviceOnAFixedMinor) {
  EXPECT_EQ(fn<int()>("ukcheck_misc_register")(), -16);  // the second one on minor 13
  const int fd = uk_open("/dev/ukcheck13", UK_O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fn<int()>("ukcheck_misc_opened_minor")(), 13);
  EXPECT_EQ(uk_close(fd), 0);
  const int by_number = uk_open_devt(10, 13, UK_O_RDWR);
  EXPECT_GE(by_number, 0);
  uk_close(by_number);
  EXPECT_EQ(uk_open_devt(10, 14, UK_O_RDWR), -19);   // no misc device there
  EXPECT_EQ(uk_open_devt(200, 0, UK_O_RDWR), -6);    // no driver for the major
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
  uk_fail_alloc_nth(1);
  void* b = fn<void*()>("ukcheck_pool_alloc")();
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(fn<int()>("ukcheck_pool_reserve")(), 1);  // the reserve served it
  fn<void(void*)>("ukcheck_pool_free")(b);
  EXPECT_EQ(fn<int()>("ukcheck_pool_reserve")(), 2);
  fn<void(void*)>("ukcheck_pool_free")(a);
  fn<void()>("ukcheck_pool_destroy")();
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
  EXPECT_EQ(fn<int(unsigned)>("ukcheck_mtd_peek")(0x1010), 0x12);  // partition offset 0x1000
  unsigned char back[4] = {};
  EXPECT_EQ(uk_mtd_read(1, 0x10, 4, &ret, back), 0);
  EXPECT_EQ(std::memcmp(back, data, 4), 0);

  EXPECT_EQ(uk_mtd_read(1, 0xEFFF, 2, &ret, back), -22);    // past the end
  EXPECT_EQ(uk_mtd_write(1, 0xF000, 1, &ret, data), -22);
  EXPECT_EQ(uk_mtd_write(0, 0, 1, &ret, data), -30);        // read-only partition
  uint64_t fail = 0;
  EXPECT_EQ(uk_mtd_erase(1, 0, 0x2000, &fail), 0);
  EXPECT_EQ(fn<int(unsigned)>("ukcheck_mtd_peek")(0x1010), 0xFF);
  EXPECT_EQ(uk_mtd_erase(1, 0xF000, 0x1000, &fail), -22);
  EXPECT_EQ(uk_mtdchar_write(1, 0x100, data, 4, 10), 4);
  fn<void()>("ukcheck_mtd_unregister")();
  EXPECT_EQ(uk_mtd_count(), 0);
}

TEST_F(Check, MtdCharacterWriteOfADriverThatWritesNothingLoops) {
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
  EXPECT_EQ(std::strlen(out), 16u);
  EXPECT_STRNE(out, "000000001234abcd");  // %p hides the address
  format(out, sizeof out, 2);
  EXPECT_STREQ(out, "000000001234abcd");
  format(out, sizeof out, 3);
  EXPECT_STREQ(out, "02:00:5e:10:00:ab");
  format(out, sizeof out, 4);
  EXPECT_STREQ(out, "02 00 5e");
  EXPECT_EQ(format(out, 4, 5), 3);   // scnprintf: what was written
  EXPECT_EQ(format(out, 4, 6), 10);  // snprintf: what would have been
  EXPECT_STREQ(out, "012");
}

TEST_F(Check, SeqFileLongerThanAPage) {
  ASSERT_EQ(fn<int()>("ukcheck_proc_big")(), 0);
  const std::string text = read_file("/proc/ukcheck_big");
  EXPECT_EQ(text.size(), 10000u);
  EXPECT_EQ(text.substr(9990), "line 0999\n");
  fn<void()>("ukcheck_proc_remove")();
}

TEST(UkReports, AReportTheTestDidNotTakeFailsIt) {
  EXPECT_NONFATAL_FAILURE(
      {
        uk_report("BUG: something the module did");
        uk_test::fail_on_reports();
      },
      "kernel stand-in report: BUG: something the module did");
  EXPECT_EQ(uk_report_count(), 0u);
}

TEST(UkTime, JiffiesStartFiveMinutesBeforeThe32BitWrap) {
  const unsigned long start = uk_jiffies();
  EXPECT_GE(start, 0x100000000ul - 300ul * uk_hz());
  uk_advance_jiffies(300ul * uk_hz());
  EXPECT_GE(uk_jiffies() - start, 300ul * uk_hz());
  EXPECT_LT(static_cast<uint32_t>(uk_jiffies()), 0x10000000u);  // the low 32 bits wrapped
}

}  // namespace

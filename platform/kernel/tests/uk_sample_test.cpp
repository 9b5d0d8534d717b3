// The sample module through the stand-in: loading with parameters, its
// device node, attributes, proc and sysctl files, interrupts from the board
// window model, timers on virtual time, work, notifiers, and unloading.
#include <poll.h>
#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "sim_board.h"
#include "uk_gtest.h"
#include "uksample_ioctl.h"

namespace {

using uk_test::read_file;

constexpr uint64_t kWindow = 0xFED00000;
constexpr unsigned kGsi = 7;
constexpr uint32_t kId = 0x5A3C0001;
const std::string kModule = std::string(UK_MODULE_DIR) + "/uksample.so";

class Sample : public uk_test::Fixture {
 protected:
  void SetUp() override {
    win_ = sim_board_window_create(kWindow, 0x100);
    ASSERT_NE(win_, nullptr);
    sim_board_reg(win_, UKSAMPLE_REG_ID, SIM_REG_RO, kId);
    sim_board_reg(win_, UKSAMPLE_REG_SCRATCH, SIM_REG_RW, 0);
    sim_board_reg(win_, UKSAMPLE_REG_STATUS, SIM_REG_W1C, 0);
    sim_board_reg(win_, UKSAMPLE_REG_MASK, SIM_REG_RW, 0);
    ASSERT_EQ(sim_board_line(win_, kGsi, UKSAMPLE_REG_STATUS, UKSAMPLE_REG_MASK, ~0u), 0);
  }
  void TearDown() override {
    if (uk_module_loaded("uksample")) {
      for (int fd : fds_) uk_close(fd);
      EXPECT_EQ(uk_rmmod("uksample"), 0);
    }
    sim_board_window_destroy(win_);
    uk_test::Fixture::TearDown();
  }
  void load(const std::string& params = "level=3 win_base=0xfed00000 gsi=7") {
    ASSERT_EQ(uk_insmod(kModule.c_str(), params.c_str()), 0);
  }
  int open_dev() {
    const int fd = uk_open("/dev/uksample", UK_O_RDWR);
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  void close_dev(int fd) {
    EXPECT_EQ(uk_close(fd), 0);
    std::erase(fds_, fd);
  }
  uksample_stats stats(int fd) {
    uksample_stats s{};
    EXPECT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_STATS, reinterpret_cast<unsigned long>(&s)), 0);
    return s;
  }

  sim_board_window* win_ = nullptr;
  std::vector<int> fds_;
};

TEST_F(Sample, LoadsWithParameterAndServesItsFiles) {
  load();
  EXPECT_EQ(read_file("/sys/module/uksample/parameters/level"), "3\n");
  EXPECT_EQ(read_file("/sys/module/uksample/parameters/gsi"), "7\n");
  EXPECT_EQ(read_file("/sys/devices/platform/uksample/version"), "1.0\n");
  EXPECT_EQ(read_file("/sys/devices/platform/uksample/hwid"), "0x5a3c0001\n");
  EXPECT_EQ(uk_log_count("uksample: loaded, level 3", 6), 1u);

  EXPECT_EQ(uk_write_file("/sys/devices/platform/uksample/counter", "0x11\n"), 5);
  EXPECT_EQ(read_file("/sys/devices/platform/uksample/counter"), "17\n");
  EXPECT_EQ(uk_write_file("/sys/devices/platform/uksample/counter", "twelve"), -22);
  // A 0444 attribute refuses writes, even from root.
  EXPECT_EQ(uk_write_file("/sys/devices/platform/uksample/version", "2.0"), -13);
  EXPECT_EQ(uk_write_file("/sys/module/uksample/parameters/gsi", "3"), -13);
  // A 0644 parameter can be changed at run time.
  EXPECT_EQ(uk_write_file("/sys/module/uksample/parameters/level", "5"), 1);
  const std::string proc = read_file("/proc/uksample");
  EXPECT_NE(proc.find("level 5\n"), std::string::npos) << proc;
}

TEST_F(Sample, IoctlRoundTripNativeAndCompat) {
  load();
  const int fd = open_dev();
  ASSERT_GE(fd, 0);
  uksample_echo e{39, 0};
  EXPECT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_ECHO, reinterpret_cast<unsigned long>(&e)), 0);
  EXPECT_EQ(e.out, 42u);
  // A 32-bit caller's pointer lies below 4 GiB.
  void* low = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  ASSERT_NE(low, MAP_FAILED);
  auto* e32 = static_cast<uksample_echo*>(low);
  *e32 = {100, 0};
  EXPECT_EQ(uk_compat_ioctl(fd, UKSAMPLE_IOC_ECHO, reinterpret_cast<unsigned long>(e32)), 0);
  EXPECT_EQ(e32->out, 103u);
  munmap(low, 4096);
  // An unmapped user address faults instead of crashing.
  EXPECT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_ECHO, reinterpret_cast<unsigned long>(low)), -14);
  EXPECT_EQ(uk_ioctl(fd, _IO('u', 99), 0), -25);                       // ENOTTY
  EXPECT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_ECHO, 0), -14);                  // EFAULT: first page
  EXPECT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_ECHO, 0x7ffffffff000UL - 4), -14);  // crosses the user limit
}

TEST_F(Sample, CopyFromUserZeroFillsWhatFaulted) {
  load();
  const int fd = open_dev();
  ASSERT_GE(fd, 0);
  alignas(64) unsigned char src[64];
  for (int i = 0; i < 64; ++i) src[i] = static_cast<unsigned char>(i + 1);
  uk_user_poison(src + 40, 24);
  uksample_copy c{};
  c.src = reinterpret_cast<uint64_t>(src);
  c.len = 64;
  ASSERT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_COPY, reinterpret_cast<unsigned long>(&c)), 0);
  EXPECT_EQ(c.missed, 24u);
  EXPECT_EQ(std::memcmp(c.data, src, 40), 0);
  for (int i = 40; i < 64; ++i) EXPECT_EQ(c.data[i], 0) << i;
}

// A mapped page the protection refuses faults like an unmapped one: the
// copies return -EFAULT (or count the bytes missed) and the test goes on.
TEST_F(Sample, ProtectedUserPagesFault) {
  load();
  const int fd = open_dev();
  ASSERT_GE(fd, 0);
  const long page = sysconf(_SC_PAGESIZE);
  auto* mem = static_cast<unsigned char*>(
      mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(mem, MAP_FAILED);
  unsigned char* none = mem;
  unsigned char* readonly = mem + page;
  unsigned char* writable = mem + 2 * page;
  for (long i = 0; i < page; ++i) readonly[i] = static_cast<unsigned char>(i);
  ASSERT_EQ(mprotect(none, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(readonly, page, PROT_READ), 0);

  // copy_from_user of a PROT_NONE page, copy_to_user into a read-only one.
  EXPECT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_ECHO, reinterpret_cast<unsigned long>(none)), -14);
  EXPECT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_STATS, reinterpret_cast<unsigned long>(none)), -14);
  EXPECT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_ECHO, reinterpret_cast<unsigned long>(readonly)), -14);
  EXPECT_EQ(readonly[0], 0u);  // untouched
  // get_user of a PROT_NONE word.
  EXPECT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_ARM_TIMER, reinterpret_cast<unsigned long>(none)), -14);
  // A record that ends in a PROT_NONE page: what lies before it is copied.
  auto* echo = reinterpret_cast<uksample_echo*>(readonly + page - sizeof(uksample_echo));
  EXPECT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_ECHO, reinterpret_cast<unsigned long>(echo)), -14);
  // A source that runs from a readable page into a PROT_NONE one.
  ASSERT_EQ(mprotect(readonly, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(none, page, PROT_READ | PROT_WRITE), 0);
  for (int i = 0; i < 16; ++i) none[page - 16 + i] = static_cast<unsigned char>(0xA0 + i);
  uksample_copy c{};
  c.src = reinterpret_cast<uint64_t>(none + page - 16);
  c.len = 48;
  ASSERT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_COPY, reinterpret_cast<unsigned long>(&c)), 0);
  EXPECT_EQ(c.missed, 32u);
  EXPECT_EQ(std::memcmp(c.data, none + page - 16, 16), 0);
  for (int i = 16; i < 48; ++i) EXPECT_EQ(c.data[i], 0) << i;
  // A writable page still works, after all that.
  auto* ok = reinterpret_cast<uksample_echo*>(writable);
  ok->in = 5;
  EXPECT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_ECHO, reinterpret_cast<unsigned long>(ok)), 0);
  EXPECT_EQ(ok->out, 8u);
  munmap(mem, 3 * page);
}

// As sysfs: an empty write never reaches store; a whole page does.
TEST_F(Sample, SysfsWritesReachStoreAsInTheKernel) {
  load();
  const char* path = "/sys/devices/platform/uksample/store_log";
  const int fd = uk_open(path, UK_O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(uk_write(fd, "", 0), 0);
  EXPECT_EQ(read_file(path), "calls 0 len 0\n");
  const std::string page(4096, '7');
  EXPECT_EQ(uk_write(fd, page.data(), page.size()), 4096);
  EXPECT_EQ(read_file(path), "calls 1 len 4096\n");
  // More than a page: store gets the first page, and the write says so.
  const std::string more(5000, '7');
  EXPECT_EQ(uk_write(fd, more.data(), more.size()), 4096);
  EXPECT_EQ(read_file(path), "calls 2 len 4096\n");
  EXPECT_EQ(uk_close(fd), 0);
}

TEST_F(Sample, InterruptRunsHandlerInHardIrqAndWakesPoll) {
  load();
  const int fd = open_dev();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(uk_poll(fd, UK_POLLIN, 0), 0);
  // The device raises a cause: the line asserts and the handler clears it.
  sim_board_raise(win_, UKSAMPLE_REG_STATUS, 0x4);
  EXPECT_EQ(sim_board_peek(win_, UKSAMPLE_REG_STATUS), 0u);
  uksample_stats s = stats(fd);
  EXPECT_EQ(s.irqs, 1u);
  EXPECT_EQ(s.irqs_in_hardirq, 1u);
  EXPECT_EQ(uk_poll(fd, UK_POLLIN | UK_POLLRDNORM, 0), UK_POLLIN | UK_POLLRDNORM);
  char buf[32] = {};
  EXPECT_EQ(uk_read(fd, buf, sizeof buf - 1), 7);
  EXPECT_STREQ(buf, "irqs 1\n");
  EXPECT_EQ(uk_poll(fd, UK_POLLIN, 0), 0);
  // A masked cause keeps the line low.
  sim_board_poke(win_, UKSAMPLE_REG_MASK, 0x8);
  sim_board_raise(win_, UKSAMPLE_REG_STATUS, 0x8);
  EXPECT_EQ(stats(fd).irqs, 1u);
  sim_board_poke(win_, UKSAMPLE_REG_STATUS, 0);
}

TEST_F(Sample, InterruptFromAnotherThreadWakesAWaitingPoll) {
  load();
  const int fd = open_dev();
  ASSERT_GE(fd, 0);
  std::thread device([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sim_board_raise(win_, UKSAMPLE_REG_STATUS, 0x1);
  });
  EXPECT_EQ(uk_poll(fd, UK_POLLIN, 5000), UK_POLLIN);
  device.join();
  EXPECT_EQ(stats(fd).irqs_in_hardirq, 1u);
}

TEST_F(Sample, TimerFiresInSoftirqWhenJiffiesPass) {
  load();
  const int fd = open_dev();
  ASSERT_GE(fd, 0);
  // 10 ms is three jiffies at HZ 250 (rounded up), ten at HZ 1000.
  uint32_t ms = 10;
  const unsigned long ticks = (ms * uk_hz() + 999) / 1000;
  ASSERT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_ARM_TIMER, reinterpret_cast<unsigned long>(&ms)), 0);
  uk_advance_jiffies(ticks - 1);
  EXPECT_EQ(stats(fd).timers, 0u);
  uk_advance_jiffies(1);
  const uksample_stats s = stats(fd);
  EXPECT_EQ(s.timers, 1u);
  EXPECT_EQ(s.timers_in_softirq, 1u);
}

TEST_F(Sample, WorkRunsInProcessContextAndMaySleep) {
  load();
  const int fd = open_dev();
  ASSERT_GE(fd, 0);
  const unsigned long before = uk_jiffies();
  ASSERT_EQ(uk_ioctl(fd, UKSAMPLE_IOC_QUEUE_WORK, 0), 0);
  uk_flush_system_wq();
  const uksample_stats s = stats(fd);
  EXPECT_EQ(s.works, 1u);
  EXPECT_EQ(s.works_in_task, 1u);
  // msleep(5) sleeps at least one jiffy more, as in the kernel.
  EXPECT_GE(uk_jiffies() - before, (5 * uk_hz() + 999) / 1000 + 1);
}

TEST_F(Sample, SysctlAndNotifiers) {
  load();
  EXPECT_EQ(read_file("/proc/sys/uksample/debug"), "0\n");
  EXPECT_EQ(uk_write_file("/proc/sys/uksample/debug", "0x2\n"), 4);
  EXPECT_EQ(read_file("/proc/sys/uksample/debug"), "2\n");
  EXPECT_EQ(uk_write_file("/proc/sys/uksample/debug", "2x"), -22);
  EXPECT_EQ(uk_write_file("/proc/sys/uksample/debug", "-7 "), 3);
  EXPECT_EQ(read_file("/proc/sys/uksample/debug"), "-7\n");

  uk_panic("test panic");
  uk_reboot(1);
  const std::string proc = read_file("/proc/uksample");
  EXPECT_NE(proc.find("debug -7\n"), std::string::npos) << proc;
  EXPECT_NE(proc.find("panics 1\nreboots 1\n"), std::string::npos) << proc;
  EXPECT_EQ(uk_log_count("uksample: panic notifier ran", 0), 1u);
}

TEST_F(Sample, UnloadIsRefusedWhileOpenThenClean) {
  load();
  const int fd = open_dev();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(uk_module_refcount("uksample"), 1);
  EXPECT_EQ(uk_rmmod("uksample"), -11);  // EWOULDBLOCK, as delete_module gives
  EXPECT_TRUE(uk_module_loaded("uksample"));
  close_dev(fd);
  EXPECT_EQ(uk_rmmod("uksample"), 0);
  EXPECT_FALSE(uk_path_exists("/dev/uksample"));
  EXPECT_FALSE(uk_path_exists("/sys/module/uksample"));
  EXPECT_FALSE(uk_path_exists("/sys/devices/platform/uksample"));
  EXPECT_FALSE(uk_path_exists("/proc/sys/uksample"));
  EXPECT_EQ(uk_mmio_mappings(), 0u);
  EXPECT_EQ(uk_irq_handler_count(kGsi), 0);
}

TEST_F(Sample, ProbeFailureStillLoadsWithoutTheNode) {
  // No device answers at this address: ioremap fails and probe with it,
  // but driver registration (and the load) succeed, as in the kernel.
  load("win_base=0xfee00000");
  EXPECT_TRUE(uk_module_loaded("uksample"));
  EXPECT_FALSE(uk_path_exists("/dev/uksample"));
  EXPECT_EQ(uk_log_count("uksample: probe of uksample failed with error -12", 4), 1u);
  EXPECT_EQ(uk_rmmod("uksample"), 0);
}

TEST_F(Sample, LoadFailuresUnwindCleanly) {
  uk_fail_gsi(kGsi, -5);
  EXPECT_EQ(uk_insmod(kModule.c_str(), "gsi=7"), -5);
  EXPECT_FALSE(uk_module_loaded("uksample"));
  EXPECT_FALSE(uk_path_exists("/proc/sys/uksample"));
  // An open whose allocation fails reports ENOMEM and leaves no reference.
  load();
  uk_fail_alloc_nth(1);
  EXPECT_EQ(uk_open("/dev/uksample", UK_O_RDWR), -12);
  EXPECT_EQ(uk_module_refcount("uksample"), 0);
  EXPECT_EQ(uk_insmod(kModule.c_str(), ""), -17);  // EEXIST
  EXPECT_EQ(uk_insmod(kModule.c_str(), "level=x"), -17);
}

TEST_F(Sample, BadParameterFailsTheLoad) {
  EXPECT_EQ(uk_insmod(kModule.c_str(), "level=twelve"), -22);
  EXPECT_FALSE(uk_module_loaded("uksample"));
  EXPECT_EQ(uk_insmod(kModule.c_str(), "nosuch=1 level=4"), 0);
  EXPECT_EQ(uk_log_count("uksample: unknown parameter 'nosuch' ignored", 4), 1u);
  EXPECT_EQ(read_file("/sys/module/uksample/parameters/level"), "4\n");
}

}  // namespace

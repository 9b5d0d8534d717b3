// tesselbus on a simulated memory window that reports any access outside
// the trust-anchor chip's nine ranges: the translation of chip addresses at
// every range's edges, the refusals in their order, the single opener, user
// buffers that fault (nothing reaches the chip), overlapping requests, and
// loads that fail.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "boardwin_fixture.h"
#include "sim_memwin.h"
#include "tessel_chip.h"

namespace {

using namespace boardwin_test;

using namespace tessel_chip;

class Tesselbus : public uk_test::Fixture {
 protected:
  void TearDown() override {
    for (int fd : fds_) uk_close(fd);
    fds_.clear();
    for (const char* m : {"tesselbus", "tesselbus_hooked", "board_squatter"}) {
      if (uk_module_loaded(m)) {
        EXPECT_EQ(uk_rmmod(m), 0) << m;
      }
    }
    if (win_) sim_mem_window_destroy(win_);
    uk_test::Fixture::TearDown();
  }

 public:
  // The window with the nine ranges allowed (but for range skip) and a
  // known byte everywhere.
  void model(size_t skip = kRegions.size()) {
    win_ = sim_mem_window_create(kBase, 4096);
    ASSERT_NE(win_, nullptr);
    for (size_t i = 0; i < kRegions.size(); ++i) {
      if (i == skip) continue;
      ASSERT_EQ(sim_mem_window_allow(win_, kRegions[i].offset, kRegions[i].size), 0);
    }
    std::vector<uint8_t> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_EQ(sim_mem_window_fill(win_, 0, bytes.data(), 4096), 0);
  }
  void load(const std::string& params = "", const std::string& module = "tesselbus") {
    model();
    ASSERT_EQ(uk_insmod((kModuleDir + "/" + module + ".so").c_str(), params.c_str()), 0);
  }
  int open_tessel() {
    const int fd = uk_open("/dev/tessel", UK_O_RDWR);
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  void close_fd(int fd) {
    EXPECT_EQ(uk_close(fd), 0);
    std::erase(fds_, fd);
  }
  static long rw(int fd, uint32_t op, uint32_t addr, uint32_t count, const void* buf) {
    const Request req{op, addr, count, 0, reinterpret_cast<uint64_t>(buf)};
    return uk_ioctl(fd, kRw, reinterpret_cast<unsigned long>(&req));
  }
  std::vector<uint8_t> window() {
    std::vector<uint8_t> bytes(4096);
    sim_mem_window_peek(win_, 0, bytes.data(), 4096);
    return bytes;
  }
  std::vector<sim_mem_access> accesses() {
    std::vector<sim_mem_access> out(65536);
    out.resize(std::min(sim_mem_window_accesses(win_, out.data(), out.size()), out.size()));
    sim_mem_window_clear_record(win_);
    return out;
  }
  // The accesses are all of kind write, inside [offset, offset + count), and
  // together cover it exactly once.
  static void expect_covered(const std::vector<sim_mem_access>& acc, bool write, uint32_t offset,
                             uint32_t count) {
    std::vector<int> seen(count, 0);
    for (const auto& a : acc) {
      EXPECT_EQ(a.write, write ? 1 : 0);
      ASSERT_GE(a.offset, offset);
      ASSERT_LE(a.offset + a.width, offset + count);
      for (int i = 0; i < a.width; ++i) ++seen[a.offset - offset + i];
    }
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(seen[i], 1) << "window offset " << offset + i;
  }

  sim_mem_window* win_ = nullptr;
  std::vector<int> fds_;
};

// One request and where it lands: the window offset, or -1 for a refusal.
struct Translation {
  const char* what;
  uint32_t addr, count;
  long offset;
};

std::vector<Translation> translations() {
  std::vector<Translation> rows = {
      {"4 bytes at 0x00F0", 0x00F0, 4, 0x0F0},
      {"2 bytes at 0x0124", 0x0124, 2, 0x524},
      {"0x24 bytes at 0", 0x0000, 0x24, 0x000},
      {"0x25 bytes at 0", 0x0000, 0x25, -1},
      {"0x10 bytes at 0x0020, past range 0", 0x0020, 0x10, -1},
      {"count 0", 0x0000, 0, -1},
      {"count 0 inside a range", 0xE100, 0, -1},
      {"past 0xFFFFFFFF", 0xFFFFFFF0, 0x20, -1},
      {"ending at 0x100000000", 0xFFFFFFFF, 1, -1},
      {"count 0xFFFFFFFF", 0x0001, 0xFFFFFFFF, -1},
      {"a count beyond the largest range", 0xE000, 0x10000, -1},
      {"between ranges", 0x00E0, 4, -1},
      {"across ranges 1 and 2", 0x00F0, 0x20, -1},
  };
  for (const auto& r : kRegions) {
    rows.push_back({"first byte", r.chip, 1, r.offset});
    rows.push_back({"last byte", r.chip + r.size - 1, 1, r.offset + r.size - 1});
    rows.push_back({"one past the end", r.chip + r.size, 1, -1});
    rows.push_back({"whole range", r.chip, r.size, r.offset});
    rows.push_back({"one byte more", r.chip, r.size + 1, -1});
    rows.push_back({"last two bytes", r.chip + r.size - 2, 2, r.offset + r.size - 2});
  }
  return rows;
}

TEST_F(Tesselbus, ReadTranslation) {
  load();
  const int fd = open_tessel();
  ASSERT_GE(fd, 0);
  const auto before = window();
  for (const auto& t : translations()) {
    SCOPED_TRACE(std::string(t.what) + " at " + std::to_string(t.addr));
    std::vector<uint8_t> buf(0x900, 0xCC);
    const long want = t.offset < 0 ? -kEINVAL : 0;
    EXPECT_EQ(rw(fd, kRead, t.addr, t.count, buf.data()), want);
    const auto acc = accesses();
    if (t.offset < 0) {
      EXPECT_TRUE(acc.empty());
      EXPECT_EQ(buf, std::vector<uint8_t>(0x900, 0xCC));
      continue;
    }
    expect_covered(acc, false, static_cast<uint32_t>(t.offset), t.count);
    EXPECT_EQ(std::memcmp(buf.data(), before.data() + t.offset, t.count), 0);
    EXPECT_EQ(buf[t.count], 0xCC);
  }
  EXPECT_EQ(window(), before);
}

TEST_F(Tesselbus, WriteTranslation) {
  load();
  const int fd = open_tessel();
  ASSERT_GE(fd, 0);
  uint8_t fill = 0;
  for (const auto& t : translations()) {
    SCOPED_TRACE(std::string(t.what) + " at " + std::to_string(t.addr));
    std::vector<uint8_t> buf(0x900);
    for (auto& b : buf) b = ++fill;
    auto expect = window();
    const long want = t.offset < 0 ? -kEINVAL : 0;
    EXPECT_EQ(rw(fd, kWrite, t.addr, t.count, buf.data()), want);
    const auto acc = accesses();
    if (t.offset < 0) {
      EXPECT_TRUE(acc.empty());
    } else {
      expect_covered(acc, true, static_cast<uint32_t>(t.offset), t.count);
      std::memcpy(expect.data() + t.offset, buf.data(), t.count);
    }
    EXPECT_EQ(window(), expect);
  }
}

// The refusals in their order; none touches the window.
TEST_F(Tesselbus, Refusals) {
  load("pelvo_drv_log_level=2");
  const int fd = open_tessel();
  ASSERT_GE(fd, 0);
  uint8_t data[16] = {};
  Request req{kRead, 0x00F0, 4, 0, reinterpret_cast<uint64_t>(data)};
  const auto arg = reinterpret_cast<unsigned long>(&req);
  const std::string pid = std::to_string(syscall(SYS_gettid));
  PoisonedPage poisoned;
  struct Row {
    const char* what;
    uint32_t cmd;
    unsigned long arg;
    uint32_t op;
    bool admin;
    long result;
    std::string text;
    int level;
  };
  const std::vector<Row> rows = {
      {"another type", 0xC0187965, arg, kRead, true, -kENOTTY, "Invalid ioctl type 121", kErr},
      {"no CAP_SYS_ADMIN before the address test", kRw, kUserLimit, kRead, false, -kEPERM,
       "Invalid ioctl permission", kInfo},
      {"no CAP_SYS_ADMIN before the number test", 0xC0187866, arg, kRead, false, -kEPERM,
       "Invalid ioctl permission", kInfo},
      {"record past the user limit", kRw, kUserLimit - 8, kRead, true, -kEFAULT,
       "Address not writeable", kErr},
      {"write-only record past the user limit", 0x40187865, kUserLimit - 8, kRead, true,
       -kEFAULT, "Address not readable", kErr},
      {"another number", 0xC0187866, arg, kRead, true, -kEINVAL,
       "pid " + pid + " requesting invalid cmd 0xc0187866 (type 102)", kErr},
      {"no write direction", 0x80187865, arg, kRead, true, -kEINVAL,
       "pid " + pid + " requesting invalid cmd 0x80187865 (type 101)", kErr},
      {"another size", 0xC0107865, arg, kRead, true, -kEINVAL,
       "pid " + pid + " requesting invalid cmd 0xc0107865 (type 101)", kErr},
      {"unmapped record", kRw, poisoned.addr(), kRead, true, -kEFAULT, "copy_from_user failed",
       kErr},
      {"operation 2", kRw, arg, 2, true, -kEINVAL, "Op:2 unknown", kErr},
      {"operation 0xFFFFFFFF", kRw, arg, 0xFFFFFFFF, true, -kEINVAL, "Op:-1 unknown", kErr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    req.op = r.op;
    uk_log_clear();
    uk_set_capabilities(r.admin ? UK_ALL_CAPABILITIES : 0);
    EXPECT_EQ(uk_ioctl(fd, r.cmd, r.arg), r.result);
    uk_set_capabilities(UK_ALL_CAPABILITIES);
    const std::string line = log_line(r.text);
    EXPECT_EQ(line.rfind(prefix("tessel_ioctl_unlocked", r.level), 0), 0u) << line;
    EXPECT_TRUE(accesses().empty());
  }
  // A request that translates to nothing is traced.
  uk_log_clear();
  EXPECT_EQ(rw(fd, kRead, 0x20, 0x10, data), -kEINVAL);
  EXPECT_EQ(log_line("IOCTL_TESSEL_RW"), "<6>tessel_ioctl_unlocked: IOCTL_TESSEL_RW");
  EXPECT_EQ(log_line("Addr="), "<6>tessel_ioctl_unlocked: ReadAddr=0020 Cnt=16");
  EXPECT_EQ(log_line("Error translating"),
            "<6>tessel_ioctl_unlocked: Error translating region: 00000020, size: 16");
  uk_log_clear();
  EXPECT_EQ(rw(fd, kWrite, 0xE000, 2, data), 0);
  EXPECT_EQ(log_line("Addr="), "<6>tessel_ioctl_unlocked: WriteAddr=e000 Cnt=2");
  // The compat entry is the same function.
  EXPECT_EQ(uk_compat_ioctl(fd, 0xC0187866, arg), -kEINVAL);
}

TEST_F(Tesselbus, PermissionLineFromLevelOne) {
  load();
  const int fd = open_tessel();
  ASSERT_GE(fd, 0);
  uk_set_capabilities(0);
  EXPECT_EQ(uk_ioctl(fd, kRw, 0), -kEPERM);
  EXPECT_EQ(uk_log_count("Invalid ioctl permission", -1), 0u);
  ASSERT_EQ(uk_write_file("/sys/module/tesselbus/parameters/pelvo_drv_log_level", "1"), 1);
  EXPECT_EQ(uk_ioctl(fd, kRw, 0), -kEPERM);
  uk_set_capabilities(UK_ALL_CAPABILITIES);
  EXPECT_EQ(uk_log_count("Invalid ioctl permission", kInfo), 1u);
}

// One opener at a time; a second open gets -ERESTARTSYS, which the
// trust-anchor software sees as errno 512.
TEST_F(Tesselbus, SingleOpener) {
  load("pelvo_drv_log_level=2");
  const int a = open_tessel();
  ASSERT_GE(a, 0);
  EXPECT_EQ(log_line("Open: rtn"), "<6>tessel_open: Open: rtn = 0");
  EXPECT_EQ(uk_open("/dev/tessel", UK_O_RDWR), -kERESTARTSYS);
  EXPECT_EQ(log_line("File opened already").rfind(prefix("tessel_open", kErr), 0), 0u);
  EXPECT_EQ(uk_rmmod("tesselbus"), -EAGAIN);
  close_fd(a);
  EXPECT_EQ(log_line("Release: rtn"), "<6>tessel_release: Release: rtn = 0");
  const int b = open_tessel();
  EXPECT_GE(b, 0);
}

TEST_F(Tesselbus, OtherMinor) {
  load("", "tesselbus_hooked");
  auto* open_minor = reinterpret_cast<int (*)(unsigned)>(
      uk_module_symbol("tesselbus_hooked", "tessel_test_open_minor"));
  ASSERT_NE(open_minor, nullptr);
  EXPECT_EQ(open_minor(64), -kENODEV);
  // The refusal leaves the device closed.
  EXPECT_GE(open_tessel(), 0);
}

// A user buffer that faults: a read returns EFAULT, and a write whose
// buffer's second page is unmapped writes nothing at all.
TEST_F(Tesselbus, FaultingBuffers) {
  load("pelvo_drv_log_level=2");
  const int fd = open_tessel();
  ASSERT_GE(fd, 0);
  auto* pages = static_cast<uint8_t*>(
      mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  std::memset(pages, 0x5A, 8192);
  uk_user_poison(pages + 4096, 4096);
  const auto before = window();

  EXPECT_EQ(rw(fd, kWrite, 0xE000, 0x800, pages + 4096 - 0x400), -kEFAULT);
  EXPECT_EQ(uk_log_count("Failed to copy buffer from user", kInfo), 1u);
  EXPECT_TRUE(accesses().empty());
  EXPECT_EQ(window(), before);
  EXPECT_EQ(rw(fd, kWrite, 0x00F0, 4, pages + 4096 - 2), -kEFAULT);
  EXPECT_EQ(window(), before);

  EXPECT_EQ(rw(fd, kRead, 0x0100, 0x200, pages + 4096 - 0x100), -kEFAULT);
  EXPECT_EQ(uk_log_count("Failed to copy buffer to user", kInfo), 1u);
  EXPECT_EQ(window(), before);
  accesses();
  // The mapped bytes of the buffer: still untouched beyond what a
  // user copy may have filled (the window's bytes), never other bytes.
  for (int i = 0; i < 0x100; ++i) {
    const uint8_t b = pages[4096 - 0x100 + i];
    EXPECT_TRUE(b == 0x5A || b == before[0x500 + i]) << i;
  }
  munmap(pages, 8192);
}

// Threads of the one opener: two writers of different patterns to one range
// and a reader, started together.  The window's access record shows every
// request's bytes in one unbroken ascending run (no request overlapped
// another), every read sees one whole pattern, and so does the window.
TEST_F(Tesselbus, OverlappingRequests) {
  load();
  const int fd = open_tessel();
  ASSERT_GE(fd, 0);
  constexpr uint32_t kCount = 0x200, kOffset = 0x700;
  constexpr int kRounds = 30;  // 3 * 30 * 0x200 accesses: all kept in the record
  std::vector<uint8_t> initial(kCount);
  sim_mem_window_peek(win_, kOffset, initial.data(), kCount);
  accesses();
  const std::vector<uint8_t> a(kCount, 0xA1), b(kCount, 0xB2);
  std::atomic<int> failures{0}, mixed{0};
  std::latch start(3);
  auto writer = [&](const std::vector<uint8_t>& pattern) {
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i)
      if (rw(fd, kWrite, 0xE000, kCount, pattern.data()) != 0) ++failures;
  };
  std::thread wa(writer, std::cref(a)), wb(writer, std::cref(b));
  std::thread reader([&] {
    std::vector<uint8_t> got(kCount);
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      if (rw(fd, kRead, 0xE000, kCount, got.data()) != 0) ++failures;
      if (got != a && got != b && got != initial) ++mixed;
    }
  });
  wa.join();
  wb.join();
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
  const auto acc = accesses();
  ASSERT_EQ(acc.size(), 3u * kRounds * kCount);
  size_t broken = 0;
  for (size_t i = 0; i < acc.size(); ++i) {
    const auto& first = acc[i - i % kCount];
    if (acc[i].offset != kOffset + i % kCount || acc[i].width != 1 || acc[i].write != first.write)
      ++broken;
  }
  EXPECT_EQ(broken, 0u) << "requests overlapped in the window";
  std::vector<uint8_t> last(kCount);
  sim_mem_window_peek(win_, kOffset, last.data(), kCount);
  EXPECT_TRUE(last == a || last == b);
}

// The window model itself: with range 1 not allowed, the driver's reads of
// it are reported (one per byte moved) and recorded with offset and width.
TEST_F(Tesselbus, ModelReportsAccessOutsideItsRanges) {
  model(1);
  ASSERT_EQ(uk_insmod((kModuleDir + "/tesselbus.so").c_str(), ""), 0);
  const int fd = open_tessel();
  ASSERT_GE(fd, 0);
  uint8_t buf[4];
  EXPECT_EQ(rw(fd, kRead, 0x00F0, 4, buf), 0);
  const auto acc = accesses();
  EXPECT_EQ(uk_report_take("outside its ranges"), acc.size());
  expect_covered(acc, false, 0x0F0, 4);
  EXPECT_EQ(rw(fd, kRead, 0x0000, 4, buf), 0);
  EXPECT_EQ(uk_report_count(), 0u);
  accesses();
}

TEST_F(Tesselbus, LoadTexts) {
  load("pelvo_drv_log_level=2");
  EXPECT_EQ(log_line("rtn = "), "<6>tessel_lpc_init: rtn = 0");
  EXPECT_TRUE(uk_path_exists("/dev/tessel"));
  ASSERT_EQ(uk_rmmod("tesselbus"), 0);
  EXPECT_FALSE(uk_path_exists("/dev/tessel"));
}

// The mapping failing (no window model at 0xFDFF8000) fails the load with
// -ENOMEM, not -ERESTARTSYS.
TEST_F(Tesselbus, LoadWithoutWindow) {
  EXPECT_EQ(uk_insmod((kModuleDir + "/tesselbus.so").c_str(), "pelvo_drv_log_level=2"),
            -kENOMEM);
  EXPECT_EQ(log_line("Failed to ioremap").rfind(prefix("tessel_lpc_init", kErr), 0), 0u);
  EXPECT_EQ(log_line("rtn = "), "<6>tessel_lpc_init: rtn = -12");
  EXPECT_FALSE(uk_module_loaded("tesselbus"));
}

// The node's name taken: the load fails with the registration's error and
// unmaps the window again.
TEST_F(Tesselbus, LoadWithoutMiscDevice) {
  model();
  squat("misc", "tessel");
  EXPECT_EQ(uk_insmod((kModuleDir + "/tesselbus.so").c_str(), ""), -kEEXIST);
  EXPECT_EQ(log_line("Failed to register device").rfind(prefix("tessel_lpc_init", kErr), 0),
            0u);
  EXPECT_FALSE(uk_module_loaded("tesselbus"));
  EXPECT_EQ(uk_mmio_mappings(), 0u);
}

}  // namespace

// A fixture for the board window drivers (cagectl, guardchip, powerfeed):
// the chip's window as a sim_board register window with read-only registers
// (a driver write is reported), the module loaded (or its hooked build),
// its node opened on demand, and everything unloaded afterwards (the
// stand-in reports leftovers).  Command tables run through run_rows.
#pragma once

#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim_board.h"
#include "testsupport.h"
#include "uk_gtest.h"
#include "uk_user_page.h"

namespace boardwin_test {

inline const std::string kModuleDir = UK_MODULE_DIR;
constexpr unsigned long kUserLimit = 0x7FFFFFFFF000UL;
constexpr int kEPERM = 1, kENOENT = 2, kENOMEM = 12, kEACCES = 13, kEFAULT = 14,
              kEBUSY = 16, kEEXIST = 17, kENODEV = 19, kEINVAL = 22, kENOTTY = 25;
constexpr int kErr = 3, kInfo = 6;  // kernel log levels

// One chip as its test sees it, with the texts of its load and probe.
struct Chip {
  const char* module;    // "cagectl"
  const char* name;      // "sfp-morla": device, driver, node
  const char* prefix;    // "sfp": the driver's function names
  uint64_t base;
  std::vector<uint32_t> regs;  // the registers the driver reads
  const char* init_text;
  const char* probe_head;      // the mapping's trace up to the address
  const char* ioremap_text;    // with the base as a signed decimal
  const char* misc_text;
};

inline const Chip kSfp{"cagectl", "sfp-morla", "sfp", 0xFDFF5000, {0x4},
                       "SFP-MORLA module init",
                       "\t\t****\nSFP_PROBE: ADDR OF SFP_IOMEM IS [",
                       "sfp ioremap failed: addr=-33599488 size=4096",
                       "sfp misc device register failed"};
inline const Chip kSecureFpga{"guardchip", "secure-fpga-morla", "secure_fpga", 0xFDFF9000,
                              {0x0, 0x4},
                              "SECURE_FPGA-MORLA module init",
                              "\t\t****\nSECURE_FPGA_PROBE: ADDR OF IOMEM [",
                              "secure_fpga ioremap failed: addr=-33583104 size=4096",
                              "secure_fpga misc device register failed"};
inline const Chip kPoe{"powerfeed", "poe-morla", "poe", 0xFDFF4000, {0x4},
                       "POE-MORLA module init",
                       "\t\t****\nPOE_PROBE: ADDR OF POE_IOMEM IS [",
                       "poe ioremap failed: addr=-33603584 size=4096",
                       "poe misc device register failed"};

// A page of user memory that faults in the driver's user copies.
class PoisonedPage {
 public:
  PoisonedPage() {
    p_ = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    uk_user_poison(p_, 4096);
  }
  ~PoisonedPage() { munmap(p_, 4096); }
  PoisonedPage(const PoisonedPage&) = delete;
  PoisonedPage& operator=(const PoisonedPage&) = delete;
  unsigned long addr() const { return reinterpret_cast<unsigned long>(p_); }

 private:
  void* p_;
};

// The log line (a message may span several) holding text, as
// "<level>text", or "".
inline std::string log_line(const std::string& text) {
  const std::string all = uk_test::log_text();
  const size_t at = all.find(text);
  if (at == std::string::npos) return "";
  const size_t start = all.rfind("\n<", at);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  return all.substr(from, all.find('\n', at) - from);
}

// The prefix the board drivers' logging gives a line of function fn at a
// level: "<3>fn (line " for errors, "<6>fn: " for the others.
inline std::string prefix(const std::string& fn, int level) {
  return testsupport::cat("<", std::to_string(level), ">", fn, level == kErr ? " (line " : ": ");
}

// Loads the squatter module, which takes what ("device", "driver" or
// "misc") of name before a driver loads; unloading it gives it back.
inline void squat(const char* what, const char* name) {
  ASSERT_EQ(uk_insmod((kModuleDir + "/board_squatter.so").c_str(), ""), 0);
  auto* take = reinterpret_cast<int (*)(const char*, const char*)>(
      uk_module_symbol("board_squatter", "board_squat"));
  ASSERT_NE(take, nullptr);
  ASSERT_EQ(take(what, name), 0);
}

// Where a command row's argument points: the buffer, an unmapped record,
// a read-only record holding the buffer's bytes (a command that writes a
// result back fails there), past the user limit.
enum class Arg { kBuffer, kPoisoned, kReadOnly, kPastLimit };

// One ioctl and what it must do.  The buffer holds in, then 0xEE bytes.
struct CommandRow {
  const char* what;
  uint32_t cmd;
  Arg arg;
  bool admin;
  uint32_t reg4;              // the chip's register 0x4 before the call
  std::vector<uint8_t> in;
  long result;
  std::vector<uint8_t> out;   // the buffer's first bytes after; empty: unchanged
  const char* text;           // a line the call logs (nullptr: none but rtn)
  int level;                  // that line's level
  bool rtn;                   // the "rtn = %d" trace
  unsigned long reads;        // reads of register 0x4
};

class Window : public uk_test::Fixture {
 protected:
  explicit Window(const Chip& chip) : chip_(chip) {}

  void TearDown() override {
    for (int fd : fds_) uk_close(fd);
    fds_.clear();
    if (uk_module_loaded(module_.c_str())) {
      EXPECT_EQ(uk_rmmod(module_.c_str()), 0);
    }
    if (uk_module_loaded("board_squatter")) {
      EXPECT_EQ(uk_rmmod("board_squatter"), 0);
    }
    if (win_) sim_board_window_destroy(win_);
    uk_test::Fixture::TearDown();
  }

 public:
  // The chip's window with its registers preset to value; every register
  // is read-only to the driver.
  void model(uint32_t value = 0) {
    if (win_) sim_board_window_destroy(win_);
    win_ = sim_board_window_create(chip_.base, 4096);
    ASSERT_NE(win_, nullptr);
    for (uint32_t off : chip_.regs) ASSERT_EQ(sim_board_reg(win_, off, SIM_REG_RO, value), 0);
  }
  int insmod(const std::string& params = "", bool hooked = false) {
    module_ = std::string(chip_.module) + (hooked ? "_hooked" : "");
    return uk_insmod((kModuleDir + "/" + module_ + ".so").c_str(), params.c_str());
  }
  void load(const std::string& params = "", bool hooked = false) {
    model();
    ASSERT_EQ(insmod(params, hooked), 0);
  }
  std::string node() const { return std::string("/dev/") + chip_.name; }
  int open_node() {
    const int fd = uk_open(node().c_str(), UK_O_RDWR);
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  void close_fd(int fd) {
    EXPECT_EQ(uk_close(fd), 0);
    std::erase(fds_, fd);
  }
  std::string sysfs(const std::string& attr) const {
    return std::string("/sys/devices/platform/") + chip_.name + "/" + attr;
  }
  void set_reg(uint32_t off, uint32_t v) { sim_board_poke(win_, off, v); }
  // The name the driver's function reports under ("sfp_ioctl_unlocked").
  std::string fn(const char* suffix) const { return std::string(chip_.prefix) + "_" + suffix; }
  template <typename T>
  T* symbol(const char* name) {
    T* p = reinterpret_cast<T*>(uk_module_symbol(module_.c_str(), name));
    EXPECT_NE(p, nullptr) << name;
    return p;
  }

  // ---- checks every chip passes (each chip's test runs them) ----

  // The load's, probe's and unload's texts under the driver's own names;
  // unloading removes the node, the device and the driver.
  void check_load_texts() {
    model();
    ASSERT_EQ(insmod("pelvo_drv_log_level=2"), 0);
    EXPECT_EQ(log_line("module init"), "<6>" + fn("init") + ": " + chip_.init_text);
    // The mapping's trace spans three lines, with the (hashed) address.
    const std::string all = uk_test::log_text();
    const std::string head = "<6>" + fn("probe") + ": " + chip_.probe_head;
    const size_t at = all.find(head);
    ASSERT_NE(at, std::string::npos) << all;
    const size_t end = all.find("]\n\t*****\n", at + head.size());
    ASSERT_NE(end, std::string::npos) << all.substr(at);
    EXPECT_EQ(all.find_first_not_of("0123456789abcdef", at + head.size()), end)
        << all.substr(at);
    const std::string params = std::string("/sys/module/") + chip_.module + "/parameters/";
    EXPECT_EQ(uk_test::read_file(params + "pelvo_drv_log_level"), "2\n");
    const std::string driver = std::string("/sys/bus/platform/drivers/") + chip_.name;
    const std::string device = std::string("/sys/devices/platform/") + chip_.name;
    EXPECT_TRUE(uk_path_exists(driver.c_str()));
    EXPECT_TRUE(uk_path_exists(device.c_str()));
    EXPECT_TRUE(uk_path_exists(node().c_str()));
    ASSERT_EQ(uk_rmmod(chip_.module), 0);
    EXPECT_EQ(log_line("module cleanup"), "<6>" + fn("exit") + ": module cleanup");
    EXPECT_FALSE(uk_path_exists(node().c_str()));
    EXPECT_FALSE(uk_path_exists(device.c_str()));
    EXPECT_FALSE(uk_path_exists(driver.c_str()));
  }

  // Without a window model the mapping fails (the stand-in's ioremap of an
  // unmodelled address): the module stays loaded without its node or
  // attributes, and unloads cleanly.
  void check_probe_without_window(const std::vector<const char*>& attrs) {
    ASSERT_EQ(insmod(), 0);
    EXPECT_EQ(log_line(chip_.ioremap_text).rfind(prefix(fn("probe"), kErr), 0), 0u);
    EXPECT_FALSE(uk_path_exists(node().c_str()));
    for (const char* a : attrs) EXPECT_FALSE(uk_path_exists(sysfs(a).c_str())) << a;
    const std::string device = std::string("/sys/devices/platform/") + chip_.name;
    EXPECT_TRUE(uk_path_exists(device.c_str()));
    EXPECT_EQ(uk_rmmod(chip_.module), 0);
  }

  // The node's name taken: probe fails after mapping, unmaps again, and the
  // module stays loaded without its attributes.
  void check_probe_without_misc(const std::vector<const char*>& attrs) {
    model();
    squat("misc", chip_.name);
    ASSERT_EQ(insmod(), 0);
    EXPECT_EQ(log_line(chip_.misc_text).rfind(prefix(fn("probe"), kErr), 0), 0u);
    EXPECT_EQ(uk_mmio_mappings(), 0u);
    for (const char* a : attrs) EXPECT_FALSE(uk_path_exists(sysfs(a).c_str())) << a;
    EXPECT_EQ(uk_rmmod(chip_.module), 0);
  }

  // A device or driver of the name registered first fails the load with
  // the registration's own error and leaves nothing behind.
  void check_registration_failures() {
    model();
    squat("device", chip_.name);
    EXPECT_EQ(insmod(), -kEEXIST);
    // The kernel warns about the duplicate sysfs name, as the stand-in does.
    EXPECT_EQ(uk_report_take("cannot create duplicate filename"), 1u);
    EXPECT_EQ(log_line("device register failed").rfind(prefix(fn("init"), kErr), 0), 0u);
    EXPECT_FALSE(uk_module_loaded(chip_.module));
    ASSERT_EQ(uk_rmmod("board_squatter"), 0);

    squat("driver", chip_.name);
    EXPECT_EQ(insmod(), -kEBUSY);
    EXPECT_EQ(log_line("driver register failed").rfind(prefix(fn("init"), kErr), 0), 0u);
    EXPECT_FALSE(uk_module_loaded(chip_.module));
    const std::string device = std::string("/sys/devices/platform/") + chip_.name;
    EXPECT_FALSE(uk_path_exists(device.c_str()));
    ASSERT_EQ(uk_rmmod("board_squatter"), 0);

    EXPECT_EQ(insmod(), 0);
    EXPECT_TRUE(uk_path_exists(node().c_str()));
  }

  // Each allocation of the load failing in turn: a clean failed load
  // (-ENOMEM) or a module without its node, then a clean unload.
  void sweep_load_allocations() {
    model();
    for (unsigned long n = 1;; ++n) {
      SCOPED_TRACE(n);
      const unsigned long calls = uk_alloc_calls();
      uk_fail_alloc_nth(n);
      const int err = insmod();
      uk_fail_alloc_nth(0);
      const bool reached = uk_alloc_calls() - calls >= n;
      if (err == 0) {
        ASSERT_EQ(uk_rmmod(chip_.module), 0);
      } else {
        EXPECT_EQ(err, -kENOMEM);
      }
      uk_test::fail_on_reports();
      if (!reached) break;
    }
  }

  // Runs each row on fd at log level 2 (traces on).
  void run_rows(int fd, const std::vector<CommandRow>& rows) {
    PoisonedPage poisoned;
    uk_test::ReadOnlyRecord readonly;
    for (const auto& r : rows) {
      SCOPED_TRACE(r.what);
      set_reg(0x4, r.reg4);
      uint8_t buf[16];
      std::memset(buf, 0xEE, sizeof buf);
      if (!r.in.empty()) std::memcpy(buf, r.in.data(), r.in.size());
      uint8_t before[16];
      std::memcpy(before, buf, sizeof buf);
      unsigned long arg = reinterpret_cast<unsigned long>(buf);
      if (r.arg == Arg::kPoisoned) arg = poisoned.addr();
      if (r.arg == Arg::kReadOnly) {
        readonly.fill(buf);
        arg = readonly.arg();
      }
      if (r.arg == Arg::kPastLimit) arg = kUserLimit - 1;
      const unsigned long reads = sim_board_reads(win_, 0x4);
      uk_log_clear();
      uk_set_capabilities(r.admin ? UK_ALL_CAPABILITIES : 0);
      EXPECT_EQ(uk_ioctl(fd, r.cmd, arg), r.result);
      uk_set_capabilities(UK_ALL_CAPABILITIES);
      EXPECT_EQ(sim_board_reads(win_, 0x4) - reads, r.reads);
      if (r.out.empty()) {
        EXPECT_EQ(std::memcmp(buf, before, sizeof buf), 0) << "the buffer changed";
      } else {
        for (size_t i = 0; i < r.out.size(); ++i) EXPECT_EQ(buf[i], r.out[i]) << "byte " << i;
        EXPECT_EQ(buf[r.out.size()], 0xEE) << "one past the record";
      }
      if (r.text) {
        const std::string line = log_line(r.text);
        EXPECT_EQ(line.rfind(prefix(fn("ioctl_unlocked"), r.level), 0), 0u) << line;
      }
      EXPECT_EQ(uk_log_count("rtn = ", kInfo), r.rtn ? 1u : 0u);
      if (r.rtn) {
        EXPECT_EQ(uk_log_count(("rtn = " + std::to_string(r.result)).c_str(), kInfo), 1u);
      }
    }
  }

  const Chip& chip_;
  sim_board_window* win_ = nullptr;
  std::string module_;
  std::vector<int> fds_;
};

}  // namespace boardwin_test

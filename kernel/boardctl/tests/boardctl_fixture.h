// A fixture for boardctl tests: the simulated CPLD of a chosen board, the
// redundancy stub and boardctl loaded, /dev/cpld opened on demand, and
// everything unloaded afterwards (the stand-in reports leftovers).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "sim_cpld.h"
#include "uk_gtest.h"

namespace boardctl_test {

inline const std::string kModuleDir = UK_MODULE_DIR;
constexpr uint32_t kRpSubtype2 = 0x00000012;   // class 0x10, subtype 2
constexpr uint32_t kFpSubtype1 = 0x00000021;   // class 0x20, subtype 1
constexpr uint32_t kCcSubtype1 = 0x00000031;   // class 0x30, subtype 1
constexpr int kEPERM = 1, kENOENT = 2, kEIO = 5, kENXIO = 6, kEAGAIN = 11, kENOMEM = 12,
              kEACCES = 13, kEFAULT = 14, kEBUSY = 16, kENODEV = 19, kEINVAL = 22,
              kENOTTY = 25;

// The redundancy stub's record of calls (platform/redundancy).
struct StubCall {
  uint32_t fn, a, b, in_hardirq;
};
enum StubFn : uint32_t { kSwitchover = 1, kCallbacks = 2, kSoftirqFastswitch = 3 };

template <typename F>
F* stub_symbol(const char* name) {
  auto* p = reinterpret_cast<F*>(uk_module_symbol("redundancy_stub", name));
  EXPECT_NE(p, nullptr) << name;
  return p;
}
inline std::vector<StubCall> stub_calls() {
  auto* rec = stub_symbol<int(unsigned, StubCall*)>("redundancy_stub_record");
  std::vector<StubCall> out;
  if (!rec) return out;
  const int n = rec(0, nullptr);
  for (int i = 0; i < n && i < 64; ++i) {
    StubCall c{};
    rec(static_cast<unsigned>(i), &c);
    out.push_back(c);
  }
  return out;
}
// The recorded calls of one function.
inline std::vector<StubCall> stub_calls(StubFn fn) {
  std::vector<StubCall> out;
  for (const auto& c : stub_calls())
    if (c.fn == fn) out.push_back(c);
  return out;
}
inline void stub_reset() {
  if (auto* reset = stub_symbol<void()>("redundancy_stub_reset")) reset();
}

class Board : public uk_test::Fixture {
 protected:
  void TearDown() override {
    for (int fd : fds_) uk_close(fd);
    fds_.clear();
    if (uk_module_loaded(module_.c_str())) {
      EXPECT_EQ(uk_rmmod(module_.c_str()), 0);
    }
    if (uk_module_loaded("redundancy_stub")) {
      EXPECT_EQ(uk_rmmod("redundancy_stub"), 0);
    }
    if (cpld_) sim_board_window_destroy(cpld_);
    uk_test::Fixture::TearDown();
  }


 public:
  // The CPLD of a board whose cp_board_type reads board_type.
  void board(uint32_t board_type) {
    if (cpld_) sim_board_window_destroy(cpld_);
    cpld_ = sim_cpld_create(board_type);
    ASSERT_NE(cpld_, nullptr);
  }
  int insmod(const std::string& params = "", const std::string& module = "boardctl") {
    module_ = module;
    if (!uk_module_loaded("redundancy_stub")) {
      const int err = uk_insmod((kModuleDir + "/redundancy_stub.so").c_str(), "");
      if (err) return err;
    }
    return uk_insmod((kModuleDir + "/" + module + ".so").c_str(), params.c_str());
  }
  void load(uint32_t board_type = kRpSubtype2, const std::string& params = "",
            const std::string& module = "boardctl") {
    board(board_type);
    ASSERT_EQ(insmod(params, module), 0);
  }
  int open_cpld() {
    const int fd = uk_open("/dev/cpld", UK_O_RDWR);
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  void close_fd(int fd) {
    EXPECT_EQ(uk_close(fd), 0);
    std::erase(fds_, fd);
  }
  uint32_t reg(uint32_t off) { return sim_board_peek(cpld_, off); }
  void set_reg(uint32_t off, uint32_t v) { sim_board_poke(cpld_, off, v); }
  template <typename T>
  T* symbol(const char* name) {
    return reinterpret_cast<T*>(uk_module_symbol(module_.c_str(), name));
  }
  // A hook of the hooked build (boardctl_hooks.c); the test fails without it.
  template <typename T>
  T* hook(const char* name) {
    T* fn = symbol<T>(name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  // Puts the named handler in the slot of cmd (hooked build).
  void install(const char* handler, uint32_t cmd) {
    auto* fn = hook<int(const char*, unsigned)>("boardctl_test_install");
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn(handler, cmd), 0) << handler;
  }
  std::string attr(const std::string& name) {
    return uk_test::read_file("/sys/devices/platform/cpld/" + name);
  }
  long store(const std::string& name, const std::string& text) {
    return uk_write_file(("/sys/devices/platform/cpld/" + name).c_str(), text.c_str());
  }

  sim_board_window* cpld_ = nullptr;
  std::string module_ = "boardctl";
  std::vector<int> fds_;
};

}  // namespace boardctl_test

// Kernel modules under the fuzzer, through the kernel stand-in.
//
// A target loads its modules once and keeps them loaded for the whole run:
// libFuzzer reads a module's coverage counters after every input, so the
// module must stay mapped.  Each input starts by putting the module's state
// back through its own interfaces, checks what it did against the target's
// model, and ends with end_input(): every report of the stand-in (a lock
// misuse, sleeping in atomic context, a simulated device's rule broken, a
// buffer written past its end ...) is a finding, and the kernel log and the
// captured frames are dropped so that a long run does not grow.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "uk_harness.h"

namespace kfuzz {

// Prints what broke and stops the run: libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] inline void fail(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::fputs("invariant broken: ", stderr);
  std::vfprintf(stderr, fmt, ap);
  std::fputc('\n', stderr);
  va_end(ap);
  size_t n = uk_log_dump(nullptr, 0);
  std::string log(n + 1, '\0');
  log.resize(uk_log_dump(log.data(), log.size()));
  std::fprintf(stderr, "kernel log of the input:\n%s\n", log.c_str());
  __builtin_trap();
}

// Loads module NAME from the build's module folder, with PARAMS.
inline void load(const char* name, const char* params = "") {
  const std::string path = std::string(UK_MODULE_DIR) + "/" + name + ".so";
  const int err = uk_insmod(path.c_str(), params);
  if (err) fail("cannot load %s: %d", path.c_str(), err);
}

// The stand-in's reports so far are findings; the log goes.
inline void end_input() {
  if (uk_report_count()) {
    char buf[2048];
    for (size_t i = 0; i < uk_report_count(); ++i) {
      uk_report_get(i, buf, sizeof buf);
      std::fprintf(stderr, "kernel stand-in report: %s\n", buf);
    }
    fail("%zu report(s) of the kernel stand-in", uk_report_count());
  }
  uk_log_clear();
}

// The input read front to back; past its end every read gives zeros, so
// any input is a whole sequence of requests.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ >= end_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  uint64_t u64() { return u32() | static_cast<uint64_t>(u32()) << 32; }
  // Up to n bytes (fewer at the end of the input).
  std::vector<uint8_t> bytes(size_t n) {
    n = n < left() ? n : left();
    std::vector<uint8_t> out(p_, p_ + n);
    p_ += n;
    return out;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// A user buffer of n bytes followed by a guard the module must not touch.
class Guarded {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kFill = 0xA5;
  explicit Guarded(size_t n) : n_(n), bytes_(n + kGuard, kFill) {}
  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return n_; }
  unsigned long arg() { return reinterpret_cast<unsigned long>(bytes_.data()); }
  // True when nothing past the first n bytes changed.
  bool guard_intact() const {
    for (size_t i = n_; i < bytes_.size(); ++i)
      if (bytes_[i] != kFill) return false;
    return true;
  }

 private:
  size_t n_;
  std::vector<uint8_t> bytes_;
};

}  // namespace kfuzz

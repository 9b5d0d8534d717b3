// GoogleTest support for tests over the kernel stand-in: a fixture that
// fails the test on any report the test did not claim (sleeping in atomic
// context, lock misuse, leaks, WARN ...), and small C++ conveniences.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uk_harness.h"

namespace uk_test {

inline std::vector<std::string> reports() {
  std::vector<std::string> out;
  for (size_t i = 0; i < uk_report_count(); ++i) {
    char buf[1024];
    uk_report_get(i, buf, sizeof buf);
    out.emplace_back(buf);
  }
  return out;
}

// The whole file, or "error -N".
inline std::string read_file(const std::string& path) {
  const int fd = uk_open(path.c_str(), UK_O_RDONLY);
  if (fd < 0) return "error " + std::to_string(fd);
  std::string text;
  char buf[4096];
  long n;
  while ((n = uk_read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  uk_close(fd);
  return n < 0 ? "error " + std::to_string(n) : text;
}

inline std::string log_text() {
  std::string s(uk_log_dump(nullptr, 0) + 1, '\0');
  s.resize(uk_log_dump(s.data(), s.size()));
  return s;
}

// Fails the running test for each report, and clears them.
inline void fail_on_reports() {
  for (const auto& r : reports()) ADD_FAILURE() << "kernel stand-in report: " << r;
  uk_report_clear();
}

// Base of tests over the stand-in: a report the test did not take with
// uk_report_take fails it; the stand-in's test settings are reset.
class Fixture : public ::testing::Test {
 protected:
  void TearDown() override {
    fail_on_reports();
    uk_log_clear();
    uk_user_unpoison_all();
    uk_fail_alloc_nth(0);
    uk_set_capabilities(UK_ALL_CAPABILITIES);
    uk_set_uid(0);
  }
};

}  // namespace uk_test

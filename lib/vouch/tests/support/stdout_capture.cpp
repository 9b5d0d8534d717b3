/*
 * Runs a callback under GoogleTest's stdout capture and returns the captured text, with stdio
 * flushed on both sides.
 */
#include "stdout_capture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vouch_test {

std::string captured(const std::function<void()>& body) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace vouch_test

// The fixture of libvouch's tests that use the tracked allocator: every case
// starts and ends with all debug classes off, no forced allocation failure
// and nothing of the tracked allocator outstanding.
#pragma once

#include <gtest/gtest.h>

#include "quillet.h"
#include "vouch.h"

namespace vouch_test {

class TrackedTest : public testing::Test {
 protected:
  void SetUp() override {
    cs_enable_debug_flag(127, 0);
    ASSERT_EQ(quillet_outstanding_total(), 0u);
  }
  void TearDown() override {
    quillet_fail_nth(0);
    cs_enable_debug_flag(127, 0);
    EXPECT_EQ(quillet_outstanding_total(), 0u) << "left allocated";
  }
};

}  // namespace vouch_test

// GoogleTest fixture for tests on the simulated PHY bus: one bus bound for the
// test, and a check at the end that the model saw no rule broken.
#pragma once

#include <gtest/gtest.h>

#include "simphy/bus.h"

namespace simphy {

class BusTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(bus.violations().empty()) << bus.violations().text(); }

  // Hook calls so far, one line each, for failure messages.
  std::string trace() const { return const_cast<Bus&>(bus).recorder().dump(); }

  Bus bus;
};

}  // namespace simphy

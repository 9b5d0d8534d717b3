// Without a definition of its own, a program gets the stand-in's ordinary
// board, also through another library.
#include <gtest/gtest.h>

#include "kestle.h"
#include "kestle_caller.h"

TEST(Kestle, OrdinaryBoard) {
  EXPECT_EQ(kestle_cpld_determine_rp_board_subtype(), 0);
  EXPECT_EQ(kestle_caller_board_subtype(), 0);
}

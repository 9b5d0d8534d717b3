// A program that defines the board subtype query itself: its definition is
// the one every library of the process calls.
#include <gtest/gtest.h>

#include "kestle.h"
#include "kestle_caller.h"

extern "C" int kestle_cpld_determine_rp_board_subtype(void) noexcept { return 80; }

TEST(Kestle, ProgramDefinitionComesFirst) { EXPECT_EQ(kestle_caller_board_subtype(), 80); }

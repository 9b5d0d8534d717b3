// The generated header as C sees it: a C function (header_c_check.c) calls
// accessors of both namings and both spaces.
#include <gtest/gtest.h>

#include "accessor_fixture.h"
#include "header_c_check.h"

namespace regfields::test {
namespace {

using GeneratedHeader = AccessorTest;

TEST_F(GeneratedHeader, AccessorsCalledFromC) {
  file_.enableWindow();
  file_.poke(0x0900, 0);
  file_.indirect().poke(0x070, 0x12340000);
  file_.poke(0x0680, 0);
  file_.poke(0x3000, 0);
  EXPECT_EQ(regfields_c_round_trip(c, 0x8765FFFF), 0x8765FFFFu ^ 0x1234u);
  EXPECT_EQ(file_.peek(0x0018), 0x8765FFFFu);
  EXPECT_EQ(file_.peek(0x0680), 0x10u);
  EXPECT_EQ(file_.indirect().peek(0x058) >> 16, 0xFFFFu);
  EXPECT_EQ(file_.peek(0x3000), 0x80000000u);
}

}  // namespace
}  // namespace regfields::test

/*
 * Checks the digits, the terminator and the refusal of null pointers, once against snprintf's
 * output for a 64-byte pattern and once against a literal.
 */
#include "hextostring.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

TEST(HexToString, SixtyFourBytesGiveTextAndNulInsideTheBuffer) {
  std::array<uint8_t, 64> digest{};
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(i * 37 + 0x0F);
  std::array<char, 144> text;
  text.fill('#');
  ASSERT_EQ(hextostring(digest.data(), text.data(), 64, 1), 0);
  std::string expect;
  for (uint8_t b : digest) {
    char two[3];
    snprintf(two, sizeof two, "%02x", b);
    expect += two;
  }
  EXPECT_EQ(std::string(text.data()), expect);
  // The 128 digits fill indexes 0 to 127 and the NUL sits at 128, so 129 must still hold the
  // filler.
  EXPECT_EQ(text[129], '#');  // nothing past the NUL
}

TEST(HexToString, KnownBytesAndMissingArguments) {
  const uint8_t bytes[] = {0x00, 0xA5, 0xFF};
  char text[7];
  EXPECT_EQ(hextostring(bytes, text, 3, 0), 0);
  EXPECT_STREQ(text, "00a5ff");
  EXPECT_EQ(hextostring(nullptr, text, 3, 0), -1);
  EXPECT_EQ(hextostring(bytes, nullptr, 3, 0), -1);
}

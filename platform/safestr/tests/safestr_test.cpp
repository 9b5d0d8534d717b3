// Both copies at the edges of the bound: a size of 1, an exact fit and one
// character over.  Each copy goes once into a block of exactly the bound
// (AddressSanitizer catches a byte past it) and once into a larger block
// whose bytes past the bound must keep their filler.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "safestr.h"

namespace {

constexpr char kFiller = 0x5A;
constexpr size_t kTail = 16;

// Runs COPY(dest, bound) into both kinds of block; returns what the exact
// block holds as a text and checks that the tail kept its filler.
template <typename Copy>
std::string copy_into_bound(size_t bound, Copy copy, int expect) {
  auto exact = std::make_unique<char[]>(bound);
  std::memset(exact.get(), kFiller, bound);
  EXPECT_EQ(copy(exact.get(), bound), expect) << "bound " << bound;
  auto wide = std::make_unique<char[]>(bound + kTail);
  std::memset(wide.get(), kFiller, bound + kTail);
  EXPECT_EQ(copy(wide.get(), bound), expect) << "bound " << bound;
  for (size_t i = bound; i < bound + kTail; ++i)
    EXPECT_EQ(wide[i], kFiller) << "written past the bound at " << i;
  EXPECT_NE(std::memchr(exact.get(), '\0', bound), nullptr) << "not terminated";
  EXPECT_EQ(std::string(exact.get()), std::string(wide.get()));
  return std::string(exact.get());
}

TEST(StrncpyS, EdgesOfTheBound) {
  struct Row {
    const char* text;
    size_t bound;
    int result;
    const char* kept;
  } rows[] = {
      {"", 1, 0, ""},            // size 1 holds the empty text
      {"a", 1, ERANGE, ""},      // one over: nothing copied, empty text
      {"abc", 4, 0, "abc"},      // exact fit
      {"abcd", 4, ERANGE, ""},   // one over
      {"abcdefgh", 9, 0, "abcdefgh"},
  };
  for (const auto& r : rows) {
    std::string text = r.text;
    auto got = copy_into_bound(
        r.bound,
        [&](char* d, size_t n) { return strncpy_s(d, n, text.c_str(), text.size()); },
        r.result);
    EXPECT_EQ(got, r.kept) << r.text;
  }
}

TEST(StrncpyS, CountLimitsTheText) {
  char d[8];
  EXPECT_EQ(strncpy_s(d, sizeof d, "abcdefghijk", 3), 0);
  EXPECT_STREQ(d, "abc");
  // The callers' form: the text length plus one as the size.
  const char* version = "Sx(1)y";
  std::string out(std::strlen(version) + 1, kFiller);
  EXPECT_EQ(strncpy_s(out.data(), std::strlen(version) + 1, version, std::strlen(version)), 0);
  EXPECT_STREQ(out.c_str(), version);
}

TEST(StrncpyS, MissingArguments) {
  char d[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(strncpy_s(nullptr, 4, "a", 1), EINVAL);
  EXPECT_EQ(strncpy_s(d, 0, "a", 1), EINVAL);
  EXPECT_EQ(d[0], 'x');
  EXPECT_EQ(strncpy_s(d, 4, nullptr, 1), EINVAL);
  EXPECT_EQ(d[0], '\0');
  EXPECT_EQ(strncpy_s(d, static_cast<size_t>(-1), "a", 1), EINVAL);
}

TEST(StrncpyToBuf, CutsAtTheBound) {
  struct Row {
    const char* text;
    size_t length;
    size_t bound;
    int result;
    const char* kept;
  } rows[] = {
      {"abc", 3, 1, 0, ""},        // size 1: only the terminator
      {"abc", 3, 4, 3, "abc"},     // exact fit
      {"abcd", 4, 4, 3, "abc"},    // one over: cut
      {"abcdef", 2, 8, 2, "ab"},   // the length limits
      {"ab", 10, 8, 2, "ab"},      // the terminator limits
  };
  for (const auto& r : rows) {
    auto got = copy_into_bound(
        r.bound, [&](char* d, size_t n) { return __strncpy_to_buf(n, d, r.text, r.length); },
        r.result);
    EXPECT_EQ(got, r.kept) << r.text << " in " << r.bound;
  }
}

TEST(StrncpyToBuf, MissingArgumentsWriteNothing) {
  char d[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(__strncpy_to_buf(0, d, "a", 1), -1);
  EXPECT_EQ(__strncpy_to_buf(4, nullptr, "a", 1), -1);
  EXPECT_EQ(__strncpy_to_buf(4, d, nullptr, 1), -1);
  EXPECT_EQ(d[0], 'x');
}

}  // namespace

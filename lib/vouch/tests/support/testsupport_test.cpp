// The helpers of libvouch's tests: guard pages, the standard-output capture
// and the fixture builder's manifests.
#include <cstdio>

#include "guard_pages.h"
#include "stdout_capture.h"
#include "vectors.h"
#include "vouchkit_runner.h"

namespace {

using vouch_test::Bytes;
using vouch_test::GuardedBytes;
using vouch_test::WindowedImage;

// The volatile access forces a real load; an ordinary read with an unused result could be
// optimised away, and the death tests would then have nothing to die from.
unsigned char read_byte(const unsigned char* p) { return *static_cast<const volatile unsigned char*>(p); }

// A pattern in which neighbours differ and which repeats only after 256 bytes, as 7 is odd: 1, 8,
// 15 and so on, with b[36] = 253 and b[37] = 260 - 256 = 4. A shifted copy therefore shows up in a
// comparison.
Bytes counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + 1);
  return b;
}

TEST(GuardPages, LastByteAbutsAnUnreadablePage) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  for (size_t n : {size_t{1}, size_t{100}, size_t{4096}, size_t{5000}}) {
    Bytes b = counting(n);
    GuardedBytes g(b);
    ASSERT_EQ(g.size(), n);
    EXPECT_EQ(Bytes(g.data(), g.data() + n), b);
    EXPECT_DEATH(read_byte(g.data() + n), "") << n;
  }
  // With no bytes to hold, data() itself must already point at the unreadable page.
  GuardedBytes empty(Bytes{});
  EXPECT_DEATH(read_byte(empty.data()), "");
}

TEST(GuardPages, WindowEdges) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  Bytes b = counting(20000);
  {
    WindowedImage w(b, 5000, 6000, WindowedImage::Exact::kBegin);
    EXPECT_EQ(read_byte(w.data() + 5000), b[5000]);
    EXPECT_EQ(read_byte(w.data() + 5999), b[5999]);
    EXPECT_DEATH(read_byte(w.data() + 4999), "");
    // Protection works on whole pages, so the bytes just after 5999 share its readable page. The
    // probe goes 8192 bytes past the window's start to get clear of it; the kEnd case below
    // mirrors this downwards.
    EXPECT_DEATH(read_byte(w.data() + 5000 + 8192), "");
  }
  {
    WindowedImage w(b, 5000, 6000, WindowedImage::Exact::kEnd);
    EXPECT_EQ(read_byte(w.data() + 5999), b[5999]);
    EXPECT_DEATH(read_byte(w.data() + 6000), "");
    EXPECT_DEATH(read_byte(w.data() + 6000 - 8192), "");
  }
  {
    WindowedImage none(b, 0, 0);
    EXPECT_DEATH(read_byte(none.data()), "");
    EXPECT_DEATH(read_byte(none.data() + 19999), "");
  }
}

TEST(StdoutCapture, CountsBufferedText) {
  EXPECT_EQ(vouch_test::captured([] {
              std::printf("a");
              std::fputs("b\n", stdout);
            }),
            "ab\n");
  EXPECT_EQ(vouch_test::captured([] {}), "");
}

TEST(Manifest, Fields) {
  // "offset" sits inside a nested list and is still found, since the lookup is a text search. It
  // does not match "envelope_offset", because the searched key includes its opening quote.
  std::string m = R"({"envelope_offset": 152, "kind": "package", "signatures": [{"offset": 200}]})";
  EXPECT_EQ(vouch_test::manifest_number(m, "envelope_offset"), 152);
  EXPECT_EQ(vouch_test::manifest_field(m, "kind"), "package");
  EXPECT_EQ(vouch_test::manifest_number(m, "offset"), 200);
  EXPECT_EQ(vouch_test::manifest_field(m, "missing"), "");
}

TEST(Vouchkit, MakesAnArtefactWithThisTreesKeys) {
  SKIP_WITHOUT_TEST_KEYS();
  std::string dir = testsupport::make_temp_dir("vouchkit");
  std::string m = vouch_test::vouchkit_make("package", dir + "/p", {"size=5000"});
  EXPECT_EQ(vouch_test::manifest_field(m, "kind"), "package");
  EXPECT_EQ(vouch_test::manifest_number(m, "size"), 5000);
  EXPECT_EQ(vouch_test::manifest_number(m, "envelope_offset"), 144 + 8 + 24 + 12);
  testsupport::remove_tree(dir);
}

}  // namespace

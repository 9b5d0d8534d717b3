/*
 * Checks the tracked allocator through its C entry points: the counts per tag, the leak report, an
 * injected failure, refused requests and a double free. The counts belong to the whole process, so
 * each counting case frees its blocks before it ends. The report is caught in memory and compared
 * as text.
 */
#include <cstdio>
#include <cstring>

#include "quillet.h"
#include "testsupport.h"

namespace {

constexpr std::uint32_t kTagA = 901;
constexpr std::uint32_t kTagB = 902;

std::string leak_report() {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  quillet_report_leaks(f);
  // Closing the stream makes buf and len final. The buffer comes from the C library, so it goes
  // back through std::free.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST(Quillet, CountsPerTagAndReportsALeak) {
  void* a = __quillet_malloc(100, kTagA);
  void* b = __quillet_calloc(4, 8, kTagB);
  char* s = __quillet_strdup("hello", kTagB);
  ASSERT_TRUE(a && b && s);
  EXPECT_STREQ(s, "hello");
  EXPECT_EQ(quillet_outstanding(kTagA), 1u);
  EXPECT_EQ(quillet_outstanding(kTagB), 2u);
  // Four elements of 8 bytes, plus "hello" with its terminator.
  EXPECT_EQ(quillet_outstanding_bytes(kTagB), 32u + 6u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(static_cast<unsigned char*>(b)[i], 0);

  __quillet_free(b);
  __quillet_free(s);
  EXPECT_EQ(quillet_outstanding(kTagB), 0u);

  // 'a' is still live: the report names its tag.
  std::string report = leak_report();
  EXPECT_NE(report.find("tag 901: 1 block(s), 100 byte(s)"), std::string::npos) << report;
  EXPECT_EQ(report.find("tag 902"), std::string::npos) << report;

  __quillet_free(a);
  EXPECT_EQ(quillet_outstanding(kTagA), 0u);
  // An empty report needs every tag in the process to be at zero, not just these two.
  EXPECT_EQ(leak_report(), "");
}

TEST(Quillet, NthAllocationFails) {
  quillet_fail_nth(2);
  void* first = __quillet_malloc(8, kTagA);
  void* second = __quillet_malloc(8, kTagA);
  void* third = __quillet_malloc(8, kTagA);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  __quillet_free(first);
  __quillet_free(third);
  EXPECT_EQ(quillet_outstanding(kTagA), 0u);
}

TEST(Quillet, OverflowingCallocFailsAndNullFreeIsHarmless) {
  EXPECT_EQ(__quillet_calloc(SIZE_MAX / 2, 4, kTagA), nullptr);
  EXPECT_EQ(__quillet_strdup(nullptr, kTagA), nullptr);
  __quillet_free(nullptr);
  __quillet_init_tls_var_for_memory_tracking();
  EXPECT_EQ(quillet_outstanding(kTagA), 0u);
}

TEST(QuilletDeathTest, DoubleFreeStopsLoudly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports the double free itself";
#endif
  // This style runs the test program afresh for the child instead of carrying on from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* p = __quillet_malloc(4, kTagA);
        __quillet_free(p);
        __quillet_free(p);
      },
      "not live");
}

}  // namespace

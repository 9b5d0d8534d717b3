// Verifications on eight threads at once: each gets only its own result and
// digest (run under the thread sanitizer in the tsan tree).
#include <thread>
#include <vector>

#include "verify_fixture.h"

namespace {

using namespace vouch_test;

TEST_F(VerifyDriver, EightThreadsVerifyTheirOwnPackages) {
  const std::vector<std::string> names = {"prod_zero", "backup", "special_zero", "rollover"};
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      const Artefact& a = art(names[static_cast<size_t>(t) % names.size()]);
      for (int i = 0; i < 50; ++i) {
        Bytes hash(64);
        if (buffer(a.bytes, a, kPackage, &hash) != 0 || hash != a.digest) ++bad[static_cast<size_t>(t)];
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad, std::vector<int>(8, 0));
}

}  // namespace

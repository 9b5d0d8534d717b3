// Signature checks and RSA self tests from eight threads at once, with a
// ninth thread using the exported arithmetic: every result must be the one a
// lone thread gets.  Built with ThreadSanitizer, the run must report no race.
#include <atomic>
#include <random>
#include <thread>

#include "rsa_fixture.h"
#include "testsupport.h"
#include "vectors.h"

using namespace vouch_test;

namespace {

struct Case {
  Bytes digest, sig;
  int want;
};

TEST(RsaConcurrency, EightThreadsGetOnlyCorrectResults) {
  OpensslKey key(2048);
  std::mt19937 rng(5);
  std::vector<Bytes> digests;
  for (int i = 0; i < 8; ++i) {
    Bytes d(64);
    for (auto& x : d) x = static_cast<unsigned char>(rng());
    digests.push_back(d);
  }
  std::vector<Bytes> sigs = key.sign_digests(digests);
  std::vector<Case> cases;
  for (size_t i = 0; i < digests.size(); ++i) {
    cases.push_back({digests[i], sigs[i], 1});
    Bytes bad = sigs[i];
    bad[100] ^= 0x10;
    cases.push_back({digests[i], bad, 0});
    cases.push_back({digests[(i + 1) % digests.size()], sigs[i], 0});
  }
  cases.push_back({digests[0], key.sign_bare(digests[0]), 2});

  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> wrong{0}, self_test_failures{0};
  std::atomic<bool> done{false};
  std::thread arithmetic([&] {
    // Holds at most one number at a time, so the checks never run short.
    while (!done.load()) {
      RsaLibNumber* x = RsaLibBigNumSet(7);
      x = RsaLibBigNumAddInt(x, 5);
      if (RsaLibBigNumCompareInt(x, 12) != 0) wrong.fetch_add(1);
      RsaLibBigNumFree(x);
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<unsigned char> out(64);
      for (int round = 0; round < kRounds; ++round) {
        const Case& c = cases[(t * 7 + round) % cases.size()];
        if (verify(key.key(), c.digest, c.sig, out.data()) != c.want) wrong.fetch_add(1);
        if (round % 10 == t % 10 && cs_self_test_rsa2048(0) != 0) self_test_failures.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  done.store(true);
  arithmetic.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(self_test_failures.load(), 0);
}

}  // namespace

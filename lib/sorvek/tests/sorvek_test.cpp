/*
 * Checks that sorv_init gives each thread one block of four words, which it sets up on the first
 * call and leaves alone on later ones. Tests that need a first call or that change the block start
 * a new thread, so the test runner's own block stays as sorv_init made it. The signal test passes
 * its results out through globals, which are read after the thread has joined.
 */
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <thread>

#include "sorvek.h"
#include "testsupport.h"

namespace {

constexpr std::uint64_t kMarker = 0x1122334455667788ULL;

std::uint64_t* words(void* b) { return static_cast<std::uint64_t*>(b); }

TEST(Sorvek, ExportsOnlySorvInit) {
  EXPECT_EQ(testsupport::exported_symbols(SORVEK_SO), std::set<std::string>{"sorv_init"});
}

TEST(Sorvek, SameThreadSameBlockThirdWordAllOnes) {
  void* a = sorv_init();
  void* b = sorv_init();
  EXPECT_EQ(a, b);
  EXPECT_EQ(words(a)[0], kMarker);
  EXPECT_EQ(words(a)[2], ~std::uint64_t{0});
}

TEST(Sorvek, EachThreadHasItsOwnBlock) {
  void* mine = sorv_init();
  void* other = nullptr;
  std::uint64_t before[4] = {1, 1, 1, 1};
  std::thread t([&] {
    // The new thread starts with a zero block: read it through a second call
    // made after recording what the first returned.
    other = sorv_init();
    // Copied while the thread still runs, since its block ends with it.
    for (int i = 0; i < 4; ++i) before[i] = words(other)[i];
  });
  t.join();
  EXPECT_NE(mine, other);
  EXPECT_EQ(before[0], kMarker);
  EXPECT_EQ(before[1], 0u);
  EXPECT_EQ(before[2], ~std::uint64_t{0});
  EXPECT_EQ(before[3], 0u);
}

TEST(Sorvek, LaterCallsKeepAStoredThirdWord) {
  std::thread t([] {
    auto* w = words(sorv_init());
    // The marker in word 0 is already set, so the next call skips the setup and does not put all
    // ones back over 42.
    w[2] = 42;
    w[1] = 7;
    EXPECT_EQ(sorv_init(), w);
    EXPECT_EQ(w[2], 42u);
    EXPECT_EQ(w[1], 7u);
  });
  t.join();
}

void* in_handler = nullptr;
std::uint64_t seen_marker = 0;
std::uint64_t seen_third = 0;

void on_signal(int) {
  in_handler = sorv_init();
  seen_marker = words(in_handler)[0];
  seen_third = words(in_handler)[2];
}

TEST(Sorvek, FirstCallInsideASignalHandler) {
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  struct sigaction old;
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  void* after = nullptr;
  std::thread t([&] {
    // This thread has never called sorv_init: the handler's call is its first.
    pthread_kill(pthread_self(), SIGUSR1);
    after = sorv_init();
  });
  t.join();
  sigaction(SIGUSR1, &old, nullptr);
  ASSERT_NE(in_handler, nullptr);
  EXPECT_EQ(in_handler, after);
  EXPECT_EQ(seen_marker, kMarker);
  EXPECT_EQ(seen_third, ~std::uint64_t{0});
}

}  // namespace

// boardctl's redundancy register rp_dhraint_status against the CPLD model's
// other RP: the backplane lock in both forms, and causes pending in the
// register surviving every write of the state bits.
#include <algorithm>
#include <functional>
#include <set>

#include "boardctl_fixture.h"

namespace {

using namespace boardctl_test;

constexpr uint32_t kDhra = 0x3C;
constexpr uint32_t kOurLock = 1u << 28, kPeerLock = 1u << 20;
constexpr uint32_t kLock = 0x7AD0;          // the generic form, installed here
constexpr uint32_t kModularLock = 0x7AF3;   // the modular form, installed here
constexpr char kConflict[] = "CPLD_IOCTRPDHRABPLOCKSTATE conflict, unlock and retry";
constexpr char kForced[] = "CPLD: Other RP is dead taking force lock";

class Dhra : public Board {
 protected:
  void SetUp() override {
    load(kRpSubtype2, "pelvo_drv_log_level=2", "boardctl_hooked");
    install("cpld_ioctl_rp_dhra_backplane_lock_state", kLock);
    install("cpld_ioctl_rp_pelvo_modular_dhra_backplane_lock_state", kModularLock);
    install("cpld_ioctl_rp_dhra_link_state_set", 0x40017A97);
    get_other_ = hook<int()>("boardctl_test_get_other_rp_state");
    set_other_ = hook<void(int)>("boardctl_test_set_other_rp_state");
    fd_ = open_cpld();
    ASSERT_GE(fd_, 0);
  }
  long lock(unsigned long arg) { return uk_ioctl(fd_, kLock, arg); }
  long modular(unsigned long arg) { return uk_ioctl(fd_, kModularLock, arg); }
  unsigned long dhra_writes() { return sim_board_writes(cpld_, kDhra); }

  int (*get_other_)() = nullptr;
  void (*set_other_)(int) = nullptr;
  int fd_ = -1;
};

// The other RP's state and lock ignore our writes.
TEST_F(Dhra, PeerBitsAreThePeers) {
  sim_cpld_peer_state(cpld_, 2);
  EXPECT_EQ(uk_ioctl(fd_, 0x7ACF, 1), 0);
  EXPECT_EQ(attr("dhra_negotiation"), "This RP: Active\nOther RP: Standby\n");
  EXPECT_EQ(store("reg_rp_dhraint_status", "0"), 1);
  EXPECT_EQ(reg(kDhra), 0x00020000u);
  sim_cpld_dhra_clear_record(cpld_);
  EXPECT_EQ(store("reg_rp_dhraint_status", "00100000"), 8);
  EXPECT_EQ(reg(kDhra), 0x00020000u);
  sim_cpld_dhra_write w{};
  ASSERT_EQ(sim_cpld_dhra_writes(cpld_, &w, 1), 1u);
  EXPECT_TRUE(w.peer_bits_changed);
}

TEST_F(Dhra, LockWhileThePeerHoldsIt) {
  sim_cpld_peer_lock(cpld_, 1, 0);
  const unsigned long writes = dhra_writes();
  EXPECT_EQ(lock(1), -kEAGAIN);
  EXPECT_EQ(reg(kDhra) & kOurLock, 0u);
  EXPECT_EQ(dhra_writes(), writes);
  // Our own request already standing is refused the same way.
  sim_cpld_peer_lock(cpld_, 0, 0);
  set_reg(kDhra, kOurLock);
  EXPECT_EQ(lock(1), -kEAGAIN);
  EXPECT_EQ(reg(kDhra), kOurLock);
}

TEST_F(Dhra, BothAskAtOnce) {
  sim_cpld_peer_answer(cpld_, 0);
  EXPECT_EQ(lock(1), -kEAGAIN);
  EXPECT_EQ(reg(kDhra), kPeerLock);  // ours withdrawn, the peer's stands
  EXPECT_EQ(uk_log_count(kConflict, 6), 1u);
  // A peer that asks only after our read-back: we hold the lock.
  sim_cpld_peer_lock(cpld_, 0, 0);
  sim_cpld_peer_answer(cpld_, 1);
  EXPECT_EQ(lock(1), 0);
  EXPECT_EQ(reg(kDhra) & kOurLock, kOurLock);
  EXPECT_EQ(uk_log_count(kConflict, 6), 1u);
}

TEST_F(Dhra, UnlockAlwaysClears) {
  for (uint32_t preset : {kOurLock, kOurLock | kPeerLock, 0u, kPeerLock}) {
    set_reg(kDhra, preset);
    EXPECT_EQ(lock(0), 0) << std::hex << preset;
    EXPECT_EQ(reg(kDhra) & kOurLock, 0u) << std::hex << preset;
  }
  EXPECT_EQ(lock(2), -kEINVAL);
  EXPECT_EQ(modular(3), -kEINVAL);
}

TEST_F(Dhra, ModularLockAndUnlock) {
  // Already ours.
  set_reg(kDhra, kOurLock);
  EXPECT_EQ(modular(1), -kEBUSY);
  // Free: ours after two quiet checks.
  set_reg(kDhra, 0);
  EXPECT_EQ(modular(1), 0);
  EXPECT_EQ(reg(kDhra), kOurLock);
  EXPECT_EQ(modular(0), 0);
  EXPECT_EQ(reg(kDhra), 0u);
  // Held by a live peer.
  sim_cpld_peer_lock(cpld_, 1, 0);
  EXPECT_EQ(modular(1), -kEAGAIN);
  EXPECT_EQ(reg(kDhra), kPeerLock);
  // Held by a peer deemed dead: taken.
  set_other_(1);
  EXPECT_EQ(modular(1), 0);
  EXPECT_EQ(reg(kDhra), kPeerLock | kOurLock);
  EXPECT_EQ(get_other_(), 1);
  // Unlock while the peer still holds it keeps the verdict; once it let go,
  // the verdict is cleared.
  EXPECT_EQ(modular(0), 0);
  EXPECT_EQ(get_other_(), 1);
  sim_cpld_peer_lock(cpld_, 0, 0);
  EXPECT_EQ(modular(0), 0);
  EXPECT_EQ(get_other_(), 0);
}

// The peer's request seen in the first or the second check withdraws ours;
// one arriving later does not.
TEST_F(Dhra, ModularLockChecksTwice) {
  for (long after : {0L, 1L, 2L}) {
    SCOPED_TRACE(after);
    sim_cpld_peer_lock(cpld_, 0, 0);
    set_reg(kDhra, 0);
    sim_cpld_peer_answer(cpld_, after);
    uk_log_clear();
    if (after < 2) {
      EXPECT_EQ(modular(1), -kEAGAIN);
      EXPECT_EQ(reg(kDhra), kPeerLock);
      EXPECT_EQ(uk_log_count(kConflict, 6), 1u);
    } else {
      EXPECT_EQ(modular(1), 0);
      EXPECT_EQ(reg(kDhra), kOurLock);
    }
  }
}

// Each pause is (r mod 5) + 5 microseconds of busy waiting, r one random
// byte per call: a lock on a free register pauses three times.
TEST_F(Dhra, ModularPausesAreFiveToNineMicroseconds) {
  std::set<uint64_t> pauses;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    uk_random_seed(seed);
    set_reg(kDhra, 0);
    const uint64_t start = uk_clock_now_ns();
    ASSERT_EQ(modular(1), 0);
    const uint64_t elapsed = uk_clock_now_ns() - start;
    ASSERT_EQ(elapsed % 3000, 0u) << elapsed;
    pauses.insert(elapsed / 3000);
  }
  EXPECT_EQ(pauses, (std::set<uint64_t>{5, 6, 7, 8, 9}));
}

// The verdict is printed whatever the log level (0 here).
TEST_F(Dhra, ForcedLockAgainstAPeerThatNeverLetsGo) {
  ASSERT_EQ(uk_write_file("/sys/module/boardctl_hooked/parameters/pelvo_drv_log_level", "0"), 1);
  sim_cpld_peer_lock(cpld_, 1, 0);
  uk_log_clear();
  const unsigned long reads = sim_board_reads(cpld_, kDhra);
  const uint64_t start = uk_clock_now_ns();
  EXPECT_EQ(modular(2), 0);
  // 500,000 polls 10 us apart, then the read of the write that takes it.
  EXPECT_EQ(sim_board_reads(cpld_, kDhra) - reads, 500001u);
  EXPECT_EQ(uk_clock_now_ns() - start, 499999ull * 10000);
  EXPECT_EQ(reg(kDhra), kPeerLock | kOurLock);
  EXPECT_EQ(get_other_(), 1);
  EXPECT_EQ(uk_log_count(kForced, 4), 1u);
}

TEST_F(Dhra, ForcedLockAgainstAPeerThatLetsGo) {
  sim_cpld_peer_lock(cpld_, 1, 1000);
  set_other_(1);
  EXPECT_EQ(modular(2), 0);
  EXPECT_EQ(reg(kDhra), kOurLock);
  EXPECT_EQ(get_other_(), 0);
  EXPECT_EQ(uk_log_count(kForced, -1), 0u);
}

// The link state is read and written in one cpld_lock section, so a change
// the card interrupt makes between them cannot be lost: the ioctl takes the
// ioctl mutex and cpld_lock once each.
TEST_F(Dhra, LinkStateIsOneLockSection) {
  const uint8_t link = 5;
  set_reg(kDhra, 0x02000000);
  const unsigned long before = uk_lock_acquisitions();
  EXPECT_EQ(uk_ioctl(fd_, 0x40017A97, reinterpret_cast<unsigned long>(&link)), 0);
  EXPECT_EQ(uk_lock_acquisitions() - before, 2u);
  EXPECT_EQ(reg(kDhra), 0x02000500u);
}

// Causes pending in the register (bits 3 and 30 here) are acknowledged only
// by whoever handles them: no write of the state bits clears them.
TEST_F(Dhra, PendingCausesSurviveStateWrites) {
  auto* rp_panic = hook<int()>("boardctl_test_rp_panic");
  ASSERT_NE(rp_panic, nullptr);
  constexpr uint32_t kCauses = (1u << 3) | (1u << 30);
  const uint8_t link = 9;
  struct Path {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Path> paths = {
      {"state", [&] { EXPECT_EQ(uk_ioctl(fd_, 0x7ACF, 2), 0); }},
      {"link state",
       [&] { EXPECT_EQ(uk_ioctl(fd_, 0x40017A97, reinterpret_cast<unsigned long>(&link)), 0); }},
      {"lock", [&] { EXPECT_EQ(lock(1), 0); }},
      {"unlock", [&] { EXPECT_EQ(lock(0), 0); }},
      {"lock conflict",
       [&] {
         sim_cpld_peer_answer(cpld_, 0);
         EXPECT_EQ(lock(1), -kEAGAIN);
         sim_cpld_peer_answer(cpld_, -1);
         sim_cpld_peer_lock(cpld_, 0, 0);
       }},
      {"modular lock", [&] { EXPECT_EQ(modular(1), 0); }},
      {"modular unlock", [&] { EXPECT_EQ(modular(0), 0); }},
      {"modular conflict",
       [&] {
         sim_cpld_peer_answer(cpld_, 1);
         EXPECT_EQ(modular(1), -kEAGAIN);
         sim_cpld_peer_answer(cpld_, -1);
         sim_cpld_peer_lock(cpld_, 0, 0);
       }},
      {"forced lock",
       [&] {
         sim_cpld_peer_lock(cpld_, 1, 3);
         EXPECT_EQ(modular(2), 0);
         EXPECT_EQ(modular(0), 0);
       }},
      {"rp panic form", [&] { EXPECT_EQ(rp_panic(), 0); }},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.name);
    set_reg(kDhra, kCauses);
    sim_cpld_dhra_clear_record(cpld_);
    p.run();
    EXPECT_EQ(reg(kDhra) & kCauses, kCauses);
    std::vector<sim_cpld_dhra_write> record(16);
    const size_t n = sim_cpld_dhra_writes(cpld_, record.data(), record.size());
    EXPECT_GT(n, 0u);
    for (size_t i = 0; i < std::min(n, record.size()); ++i) {
      EXPECT_EQ(record[i].causes_cleared, 0u) << "write " << i << std::hex << " of "
                                               << record[i].written;
      // The other RP's bits are written back as read.
      EXPECT_FALSE(record[i].peer_bits_changed) << "write " << i;
    }
  }
}

}  // namespace

// ferrel's secure sessions in the kernel stand-in, checked against the
// independent OpenSSL reference: what the module seals opens there, what
// the reference crafts gets the module's result codes, the receive window,
// the key periods in virtual time, key installation and its failures, and
// the concurrency faults (a mode change mid-frame, keys changing under
// received frames, a cloned packet).
#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "ferrel_fixture.h"

namespace ferrel_test {
namespace {

// Jiffies in MS milliseconds at the stand-in's tick rate.
unsigned long ms(unsigned long ms) { return ms * uk_hz() / 1000; }

using ferrel_ref::Keys;
using ferrel_ref::SealParams;

constexpr uint8_t kPeerChassis = 2;

class FerrelKova : public Ferrel {
 protected:
  void SetUp() override {
    load("ferrel_hooked");
    configure();
  }

  template <typename F>
  F hook(const char* name) {
    void* p = uk_module_symbol(module_.c_str(), name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }

  // Keys installed, the chassis numbers set, sealing on without an MTU change.
  void sealing_on(const Keys& k, uint8_t my, uint8_t active) {
    ASSERT_EQ(set_chassis(my, active), 0);
    ASSERT_EQ(install(k), 0);
    ASSERT_EQ(set_mode(2), 0);
  }

  // The window of chassis ch: l, and whether seq is recorded.
  std::pair<uint32_t, bool> window(unsigned ch, uint32_t seq) {
    uint32_t last = 0;
    const int seen = hook<int (*)(unsigned, uint32_t, uint32_t*)>("ferrel_test_window")(ch, seq, &last);
    return {last, seen == 1};
  }

  // A payload the peer sealed with keys k and sequence seq.
  static Bytes peer_sealed(const Keys& k, uint32_t seq, const Bytes& inner,
                           uint8_t chassis = kPeerChassis) {
    SealParams p;
    p.keys = k;
    p.seq = seq;
    p.chassis = chassis;
    for (size_t i = 0; i < p.iv.size(); ++i) p.iv[i] = static_cast<uint8_t>(seq * 13 + i);
    return ferrel_ref::seal(inner, p);
  }

  // Delivers a sealed payload; gives 0 when the inner packet was delivered
  // intact, else the code of the module's "decrypt failed" line.
  static int open_code(const Bytes& sealed, const Bytes& inner) {
    uk_net_capture_clear();
    uk_log_clear();
    deliver(sealed);
    const auto in = received();
    if (!in.empty()) {
      EXPECT_EQ(in.size(), 1u);
      EXPECT_EQ(in[0].bytes, inner) << "delivered, but not what was sealed";
      EXPECT_EQ(in[0].rec.ip_summed, 0u) << "CHECKSUM_NONE after opening in place";
      return 0;
    }
    for (int code = 1; code <= 10; ++code)
      if (uk_log_count(("FERREL: decrypt failed " + std::to_string(code) + ",").c_str(), 4))
        return code;
    return -1;
  }

  // The payload of the one frame sent since the last clear.
  static Bytes sent_payload() {
    const auto out = sent();
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Bytes{} : Bytes(out[0].bytes.begin() + 24, out[0].bytes.end());
  }

  // Sends a frame and tells which keys sealed it: 'A', 'B' or '?'.
  static char sealed_with(const Keys& a, const Keys& b) {
    uk_net_capture_clear();
    const Bytes payload = pattern(50, 9);
    send(ether(0x0800, payload));
    const Bytes s = sent_payload();
    for (const auto& [name, k] : {std::pair{'A', a}, std::pair{'B', b}}) {
      const auto o = ferrel_ref::open(s, k);
      if (o && o->hmac_ok && o->plain == payload) return name;
    }
    return '?';
  }
};

TEST_F(FerrelKova, EveryFrameSealedOpensInTheReference) {
  const Keys k = keys_of(1);
  ASSERT_EQ(set_chassis(5, 5), 0);
  ASSERT_EQ(install(k), 0);
  ASSERT_EQ(set_mode(1), 0);
  ASSERT_EQ(mtu(), 1396);
  std::vector<size_t> sizes = {0, 12, 13, 1396};
  std::mt19937 rng(47);
  for (int i = 0; i < 40; ++i) sizes.push_back(rng() % 1397);
  uint32_t seq = 1;
  for (size_t n : sizes) {
    SCOPED_TRACE("n = " + std::to_string(n));
    uk_net_capture_clear();
    const Bytes payload = pattern(n, static_cast<unsigned>(n));
    ASSERT_EQ(send(ether(0x0800, payload)), 0);
    const auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    const Bytes sealed(out[0].bytes.begin() + 24, out[0].bytes.end());
    EXPECT_EQ(out[0].bytes, outer_packet(kLocal, kRemote, 0x0800, sealed)) << "outer headers";
    const unsigned p = ferrel_ref::pad_of(n);
    const auto o = ferrel_ref::open(sealed, k);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->hmac_ok);
    EXPECT_EQ(o->len, n + p + 64);
    EXPECT_EQ(o->plain, payload);
    EXPECT_TRUE(o->checksum_ok);
    EXPECT_EQ(o->pad, p);
    EXPECT_TRUE(o->pad_zero);
    EXPECT_EQ(o->end_byte, 0xFD);
    EXPECT_EQ(o->chassis, 5);
    EXPECT_EQ(o->iv_len, 16u);
    EXPECT_EQ(o->seq, seq++);
    EXPECT_EQ(o->marker, ferrel_ref::kMarker);
  }
  EXPECT_EQ(ferrel_ref::pad_of(0), 12u);
  EXPECT_EQ(ferrel_ref::pad_of(12), 0u);
  EXPECT_EQ(ferrel_ref::pad_of(13), 15u);
  EXPECT_EQ(stats().tx_packets, sizes.size());
}

TEST_F(FerrelKova, BeforeAnyKeyNothingIsSealedOrOpened) {
  ASSERT_EQ(set_mode(2), 0);
  send(ether(0x0800, pattern(40)));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(stats().tx_dropped, 1u);
  EXPECT_EQ(uk_log_count("FERREL KOVA: key is not ready", 3), 1u);
  EXPECT_EQ(uk_log_count("FERREL: encrypt failed 8, len=40", 4), 1u);
  const Bytes inner = pattern(40);
  EXPECT_EQ(open_code(peer_sealed(keys_of(1), 1, inner), inner), 8);
  EXPECT_EQ(stats().rx_dropped, 1u);
}

TEST_F(FerrelKova, CraftedPayloadsGetTheirResultCodes) {
  const Keys k = keys_of(1);
  sealing_on(k, 1, 1);
  const Bytes inner = pattern(37);
  uint32_t seq = 10;
  auto crafted = [&](auto tweak) {
    SealParams p;
    p.keys = k;
    p.seq = seq++;
    p.chassis = kPeerChassis;
    tweak(p);
    return ferrel_ref::seal(inner, p);
  };
  auto flip = [](Bytes b, bool last) {
    (last ? b.back() : b.front()) ^= 1;
    return b;
  };
  auto short_of_76 = [&] {
    Bytes b = peer_sealed(k, seq++, {});
    b.pop_back();
    return b;
  };
  struct Row {
    const char* what;
    Bytes sealed;
    int code;
    const char* log;
  } rows[] = {
      {"as sealed", crafted([](SealParams&) {}), 0, ""},
      {"one byte short of 76", short_of_76(), 10, ""},
      {"other class marker", crafted([](SealParams& p) { p.marker = {0, 0xBB, 0xFE, 0xEE}; }), 10,
       "FERREL KOVA: RX unsupported pkt class bbfeee"},
      {"chassis 18", crafted([](SealParams& p) { p.chassis = 18; }), 10,
       "FERREL KOVA: RX oversize chassis number 18"},
      {"chassis 17", crafted([](SealParams& p) { p.chassis = 17; }), 0, ""},
      {"IV length 15", crafted([](SealParams& p) { p.iv_len = 15; }), 10, ""},
      {"IV length 16 + 2^16", crafted([](SealParams& p) { p.iv_len = 0x10010; }), 10, ""},
      {"pad beyond the data", crafted([](SealParams& p) { p.pad_byte = 200; }), 10, ""},
      {"HMAC bit flipped", flip(crafted([](SealParams&) {}), true), 5,
       "FERREL KOVA: RX hash mismatch!"},
      {"ciphertext bit flipped", flip(crafted([](SealParams&) {}), false), 5,
       "FERREL KOVA: RX hash mismatch!"},
  };
  unsigned long long dropped = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(open_code(r.sealed, inner), r.code) << uk_test::log_text();
    if (*r.log) {
      EXPECT_EQ(uk_log_count(r.log, -1), 1u) << uk_test::log_text();
    }
    dropped += r.code != 0;
    EXPECT_EQ(stats().rx_dropped, dropped);
  }
}

TEST_F(FerrelKova, PreviousKeysOpenOnlyWhileAPeriodRuns) {
  const Keys a = keys_of(1), b = keys_of(2), c = keys_of(3);
  const Bytes inner = pattern(60);
  uint32_t seq = 1;
  auto code = [&](const Keys& k) { return open_code(peer_sealed(k, seq++, inner), inner); };
  struct Role {
    const char* what;
    uint8_t my, active;
    unsigned long period;   // ms from the second installation during which A opens
  } roles[] = {{"active", 1, 1, 15000}, {"other", 2, 1, 14000}};
  for (const auto& role : roles) {
    SCOPED_TRACE(role.what);
    unload();
    uk_net_route_clear();
    load("ferrel_hooked");
    configure();
    seq = 1;
    ASSERT_EQ(set_chassis(role.my, role.active), 0);
    ASSERT_EQ(set_mode(2), 0);
    ASSERT_EQ(install(a), 0);
    EXPECT_EQ(code(b), 5) << "no period after the first installation";
    ASSERT_EQ(install(b), 0);
    EXPECT_EQ(code(a), 0);
    EXPECT_EQ(code(b), 0);
    EXPECT_EQ(code(c), 6);
    EXPECT_EQ(uk_log_count("FERREL KOVA: RX hash mismatch with old key.", 4), 1u);
    uk_advance_jiffies(ms(role.period) - 1);
    EXPECT_EQ(code(a), 0);
    uk_advance_jiffies(1);
    EXPECT_EQ(code(a), 5);
    EXPECT_EQ(code(b), 0);
  }
}

TEST_F(FerrelKova, ActiveRouteProcessorSealsWithThePreviousKeysForOneSecond) {
  const Keys a = keys_of(1), b = keys_of(2);
  ASSERT_EQ(set_chassis(1, 1), 0);
  ASSERT_EQ(set_mode(2), 0);
  ASSERT_EQ(install(a), 0);
  EXPECT_EQ(sealed_with(a, b), 'A');
  ASSERT_EQ(install(b), 0);
  EXPECT_EQ(sealed_with(a, b), 'A');
  uk_advance_jiffies(ms(1000) - 1);
  EXPECT_EQ(sealed_with(a, b), 'A');
  uk_advance_jiffies(1);
  EXPECT_EQ(sealed_with(a, b), 'B');
  EXPECT_EQ(uk_log_count("slow start timer is expired", -1), 0u) << "a debug line";
}

TEST_F(FerrelKova, OtherRouteProcessorSealsWithTheNewKeysAtOnce) {
  const Keys a = keys_of(1), b = keys_of(2), c = keys_of(3);
  const Bytes inner = pattern(60);
  uint32_t seq = 1;
  auto code = [&](const Keys& k) { return open_code(peer_sealed(k, seq++, inner), inner); };
  ASSERT_EQ(set_chassis(2, 1), 0);
  ASSERT_EQ(set_mode(2), 0);
  ASSERT_EQ(install(a), 0);
  ASSERT_EQ(install(b), 0);
  EXPECT_EQ(sealed_with(a, b), 'B');
  uk_advance_jiffies(ms(10000));
  EXPECT_EQ(uk_log_count("New key coming while old key in grace period", 4), 0u);
  ASSERT_EQ(install(c), 0);
  EXPECT_EQ(uk_log_count("FERREL KOVA: New key coming while old key in grace period", 4), 1u);
  // The grace period starts again: B, now previous, opens for 14 s more.
  EXPECT_EQ(code(a), 6);
  uk_advance_jiffies(ms(14000) - 1);
  EXPECT_EQ(code(b), 0);
  uk_advance_jiffies(1);
  EXPECT_EQ(code(b), 5);
  EXPECT_EQ(code(c), 0);
}

TEST_F(FerrelKova, DebugLinesNeedTheDebugFlag) {
  hook<void (*)(int)>("ferrel_test_set_debug")(1);
  ASSERT_EQ(set_chassis(1, 1), 0);
  ASSERT_EQ(install(keys_of(1)), 0);
  ASSERT_EQ(install(keys_of(2)), 0);
  uk_advance_jiffies(15000);
  EXPECT_EQ(uk_log_count("FERREL: slow start timer is expired", 7), 1u);
  EXPECT_EQ(uk_log_count("FERREL: FERREL KOVA: graceful timer is expired", 7), 1u);
}

TEST_F(FerrelKova, WindowRefusesOldAndRepeatedSequenceNumbers) {
  sealing_on(keys_of(1), 1, 1);
  const auto set_window = hook<int (*)(unsigned, uint32_t)>("ferrel_test_set_window");
  const Bytes inner = pattern(20);
  struct Row {
    uint8_t chassis;
    uint32_t seq;
    int code;
    uint32_t last_after;
    const char* log;
  } rows[] = {
      // l = 5000, nothing recorded
      {3, 5000, 0, 5000, ""},
      {3, 3975, 9, 5000, "FERREL KOVA: RX sequence error detected.(3975/5000)"},
      {3, 3976, 0, 5000, ""},
      {3, 3976, 9, 5000, "FERREL KOVA: RX sequence error detected.(3976/5000)"},
      {3, 5000, 9, 5000, ""},
      {3, 1, 0, 1, "FERREL KOVA: RX packet from new window, accept"},
      {3, 1, 0, 1, ""},
      {3, 2, 0, 2, ""},
      {3, 2, 9, 2, ""},
      // l = 0
      {4, 1024, 0, 1024, ""},
      {4, 0, 0, 1024, ""},
      {4, 0, 9, 1024, ""},
      // more than 1024 ahead once a frame was accepted: accepted, l stays
      {4, 2049, 0, 1024, "FERREL KOVA: RX packet is out of new window size,Hence not updating(2049/1024)"},
      {4, 2049, 0, 1024, ""},
      {4, 1024, 9, 1024, ""},
      {4, 1025, 0, 1025, ""},
      // the first frame since load, far ahead, moves the window there (the
      // line is kept); later ones far ahead do not
      {7, 1025, 0, 1025, "FERREL KOVA: RX packet is out of new window size,Hence not updating(1025/0)"},
      {7, 1025, 9, 1025, ""},
      {7, 3000, 0, 1025, "FERREL KOVA: RX packet is out of new window size,Hence not updating(3000/1025)"},
      {7, 1, 0, 1, ""},
      {7, 3000, 0, 1, ""},
      {7, 2, 0, 2, ""},
      // l = 2000: the record moves with l, so 1500, accepted long before,
      // does not refuse 3548 (1500 + 2048) once l has passed it
      {5, 1500, 0, 2000, ""},
      {5, 3000, 0, 3000, ""},
      {5, 3700, 0, 3700, ""},
      {5, 3548, 0, 3700, ""},
      {5, 3548, 9, 3700, ""},
  };
  ASSERT_EQ(set_window(3, 5000), 0);
  ASSERT_EQ(set_window(5, 2000), 0);
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.chassis) + ":" + std::to_string(r.seq));
    EXPECT_EQ(open_code(peer_sealed(keys_of(1), r.seq, inner, r.chassis), inner), r.code);
    EXPECT_EQ(window(r.chassis, r.seq).first, r.last_after);
    if (*r.log) {
      EXPECT_EQ(uk_log_count(r.log, -1), 1u) << uk_test::log_text();
    }
  }
  EXPECT_FALSE(window(3, 3976).second) << "a restart clears the record";
  // Near the 32-bit end: from a given l, one number each.
  struct Edge {
    uint32_t last, seq;
    int code;
    uint32_t last_after;
  } edges[] = {
      {0xFFFFFFF0u, 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
      {0xFFFFFC00u, 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
      {0xFFFFFBFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
      {0xFFFFFBFEu, 0xFFFFFFFFu, 0, 0xFFFFFBFEu},
      {0xFFFFFFFFu, 0xFFFFFBFFu, 0, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 0xFFFFFBFEu, 9, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 5, 9, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 1, 0, 1},
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(std::to_string(e.last) + " then " + std::to_string(e.seq));
    ASSERT_EQ(set_window(6, e.last), 0);
    EXPECT_EQ(open_code(peer_sealed(keys_of(1), e.seq, inner, 6), inner), e.code);
    EXPECT_EQ(window(6, e.seq).first, e.last_after);
  }
}

// After a reload every window starts at 0 while the peer's numbers run on
// far above it: its next frame moves the window there, so frames recorded
// before the reload, sealed with the same keys, are refused.
TEST_F(FerrelKova, AReloadDoesNotOpenTheWindowToEarlierFrames) {
  const Keys k = keys_of(1);
  const Bytes inner = pattern(40);
  const Bytes early = peer_sealed(k, 10, inner), late = peer_sealed(k, 3000, inner);
  sealing_on(k, 1, 1);
  ASSERT_EQ(open_code(early, inner), 0);
  ASSERT_EQ(open_code(late, inner), 0);
  unload();
  load("ferrel_hooked");
  configure();
  sealing_on(k, 1, 1);
  struct Row {
    const char* what;
    Bytes sealed;
    int code;
  } rows[] = {
      {"the peer's next frame", peer_sealed(k, 3001, inner), 0},
      {"a replay of a frame from before the reload", early, 9},
      {"a replay of that next frame", peer_sealed(k, 3001, inner), 9},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(open_code(r.sealed, inner), r.code);
    EXPECT_EQ(window(kPeerChassis, 3001).first, 3001u);
  }
}

// A peer that restarts with the same keys starts again at 1.  One frame
// recorded from its earlier life, numbered 5000, is accepted as any frame
// far ahead is, but leaves the window where the live peer's numbers run.
TEST_F(FerrelKova, ARecordedFrameFarAheadDoesNotBlockARestartedPeer) {
  const Keys k = keys_of(1);
  const Bytes inner = pattern(40);
  sealing_on(k, 1, 1);
  for (uint32_t seq : {1u, 1000u, 2000u, 3000u, 4000u, 5000u, 6000u})
    ASSERT_EQ(open_code(peer_sealed(k, seq, inner), inner), 0) << seq;
  const Bytes recorded = peer_sealed(k, 5000, inner);
  struct Row {
    const char* what;
    uint32_t first, count;
    const Bytes* replay;
    int code;
    uint32_t last_after;
  } rows[] = {
      {"the restarted peer's first frame", 1, 1, nullptr, 0, 1},
      {"the recorded frame 5000", 0, 1, &recorded, 0, 1},
      {"the live peer's next 100 frames", 2, 100, nullptr, 0, 101},
      {"the recorded frame 5000 again", 0, 1, &recorded, 0, 101},
      {"a replay of the live peer's frame 50", 50, 1, nullptr, 9, 101},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    uint32_t accepted = 0;
    for (uint32_t i = 0; i < r.count; ++i) {
      const int code = open_code(r.replay ? *r.replay : peer_sealed(k, r.first + i, inner), inner);
      EXPECT_EQ(code, r.code) << "frame " << r.first + i;
      accepted += code == 0;
    }
    EXPECT_EQ(accepted, r.code == 0 ? r.count : 0u);
    EXPECT_EQ(window(kPeerChassis, 1).first, r.last_after);
  }
}

TEST_F(FerrelKova, KeyInstallationRefusesAndChangesNothing) {
  const Keys a = keys_of(1), b = keys_of(2);
  ASSERT_EQ(set_chassis(1, 1), 0);
  ASSERT_EQ(set_mode(2), 0);
  ASSERT_EQ(install(a), 0);
  const Bytes inner = pattern(30);
  uint32_t seq = 1;
  auto still_a = [&] {
    EXPECT_EQ(sealed_with(a, b), 'A');
    EXPECT_EQ(open_code(peer_sealed(a, seq++, inner), inner), 0);
  };
  // A K1 of 32 bytes.
  ferrel_kova_keys rec{reinterpret_cast<uintptr_t>(b.k1.data()), 32, 0,
                       reinterpret_cast<uintptr_t>(b.k2.data()), 16, 0};
  EXPECT_EQ(ioctl(FERREL_IOCTL_KOVA_KEYS, &rec), -EFAULT);
  EXPECT_EQ(uk_log_count("FERREL KOVA: RX mismatched (32 vs 16) AES key", 4), 1u);
  still_a();
  // K1 unreadable: K2 is not installed either.
  Keys unreadable = b;
  uk_user_poison(unreadable.k1.data(), unreadable.k1.size());
  EXPECT_EQ(install(unreadable), -EFAULT);
  uk_user_unpoison_all();
  EXPECT_EQ(uk_log_count("FERREL KOVA: copy from user failed. Expected 16 only 16", 4), 1u);
  still_a();
  // The transforms of the new set cannot be made or keyed.
  struct Row {
    const char* what;
    std::function<void()> inject;
    long result;
    const char* log;
  } rows[] = {
      {"HMAC transform", [] { uk_crypto_fail_next(UK_CRYPTO_FAIL_ALLOC, -ENOMEM); }, -ENOMEM,
       "FERREL: crypto alloc ahash failed: err -12"},
      {"HMAC key", [] { uk_crypto_fail_next(UK_CRYPTO_FAIL_SETKEY, -EINVAL); }, -EINVAL,
       "FERREL: crypto hash set key failed: err -22"},
      {"AES transform", [] { uk_fail_alloc_nth(2); }, -ENOMEM,
       "could not allocate skcipher handle -12"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    r.inject();
    EXPECT_EQ(install(b), r.result);
    uk_fail_alloc_nth(0);
    EXPECT_EQ(uk_log_count(r.log, -1), 1u) << uk_test::log_text();
    still_a();
  }
  EXPECT_EQ(stats().rx_dropped, 0u);
}

TEST_F(FerrelKova, ReplacedKeysAndEntropyAreWiped) {
  const Keys keys[] = {keys_of(1), keys_of(2), keys_of(3)};
  for (const auto& k : keys) {
    uk_watch_pattern(k.k1.data(), k.k1.size());
    uk_watch_pattern(k.k2.data(), k.k2.size());
  }
  const Bytes entropy = pattern(64, 77);
  uk_watch_pattern(entropy.data(), entropy.size());
  const ferrel_kova_entropy rec{reinterpret_cast<uintptr_t>(entropy.data()), 64, 0};
  ASSERT_EQ(ioctl(FERREL_IOCTL_KOVA_ENTROPY, &rec), 0);
  ASSERT_EQ(set_mode(2), 0);
  for (const auto& k : keys) {
    ASSERT_EQ(install(k), 0);
    send(ether(0x0800, pattern(20)));
  }
  unload();
  // A key left in a freed block or in the module's data is reported.
  uk_test::fail_on_reports();
  uk_watch_clear();
}

TEST_F(FerrelKova, FramesOpenIntactWhileKeysChange) {
  const Keys a = keys_of(1), b = keys_of(2);
  ASSERT_EQ(set_chassis(2, 1), 0);  // the other route processor: grace after each change
  ASSERT_EQ(set_mode(2), 0);
  ASSERT_EQ(install(a), 0);
  ASSERT_EQ(install(b), 0);
  std::atomic<bool> done{false};
  std::thread installer([&] {
    const int fd = uk_open("/dev/ferrel", UK_O_RDWR);
    for (int i = 0; i < 1000; ++i) {
      const Keys& k = i % 2 ? b : a;
      ferrel_kova_keys rec{reinterpret_cast<uintptr_t>(k.k1.data()), 16, 0,
                           reinterpret_cast<uintptr_t>(k.k2.data()), 16, 0};
      EXPECT_EQ(uk_ioctl(fd, FERREL_IOCTL_KOVA_KEYS, reinterpret_cast<unsigned long>(&rec)), 0);
    }
    uk_close(fd);
    done = true;
  });
  unsigned delivered = 0, garbage = 0, frames = 0;
  for (uint32_t seq = 1; !done || frames < 200; ++seq, ++frames) {
    const Bytes inner = pattern(100, seq);
    uk_net_capture_clear();
    deliver(peer_sealed(seq % 2 ? a : b, seq, inner));
    const auto in = received();
    if (in.empty()) continue;
    ++delivered;
    garbage += in[0].bytes != inner;
  }
  installer.join();
  EXPECT_EQ(garbage, 0u) << "a frame checked with one key set and decrypted with another";
  EXPECT_EQ(delivered, frames) << "A and B are always current or previous";
}

TEST_F(FerrelKova, AModeChangeMidFrameNeverWritesPastTheBuffer) {
  const Keys k = keys_of(1);
  ASSERT_EQ(install(k), 0);
  // Mode 2 seals without changing the MTU, so toggling leaves it alone.
  std::atomic<bool> done{false};
  std::thread toggler([&] {
    const int fd = uk_open("/dev/ferrel", UK_O_RDWR);
    for (int i = 0; i < 40000; ++i) {
      const ferrel_kova_mode rec{static_cast<uint8_t>(i % 2 ? 0 : 2), 0};
      uk_ioctl(fd, FERREL_IOCTL_KOVA_MODE, reinterpret_cast<unsigned long>(&rec));
    }
    uk_close(fd);
    done = true;
  });
  unsigned plain = 0, sealed = 0, bad = 0;
  const uk_frame_opts no_tailroom{.headroom = 2, .tailroom = 0, .paged = 0, .keep_original = 0,
                                  .with_owner = 0};
  for (int i = 0; !done || i < 2000; ++i) {
    const Bytes payload = pattern(64 + i % 64, static_cast<unsigned>(i));
    uk_net_capture_clear();
    send(ether(0x0800, payload), &no_tailroom);
    const auto out = sent();
    if (out.size() != 1) {
      ++bad;
      continue;
    }
    const Bytes got(out[0].bytes.begin() + 24, out[0].bytes.end());
    if (got == payload) {
      ++plain;
      continue;
    }
    const auto o = ferrel_ref::open(got, k);
    if (o && o->hmac_ok && o->plain == payload)
      ++sealed;
    else
      ++bad;
  }
  toggler.join();
  EXPECT_EQ(bad, 0u);
  EXPECT_GT(plain, 0u);
  EXPECT_GT(sealed, 0u);
  // The buffer tracker reports any byte written past a buffer's end.
}

TEST_F(FerrelKova, ACloneIsOpenedWithoutTouchingTheSharedBytes) {
  const Keys k = keys_of(1);
  sealing_on(k, 1, 1);
  const Bytes inner = pattern(200);
  const Bytes sealed = peer_sealed(k, 1, inner);
  EXPECT_EQ(deliver(sealed, 0x0800, kRemote, UK_NET_INIT, 1), 0);
  const auto in = received();
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].bytes, inner);
  Bytes kept(4 + sealed.size() + 16);
  ASSERT_EQ(uk_net_kept_original(kept.data(), kept.size()), 4 + sealed.size());
  kept.resize(4 + sealed.size());
  EXPECT_EQ(Bytes(kept.begin() + 4, kept.end()), sealed) << "the original still holds the sealed bytes";
  // The tracker reports a write into data shared with a clone.
}

// The debug dump lines logged since the last clear, and those expected for
// the first n bytes of b.
std::string dump_lines() {
  std::string dump;
  std::istringstream log(uk_test::log_text());
  for (std::string line; std::getline(log, line);)
    if (line.rfind("<7>FERREL: ", 0) == 0) dump += line + "\n";
  return dump;
}

std::string dump_of(const Bytes& b, size_t n) {
  std::string want;
  for (size_t i = 0; i < n; i += 16) {
    want += "<7>FERREL: ";
    for (size_t j = i; j < n && j < i + 16; ++j) {
      char h[4];
      std::snprintf(h, sizeof h, "%02x ", b[j]);
      want += h;
    }
    want += "\n";
  }
  return want;
}

TEST_F(FerrelKova, DumpsShowOnlyThePacketsOwnBytes) {
  hook<void (*)(int)>("ferrel_test_set_debug")(1);
  ASSERT_EQ(set_mode(2), 0);   // no keys: sealing fails and the payload is dumped
  // Transmit seals a linear copy of the frame, paged or not: at most 256
  // bytes of it.
  struct Row {
    const char* what;
    size_t n, paged;
    size_t dumped;
  } rows[] = {{"short", 20, 0, 20}, {"paged", 300, 250, 256}, {"long", 1000, 0, 256}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    uk_log_clear();
    const Bytes payload = pattern(r.n, 5);
    const uk_frame_opts opts{.headroom = 2, .tailroom = 0, .paged = r.paged, .keep_original = 0,
                             .with_owner = 0};
    send(ether(0x0800, payload), &opts);
    EXPECT_EQ(dump_lines(), dump_of(payload, r.dumped));
  }
  // An ICMP error's packet may hold most of the quoted bytes in page
  // fragments: only its 50 linear bytes are dumped, not 256 read past them.
  uk_log_clear();
  const Bytes quoted = outer_packet(kLocal, kRemote, 0x0800, pattern(280, 3));
  ASSERT_EQ(uk_net_deliver_icmp_error_paged(UK_NET_INIT, quoted.data(), quoted.size(), 0,
                                            quoted.size() - 50), 0);
  EXPECT_EQ(dump_lines(), dump_of(quoted, 50));
}

TEST_F(FerrelKova, SealingAddsNoAllocationToAFrame) {
  ASSERT_EQ(install(keys_of(1)), 0);
  auto allocations = [&] {
    const unsigned long before = uk_alloc_calls();
    for (int i = 0; i < 10; ++i) send(ether(0x0800, pattern(300)));
    return uk_alloc_calls() - before;
  };
  const unsigned long plain = allocations();
  ASSERT_EQ(set_mode(2), 0);
  const unsigned long sealed = allocations();
  EXPECT_EQ(sealed, plain);
  EXPECT_EQ(stats().tx_packets, 20u);
  // Sleeping calls, and crypto allocation (which may sleep), in the packet
  // paths are reported by the stand-in in every test here.
}

}  // namespace
}  // namespace ferrel_test

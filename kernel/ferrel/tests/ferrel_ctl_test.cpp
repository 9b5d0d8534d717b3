// ferrel's control side in the kernel stand-in: the commands of
// /dev/ferrel, the sealing mode and its MTU reduction, fips_kova, the
// entropy command, and load and unload (each load step failing in turn, an
// allocation-failure sweep, an unload racing the slow-start timer).
#include <atomic>
#include <functional>
#include <thread>

#include "ferrel_fixture.h"

namespace ferrel_test {
namespace {

// The copy stops at 16 entries, so a larger count from the harness can't read past the array.
std::vector<unsigned> mtu_changes() {
  unsigned m[16];
  const size_t n = uk_netdev_mtu_changes(kDev, UK_NET_INIT, m, 16);
  return std::vector<unsigned>(m, m + std::min<size_t>(n, 16));
}

TEST_F(Ferrel, ModeChangesReduceTheMtuOnlyFromZeroToOne) {
  EXPECT_EQ(mtu(), 1476);
  EXPECT_EQ(read_proc("fips_kova"), "fips_mode: FALSE ready: FALSE\n");
  // The rows run in order on one loaded module, so each starts from the state the previous one
  // left. From 1476, the step 0 to 1 gives 1396, going back to 0 restores nothing, and the second
  // step 0 to 1 gives 1316. Repeating mode 1, or going from 0 to 2, leaves the MTU alone.
  struct Row {
    uint8_t mode, ready;
    long mtu;
    const char* shows;
  } rows[] = {
      {1, 0, 1396, "fips_mode: TRUE ready: FALSE\n"},
      {0, 1, 1396, "fips_mode: FALSE ready: TRUE\n"},
      {1, 1, 1316, "fips_mode: TRUE ready: TRUE\n"},
      {1, 1, 1316, "fips_mode: TRUE ready: TRUE\n"},
      {0, 0, 1316, "fips_mode: FALSE ready: FALSE\n"},
      {2, 0, 1316, "fips_mode: TRUE ready: FALSE\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + "/" + std::to_string(r.ready));
    EXPECT_EQ(set_mode(r.mode, r.ready), 0);
    EXPECT_EQ(mtu(), r.mtu);
    EXPECT_EQ(read_proc("fips_kova"), r.shows);
  }
  // Each change went through dev_set_mtu under rtnl, so the stack heard it.
  EXPECT_EQ(mtu_changes(), (std::vector<unsigned>{1396, 1316}));
  // Six commands give two reductions, from the first and third rows.
  EXPECT_EQ(uk_log_count("FERREL: MTU reduced for 80 bytes", 6), 2u);
}

TEST_F(Ferrel, ModeTwoSealsWithoutChangingTheMtu) {
  // Keys go in before the mode changes, so the frame sent below can be sealed and then opened with
  // the same pair.
  const auto k = keys_of(1);
  ASSERT_EQ(install(k), 0);
  EXPECT_EQ(set_mode(2), 0);
  EXPECT_EQ(mtu(), 1476);
  EXPECT_TRUE(mtu_changes().empty());
  const Bytes payload = pattern(100);
  send(ether(0x0800, payload));
  const auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  // The sealed part starts after 24 outer bytes, 20 of IPv4 header and 4 of GRE.
  const auto o = ferrel_ref::open(Bytes(out[0].bytes.begin() + 24, out[0].bytes.end()), k);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->hmac_ok);
  EXPECT_EQ(o->plain, payload);
}

TEST_F(Ferrel, AReductionBelowTheFloorIsRefusedAndSealingStillTurnsOn) {
  // Each reduction takes 80 bytes. 100 would become 20 and 70 would become negative, which must
  // not wrap into a huge MTU. 140 would land on exactly 60 and is refused as well, while 148
  // becomes 68 and is accepted.
  struct Row {
    unsigned before;
    unsigned after;
    bool refused;
  } rows[] = {{100, 100, true}, {70, 70, true}, {140, 140, true}, {148, 68, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.before);
    // The reduction happens on the step from 0 to 1, so mode must return to 0 first. Without this
    // the second row would go from 1 to 1 and prove nothing.
    ASSERT_EQ(set_mode(0), 0);
    ASSERT_EQ(uk_netdev_set_mtu(kDev, UK_NET_INIT, r.before), 0);
    // Cleared after the set-up calls, so the count below belongs to the mode command alone.
    uk_log_clear();
    // The command reports success even when the MTU stays as it was; the refusal shows in the log,
    // and the mode still changes.
    EXPECT_EQ(set_mode(1), 0);
    EXPECT_EQ(mtu(), r.after);
    EXPECT_EQ(uk_log_count("FERREL: MTU reduction failed, new size below 60", 4),
              r.refused ? 1u : 0u);
    EXPECT_EQ(read_proc("fips_kova"), "fips_mode: TRUE ready: FALSE\n");
  }
}

TEST_F(Ferrel, CommandsOutsideTheTable) {
  // 0x4870 carries ferrel's own type byte, 0x48, with a number past the last command, 0x69. It
  // returns 0 and logs nothing.
  EXPECT_EQ(ioctl(0x4870, nullptr), 0);
  EXPECT_EQ(uk_log_count("FERREL", -1), 0u);
  // Here the type byte is foreign: 0x5A is the 90 in the logged line, and the low byte is number
  // 1.
  EXPECT_EQ(ioctl(0x5A01, nullptr), -ENOTTY);
  EXPECT_EQ(uk_log_count("FERREL: Error: Invalid IOCTL MAGIC, type: type=90 number=1", 1), 1u);
  // The MTU comes back as the ioctl's return value, so this command needs no record.
  EXPECT_EQ(ioctl(FERREL_IOCTL_MTU_INFO, nullptr), 1476);
  // The numbers are fixed at build time because the record size is part of them. 0x40204866 reads
  // as a write of 0x20 = 32 bytes, type 0x48, number 0x66, so a field added to a record would
  // change its command and stop the build here.
  static_assert(FERREL_IOCTL_KOVA_MODE == 0x40024865 && FERREL_IOCTL_KOVA_KEYS == 0x40204866 &&
                FERREL_IOCTL_SYSTEM_INFO == 0x40024867 &&
                FERREL_IOCTL_KOVA_ENTROPY == 0x40104868 && FERREL_IOCTL_MTU_INFO == 0x4869);
}

TEST_F(Ferrel, AnUnreadableRecordIsRefusedBeforeItsHandler) {
  ferrel_kova_keys rec{};
  // Poisoned memory makes the copy from user space fail, although the pointer itself is valid.
  uk_user_poison(&rec, sizeof(rec));
  EXPECT_EQ(ioctl(FERREL_IOCTL_KOVA_KEYS, &rec), -EFAULT);
  // The poison comes off before rec goes out of scope, since later code reuses that stack memory.
  uk_user_unpoison_all();
  EXPECT_EQ(uk_log_count("FERREL KOVA IOCTL MODE: copy from user failed", 1), 1u);
  EXPECT_EQ(uk_log_count("K1 len", -1), 0u) << "the key handler did not run";
}

TEST_F(Ferrel, WriteCommandsNeedNetAdmin) {
  const auto k = keys_of(1);
  // The record carries the buffers' addresses as integers, so k and entropy have to outlive the
  // ioctl calls below.
  const ferrel_kova_keys keys{reinterpret_cast<uintptr_t>(k.k1.data()), 16, 0,
                              reinterpret_cast<uintptr_t>(k.k2.data()), 16, 0};
  const ferrel_kova_mode mode{1, 1};
  const ferrel_system_info_rec chassis{1, 1};
  const Bytes entropy(16, 1);
  const ferrel_kova_entropy ent{reinterpret_cast<uintptr_t>(entropy.data()), 16, 0};
  const std::pair<unsigned, const void*> writes[] = {{FERREL_IOCTL_KOVA_MODE, &mode},
                                                     {FERREL_IOCTL_KOVA_KEYS, &keys},
                                                     {FERREL_IOCTL_SYSTEM_INFO, &chassis},
                                                     {FERREL_IOCTL_KOVA_ENTROPY, &ent}};
  // Every capability but one is granted, so a refusal can come only from a check of CAP_NET_ADMIN
  // itself.
  uk_set_capabilities(UK_ALL_CAPABILITIES & ~(uint64_t{1} << UK_CAP_NET_ADMIN));
  for (const auto& [cmd, rec] : writes) {
    SCOPED_TRACE(cmd);
    uk_log_clear();
    EXPECT_EQ(ioctl(cmd, rec), -EPERM);
    EXPECT_EQ(uk_log_count("FERREL: ioctl invalid permission", 6), 1u);
    // Counted at all levels, the refusal is the single line logged, which leaves no room for
    // output from a handler.
    EXPECT_EQ(uk_log_count("FERREL", -1), 1u) << "no handler ran";
  }
  // Reading the MTU still works without the capability, and the unchanged value shows that the
  // refused mode command had no effect.
  EXPECT_EQ(mtu(), 1476);
  EXPECT_EQ(ioctl(0x4870, nullptr), 0);
  EXPECT_EQ(read_proc("fips_kova"), "fips_mode: FALSE ready: FALSE\n");
  // This is the opposite case: CAP_NET_ADMIN alone is enough for all four writes.
  uk_set_capabilities(uint64_t{1} << UK_CAP_NET_ADMIN);
  for (const auto& [cmd, rec] : writes) EXPECT_EQ(ioctl(cmd, rec), 0) << cmd;
  // The accepted mode record asks for mode 1, which takes 80 from 1476.
  EXPECT_EQ(mtu(), 1396);
}

TEST_F(Ferrel, FipsKovaIsReadOnlyAndTheNodeTransfersNothing) {
  EXPECT_EQ(write_proc("fips_kova", "1"), -EROFS);
  EXPECT_EQ(uk_log_count("FERREL KOVA fips_kova: Read Only", 6), 1u);
  // The known text would show if the read had copied anything into the buffer.
  char buf[16] = "unchanged";
  EXPECT_EQ(uk_read(node(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "unchanged");
  EXPECT_EQ(uk_write(node(), buf, sizeof buf), 0);
  EXPECT_EQ(uk_log_count("FERREL: ferrel READ not Supported - USE IOCTL", 6), 1u);
  EXPECT_EQ(uk_log_count("FERREL: ferrel Write not Supported - USE IOCTL", 6), 1u);
  // The descriptor opened by node() is still open here. TearDown closes it before its own unload,
  // which is why that one succeeds.
  EXPECT_EQ(uk_rmmod("ferrel"), -EAGAIN) << "an open node keeps the module";
}

TEST_F(Ferrel, EntropyIsBoundedAndNegativeLengthsAreNoCopySize) {
  // The buffer is longer than the largest length below, so no unpoisoned row can fail for want of
  // readable bytes.
  Bytes bytes(1100, 0x42);
  // 1024 is the largest accepted length and 1025 the first refused as oversize. Negative lengths
  // are not caught as oversize and fail at the copy step with their own message, while 0 is
  // accepted as an empty contribution.
  struct Row {
    int len;
    bool poisoned;
    long result;
    const char* log;
  } rows[] = {
      {1025, false, -EFAULT, "FERREL KOVA: oversize (1025 vs 1024) entropy received"},
      {-1, false, -EFAULT, "FERREL KOVA: copy from user failed. Expected -1 only 0"},
      {INT32_MIN, false, -EFAULT, "FERREL KOVA: copy from user failed. Expected -2147483648 only 0"},
      {1024, false, 0, "FERREL KOVA: entropy len = 1024"},
      {16, true, -EFAULT, "FERREL KOVA: copy from user failed. Expected 16 only 16"},
      {0, false, 0, "FERREL KOVA: entropy len = 0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.len);
    uk_log_clear();
    if (r.poisoned) uk_user_poison(bytes.data(), bytes.size());
    const ferrel_kova_entropy rec{reinterpret_cast<uintptr_t>(bytes.data()), r.len, 0};
    EXPECT_EQ(ioctl(FERREL_IOCTL_KOVA_ENTROPY, &rec), r.result);
    // Lifted in each round, or the poisoned row would make the zero-length row after it run on
    // unreadable memory.
    uk_user_unpoison_all();
    EXPECT_EQ(uk_log_count(r.log, -1), 1u) << uk_test::log_text();
  }
  // A copy of a negative size would have warned (a report fails the test).
}

// Load with one kernel call failing (the hooked build's fail_call).
struct LoadRow {
  const char* call;
  // Counts from 1 among the calls of that name: the second proc_create_data is the one for
  // tun_local_ip, the fourth the one for tun_next_dev.
  int nth;
  int result;                       // of the load
  const char* log;
  bool node, proc, device, gre;     // what exists afterwards
};

TEST(FerrelLoad, EachStepFailsAsDescribed) {
  const std::string path = kDir + "/ferrel_hooked.so";
  // The first three steps are fatal: the load returns an error and nothing remains. From
  // proc_mkdir on, a failure costs one part and the load still returns 0. A failure in any of the
  // /proc files or in crypto removes the whole /proc directory, yet the device and the GRE handler
  // stay.
  const LoadRow rows[] = {
      {"register_chrdev", 1, -EBUSY, "FERREL ferrel: failed to register a device major", false,
       false, false, false},
      {"class_create", 1, -ENOMEM, "FERREL: Failed to register device class", false, false, false,
       false},
      {"device_create", 1, -ENOMEM, "FERREL: Failed to create device: ferrel", false, false, false,
       false},
      {"proc_mkdir", 1, 0, "FERREL PROC FS Creation Failed", true, false, true, true},
      {"proc_create_data", 1, 0, "FERREL KOVA: Error: Could not initialize /proc/ferrel/fips_kova",
       true, false, true, true},
      {"crypto", 1, 0, "FERREL: crypto alloc ahash failed: err -2", true, false, true, true},
      {"proc_create_data", 2, 0, "FERREL: Error: Could not initialize /proc/ferrel/tun_local_ip",
       true, false, true, true},
      {"proc_create_data", 4, 0, "FERREL: Error: Could not initialize /proc/ferrel/tun_next_dev",
       true, false, true, true},
      {"alloc_netdev_mqs", 1, 0, "FERREL - Module Init", true, true, false, true},
      {"register_netdev", 1, 0, "FERREL: Error registering Net Device ha_net0", true, true, false,
       true},
      {"inet_add_protocol", 1, 0, "FERREL: can't add protocol", true, true, true, false},
  };
  const Bytes gre = gre_packet(kRemote, kLocal, 0x0800, pattern(30));
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.call) + " #" + std::to_string(r.nth));
    uk_log_clear();
    std::string params = "fail_call=" + std::string(r.call) + " fail_nth=" + std::to_string(r.nth);
    // Armed right before the load, so that the module's own hash allocation is the one to fail.
    if (std::string(r.call) == "crypto") uk_crypto_fail_next(UK_CRYPTO_FAIL_ALLOC, -ENOENT);
    EXPECT_EQ(uk_insmod(path.c_str(), params.c_str()), r.result);
    EXPECT_EQ(uk_log_count(r.log, -1), 1u) << uk_test::log_text();
    EXPECT_EQ(uk_path_exists("/dev/ferrel") == 1, r.node);
    EXPECT_EQ(uk_path_exists("/proc/ferrel") == 1, r.proc);
    uk_netdev_info d{};
    EXPECT_EQ(uk_netdev_get(kDev, UK_NET_INIT, &d) == 0, r.device);
    if (r.result == 0) {
      // -EPROTONOSUPPORT is the stack's answer when no handler is registered for GRE, so any other
      // result means the handler is in place.
      EXPECT_EQ(uk_net_deliver_ip(UK_NET_INIT, gre.data(), gre.size(), 0) != -EPROTONOSUPPORT,
                r.gre);
      const int fd = uk_open("/dev/ferrel", UK_O_RDWR);
      EXPECT_EQ(uk_ioctl(fd, FERREL_IOCTL_MTU_INFO, 0), r.device ? 1476 : -EFAULT);
      // The mode command follows the /proc column: where that part is gone it returns -EFAULT. It
      // does work without a device, as the alloc_netdev_mqs and register_netdev rows show.
      const ferrel_kova_mode mode{1, 0};
      EXPECT_EQ(uk_ioctl(fd, FERREL_IOCTL_KOVA_MODE, reinterpret_cast<unsigned long>(&mode)),
                r.proc ? 0 : -EFAULT);
      // An open node would make the unload return -EAGAIN.
      uk_close(fd);
      EXPECT_EQ(uk_rmmod("ferrel_hooked"), 0);
    }
    // From here on the checks cover refused loads and unloaded modules alike, since both must
    // leave the same empty state.
    EXPECT_FALSE(uk_module_loaded("ferrel_hooked"));
    EXPECT_FALSE(uk_path_exists("/dev/ferrel"));
    EXPECT_FALSE(uk_path_exists("/sys/class/ferrel_cl"));
    uk_test::fail_on_reports();   // leftovers of a failed load or an unload
  }
  EXPECT_EQ(uk_skb_live(), 0u);
}

TEST(FerrelLoad, EveryAllocationFailureEndsInACleanLoadOrRefusal) {
  const std::string path = kDir + "/ferrel.so";
  int refused = 0, loaded = 0;
  // Round k fails the k-th allocation of a load. If a load makes 12, rounds 1 to 12 each fail one
  // and round 13 fails none and ends the loop; 200 is just an upper limit.
  for (unsigned long k = 1; k < 200; ++k) {
    SCOPED_TRACE(k);
    const unsigned long before = uk_alloc_calls();
    uk_fail_alloc_nth(k);
    const int r = uk_insmod(path.c_str(), "");
    // Measured before the unload, whose allocations would otherwise count as part of the load.
    const bool hit = uk_alloc_calls() - before >= k;
    // Disarmed before the unload, so that a failure not yet used up can't strike there.
    uk_fail_alloc_nth(0);
    if (r == 0) {
      ++loaded;
      EXPECT_EQ(uk_rmmod("ferrel"), 0);
    } else {
      ++refused;
      EXPECT_FALSE(uk_path_exists("/dev/ferrel"));
    }
    uk_test::fail_on_reports();
    if (!hit) break;
  }
  EXPECT_GT(refused, 0);
  // The final round fails nothing and accounts for one load, so more than one means that some load
  // also survived a failed allocation.
  EXPECT_GT(loaded, 1);
  uk_log_clear();
}

TEST(FerrelLoad, UnloadAsSlowStartExpiresLeavesNoTimer) {
  // The slow-start handler starts the grace timer: an unload that stops
  // grace first can leave it pending when slow start expires in between.
  // Each round races the expiry against the unload at another moment.
  const std::string path = kDir + "/ferrel.so";
  const auto a = keys_of(1), b = keys_of(2);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(uk_insmod(path.c_str(), ""), 0);
    const int fd = uk_open("/dev/ferrel", UK_O_RDWR);
    // The chassis is its own active one, as both fields are equal.
    const ferrel_system_info_rec active{1, 1};
    ASSERT_EQ(uk_ioctl(fd, FERREL_IOCTL_SYSTEM_INFO, reinterpret_cast<unsigned long>(&active)), 0);
    // The second pair replaces the first, so the module has a key change in progress when the race
    // begins.
    for (const auto* k : {&a, &b}) {
      const ferrel_kova_keys rec{reinterpret_cast<uintptr_t>(k->k1.data()), 16, 0,
                                 reinterpret_cast<uintptr_t>(k->k2.data()), 16, 0};
      ASSERT_EQ(uk_ioctl(fd, FERREL_IOCTL_KOVA_KEYS, reinterpret_cast<unsigned long>(&rec)), 0);
    }
    uk_close(fd);
    // Taking slow start as 1000 jiffies, this stops 1 to 8 short of its end: round 0 advances 999,
    // round 7 advances 992. The clock thread then supplies the rest while the unload runs.
    uk_advance_jiffies(1000 - 1 - round % 8);
    std::atomic<bool> unloaded{false};
    std::thread clock([&] {
      while (!unloaded) uk_advance_jiffies(1);
    });
    // An ASSERT here would return with the clock thread still joinable, and destroying such a
    // thread ends the whole program.
    EXPECT_EQ(uk_rmmod("ferrel"), 0);
    // Set after rmmod returns, so the clock ticks through the entire unload.
    unloaded = true;
    clock.join();
    uk_test::fail_on_reports();   // a timer still pending at unload is reported
  }
  uk_log_clear();
}

TEST(FerrelLoad, UnloadRemovesEverythingAndALoadFollows) {
  const std::string path = kDir + "/ferrel.so";
  // The second round shows that the first unload left no name or registration behind that would
  // block a new load.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(uk_insmod(path.c_str(), ""), 0);
    EXPECT_TRUE(uk_path_exists("/dev/ferrel"));
    EXPECT_TRUE(uk_path_exists("/sys/class/ferrel_cl/ferrel"));
    EXPECT_TRUE(uk_path_exists("/proc/ferrel/fips_kova"));
    ASSERT_EQ(uk_rmmod("ferrel"), 0);
    EXPECT_FALSE(uk_path_exists("/dev/ferrel"));
    EXPECT_FALSE(uk_path_exists("/proc/ferrel"));
    uk_netdev_info d{};
    EXPECT_EQ(uk_netdev_get(kDev, UK_NET_INIT, &d), -ENODEV);
  }
  // The log is not cleared between the rounds, so both exits are counted.
  EXPECT_EQ(uk_log_count("FERREL - Module Exit", 4), 2u);
  uk_test::fail_on_reports();
  uk_log_clear();
}

}  // namespace
}  // namespace ferrel_test

// boardctl's load and unload: every load step failing in turn leaves
// nothing behind and returns its real error, a failed probe fails the load,
// reloading, unloading with /dev/cpld open, the table's completion before
// /dev/cpld appears, and the redundancy stub's record.
#include "boardctl_fixture.h"

namespace {

using namespace boardctl_test;

class Lifecycle : public Board {
 protected:
  // Nothing of boardctl is left registered.
  void expect_nothing_registered() {
    EXPECT_FALSE(uk_module_loaded("boardctl"));
    EXPECT_FALSE(uk_path_exists("/dev/cpld"));
    EXPECT_FALSE(uk_path_exists("/sys/devices/platform/cpld"));
    EXPECT_FALSE(uk_path_exists("/sys/bus/platform/drivers/cpld"));
    EXPECT_FALSE(uk_path_exists("/proc/sys/cpld/debug"));
    EXPECT_EQ(uk_gsi_irq(11), -1);
    EXPECT_EQ(uk_gsi_irq(5), -1);
    EXPECT_EQ(uk_mmio_mappings(), 0u);
  }
  void expect_loaded_and_working() {
    EXPECT_TRUE(uk_path_exists("/dev/cpld"));
    const int fd = open_cpld();
    ASSERT_GE(fd, 0);
    int32_t code = -1;
    EXPECT_EQ(uk_ioctl(fd, 0x80047A82, reinterpret_cast<unsigned long>(&code)), 0);
    EXPECT_EQ(code, 10);  // the model's power-on reset
    close_fd(fd);
  }
};

TEST_F(Lifecycle, LoadUnloadAndLoadAgain) {
  board(kRpSubtype2);
  const size_t before = uk_alloc_outstanding();
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(insmod(), 0);
    expect_loaded_and_working();
    EXPECT_EQ(attr("board_subtype"), "RB2");
    EXPECT_GE(uk_gsi_irq(11), 0);
    EXPECT_GE(uk_gsi_irq(5), 0);
    EXPECT_EQ(uk_mmio_mappings(), 1u);
    ASSERT_EQ(uk_rmmod("boardctl"), 0);
    expect_nothing_registered();
  }
  ASSERT_EQ(uk_rmmod("redundancy_stub"), 0);
  EXPECT_EQ(uk_alloc_outstanding(), before);
}

TEST_F(Lifecycle, EveryFailedAllocationFailsCleanlyOrIsTolerated) {
  board(kRpSubtype2);
  ASSERT_EQ(insmod(), 0);  // the stub stays; count boardctl's own allocations
  ASSERT_EQ(uk_rmmod("boardctl"), 0);
  const size_t before = uk_alloc_outstanding();
  const unsigned long start = uk_alloc_calls();
  ASSERT_EQ(insmod(), 0);
  const unsigned long calls = uk_alloc_calls() - start;
  ASSERT_EQ(uk_rmmod("boardctl"), 0);
  ASSERT_GT(calls, 3u);

  int failures = 0;
  for (unsigned long k = 1; k <= calls; ++k) {
    SCOPED_TRACE(k);
    uk_fail_alloc_nth(k);
    const int err = insmod();
    uk_fail_alloc_nth(0);
    if (err == 0) {
      // Tolerated: probe goes on without interrupts or an attribute.
      expect_loaded_and_working();
      ASSERT_EQ(uk_rmmod("boardctl"), 0);
    } else {
      ++failures;
      EXPECT_EQ(err, -kENOMEM);  // the real error, never -ERESTARTSYS
    }
    expect_nothing_registered();
    EXPECT_EQ(uk_alloc_outstanding(), before);
    uk_log_clear();
  }
  EXPECT_GT(failures, 0);
}

TEST_F(Lifecycle, GsiFailuresReturnTheirError) {
  board(kRpSubtype2);
  uk_fail_gsi(11, -kEIO);
  EXPECT_EQ(insmod(), -kEIO);
  EXPECT_EQ(uk_log_count("Failed to register Card GSI", 3), 1u);
  expect_nothing_registered();

  uk_fail_gsi(5, -kENXIO);
  EXPECT_EQ(insmod(), -kENXIO);
  EXPECT_EQ(uk_log_count("Failed to register Local GSI", 3), 1u);
  expect_nothing_registered();

  ASSERT_EQ(insmod(), 0);
  expect_loaded_and_working();
}

// Without a CPLD the mapping fails; the driver core would still report the
// registration as a success, so the load checks probe itself.
TEST_F(Lifecycle, ProbeFailureFailsTheLoad) {
  EXPECT_EQ(insmod(), -kENOMEM);
  EXPECT_EQ(uk_log_count("cpld ioremap failed: addr=-19660800 size=3328", 3), 1u);
  expect_nothing_registered();
}

TEST_F(Lifecycle, UnloadWithAFileOpenIsRefused) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(uk_rmmod("boardctl"), -kEAGAIN);  // EWOULDBLOCK, as delete_module gives
  // No sysfs unbind can take the device from under the open file.
  EXPECT_TRUE(uk_path_exists("/sys/bus/platform/drivers/cpld"));
  EXPECT_FALSE(uk_path_exists("/sys/bus/platform/drivers/cpld/unbind"));
  uint8_t speed = 9;
  EXPECT_EQ(uk_ioctl(fd, 0x40017AFE, reinterpret_cast<unsigned long>(&speed)), 0);
  EXPECT_EQ(reg(0x110) & 0xFF, 9u);
  close_fd(fd);
  EXPECT_EQ(uk_rmmod("boardctl"), 0);
  expect_nothing_registered();
}

TEST_F(Lifecycle, TableIsCompleteBeforeTheDeviceNodeAppears) {
  load(kRpSubtype2, "pelvo_drv_log_level=2");
  const std::string log = uk_test::log_text();
  const auto table = log.find("ioctl table filled");
  const auto node = log.find("/dev/cpld registered");
  ASSERT_NE(table, std::string::npos);
  ASSERT_NE(node, std::string::npos);
  EXPECT_LT(table, node);
  // The load's traces at level 2.
  for (const char* line : {"cpld_init: module init", "cpld_init: Registering panic callback",
                           "cpld_init: Registering reboot callback",
                           "cpld_init: IRQ11 -> CPLD_GSI_MORLA_CARD",
                           "cpld_init: IRQ5 -> CPLD_GSI_MORLA_LOCAL"}) {
    EXPECT_EQ(uk_log_count(line, 6), 1u) << line;
  }
}

TEST_F(Lifecycle, NotifiersRunAndGoAwayWithTheModule) {
  load();
  uk_reboot(1);
  uk_panic("test");
  ASSERT_EQ(uk_rmmod("boardctl"), 0);
  uk_reboot(1);
}

TEST_F(Lifecycle, RedundancyStubRecordsCalls) {
  load();
  auto* rec = reinterpret_cast<int (*)(unsigned, StubCall*)>(
      uk_module_symbol("redundancy_stub", "redundancy_stub_record"));
  auto* reset = reinterpret_cast<void (*)()>(uk_module_symbol("redundancy_stub", "redundancy_stub_reset"));
  auto* switchover = reinterpret_cast<void (*)()>(
      uk_module_symbol("redundancy_stub", "cpld_ha_switchover_event"));
  auto* callbacks = reinterpret_cast<void (*)(uint32_t, uint32_t)>(
      uk_module_symbol("redundancy_stub", "cpld_ha_call_all_fastswitch_callbacks"));
  ASSERT_TRUE(rec && reset && switchover && callbacks);
  ASSERT_NE(uk_module_symbol("redundancy_stub", "cpld_softirq_fastswitch"), nullptr);
  reset();
  EXPECT_EQ(rec(0, nullptr), 0);  // loading boardctl calls nothing there
  switchover();
  callbacks(3, 7);
  StubCall c{};
  EXPECT_EQ(rec(0, &c), 2);
  EXPECT_EQ(c.fn, 1u);
  EXPECT_EQ(rec(1, &c), 2);
  EXPECT_EQ(c.fn, 2u);
  EXPECT_EQ(c.a, 3u);
  EXPECT_EQ(c.b, 7u);
  EXPECT_EQ(c.in_hardirq, 0u);
}

// A line another driver holds alone refuses boardctl's shared request:
// probe logs it, gives up both interrupts, and goes on; /dev/cpld and the
// attributes work.
TEST_F(Lifecycle, ProbeGoesOnWithoutInterrupts) {
  const struct {
    unsigned gsi;
    const char* message;
  } rows[] = {{5, "IRQ_LOCAL request failed"}, {11, "IRQ_CARD request failed"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.gsi);
    board(kRpSubtype2);
    ASSERT_EQ(uk_insmod((kModuleDir + "/ukcheck.so").c_str(), ""), 0);
    auto* hold = reinterpret_cast<int (*)(int)>(uk_module_symbol("ukcheck", "ukcheck_irq_hold"));
    auto* release =
        reinterpret_cast<void (*)(int, int)>(uk_module_symbol("ukcheck", "ukcheck_irq_release"));
    ASSERT_TRUE(hold && release);
    const int held = hold(static_cast<int>(r.gsi));
    ASSERT_GE(held, 0);

    ASSERT_EQ(insmod(), 0);
    EXPECT_EQ(uk_log_count(r.message, 3), 1u);
    EXPECT_EQ(uk_log_count("irq initialization failure", 3), 1u);
    // Only the holder's handler is left on either line.
    EXPECT_EQ(uk_irq_handler_count(uk_gsi_irq(5)), r.gsi == 5 ? 1 : 0);
    EXPECT_EQ(uk_irq_handler_count(uk_gsi_irq(11)), r.gsi == 11 ? 1 : 0);
    expect_loaded_and_working();
    EXPECT_EQ(attr("board_subtype"), "RB2");
    ASSERT_EQ(uk_rmmod("boardctl"), 0);

    release(static_cast<int>(r.gsi), held);
    ASSERT_EQ(uk_rmmod("ukcheck"), 0);
    expect_nothing_registered();
    uk_log_clear();
  }
}

// Another driver holding misc minor 13 makes the load fail with the
// misc core's error, leaving nothing behind; once it is gone boardctl loads.
TEST_F(Lifecycle, TakenMiscMinorFailsTheLoadCleanly) {
  board(kRpSubtype2);
  ASSERT_EQ(uk_insmod((kModuleDir + "/minorhold.so").c_str(), ""), 0);
  EXPECT_EQ(insmod(), -kEBUSY);
  EXPECT_EQ(uk_log_count("misc device register failed", 3), 1u);
  expect_nothing_registered();
  ASSERT_EQ(uk_rmmod("minorhold"), 0);
  ASSERT_EQ(insmod(), 0);
  expect_loaded_and_working();
}

}  // namespace

// boardctl's panic and reboot action through the stand-in's notifier
// chains: CP_READY deasserted and nothing else, after the blocks of default
// priority, without taking a lock; the bypass value; the RP form.
#include "boardctl_fixture.h"
#include "cpld_constants.h"

namespace {

using namespace boardctl_test;

constexpr uint32_t kControl = 0x10, kDhra = 0x3C;
constexpr char kBypassed[] = "==PANIC/REBOOT ACTIONS BYPASSED AT USER REQUEST==";

class PanicReboot : public Board {};

TEST_F(PanicReboot, DeassertsCpReadyOnly) {
  load();
  struct Case {
    const char* name;
    void (*run)();
  };
  const Case cases[] = {
      {"panic", [] { uk_panic("test"); }},
      {"restart", [] { uk_reboot(1); }},
      {"halt", [] { uk_reboot(2); }},
      {"power off", [] { uk_reboot(3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_reg(kControl, 0xFFFFFFFF);
    c.run();
    EXPECT_EQ(reg(kControl), 0xFFFFFFFEu);
    set_reg(kControl, 0x5A);
    c.run();
    EXPECT_EQ(reg(kControl), 0x5Au);
  }
}

TEST_F(PanicReboot, RunsAfterBlocksOfDefaultPriority) {
  load(kRpSubtype2, "", "boardctl_hooked");
  auto* observe = hook<void(int)>("boardctl_test_observe_notifiers");
  auto* observed = hook<int()>("boardctl_test_observed_ready");
  ASSERT_TRUE(observe && observed);
  observe(1);
  for (auto run : {+[] { uk_panic("test"); }, +[] { uk_reboot(1); }}) {
    set_reg(kControl, 0x3);
    run();
    EXPECT_EQ(observed(), 1);  // the default-priority block still saw CP_READY
    EXPECT_EQ(reg(kControl), 0x2u);
  }
  observe(0);
}

// The panic path must not wait for a lock another CPU may hold.
TEST_F(PanicReboot, TakesNoLock) {
  for (const char* level : {"", "pelvo_drv_log_level=2"}) {
    SCOPED_TRACE(level);
    load(kRpSubtype2, level);
    set_reg(kControl, 1);
    const unsigned long before = uk_lock_acquisitions();
    uk_panic("test");
    EXPECT_EQ(uk_lock_acquisitions(), before);
    EXPECT_EQ(reg(kControl), 0u);
    ASSERT_EQ(uk_rmmod("boardctl"), 0);
  }
  // The traces of the action at level 2.
  EXPECT_EQ(uk_log_count("cpld_core_panic_reboot: ==RECEIVED PANIC/REBOOT NOTIFICATION==", 6), 1u);
  EXPECT_EQ(uk_log_count("cpld_core_panic_reboot: Deasserting CP_READY bit", 6), 1u);
}

TEST_F(PanicReboot, BypassValueKeepsCpReady) {
  load(kRpSubtype2, "", "boardctl_hooked");
  auto* set_bypass = hook<void(uint32_t)>("boardctl_test_set_bypass");
  ASSERT_NE(set_bypass, nullptr);
  // Another value does not bypass.
  set_bypass(CPLD_BYPASS_REBOOT_VALUE ^ 1);
  set_reg(kControl, 1);
  uk_reboot(1);
  EXPECT_EQ(reg(kControl), 0u);
  EXPECT_EQ(uk_log_count(kBypassed, -1), 0u);

  set_bypass(CPLD_BYPASS_REBOOT_VALUE);
  set_reg(kControl, 1);
  const unsigned long writes = sim_board_writes(cpld_, kControl);
  uk_panic("test");
  uk_reboot(3);
  EXPECT_EQ(reg(kControl), 1u);
  EXPECT_EQ(sim_board_writes(cpld_, kControl), writes);
  // At alert level, without a prefix, at log level 0.
  EXPECT_EQ(uk_log_count(kBypassed, 1), 2u);
  const std::string log = uk_test::log_text();
  EXPECT_NE(log.find(std::string("<1>") + kBypassed), std::string::npos) << log;
  set_bypass(0);
}

// The RP form (nothing registers it): DHRA state 3, pending causes left
// pending, then the action.
TEST_F(PanicReboot, RpFormLeavesTheNegotiationFirst) {
  load(kRpSubtype2, "pelvo_drv_log_level=2", "boardctl_hooked");
  auto* rp_panic = hook<int()>("boardctl_test_rp_panic");
  ASSERT_NE(rp_panic, nullptr);
  set_reg(kDhra, 0x41000A08);  // causes 3 and 30, link state 10, state 1
  set_reg(kControl, 0x81);
  const unsigned long before = uk_lock_acquisitions();
  EXPECT_EQ(rp_panic(), 0);
  EXPECT_EQ(uk_lock_acquisitions(), before);
  EXPECT_EQ(reg(kDhra), 0x43000A08u);
  EXPECT_EQ(reg(kControl), 0x80u);
  EXPECT_EQ(uk_log_count("Setting DHRA state bits to non-participate", 6), 1u);
  EXPECT_EQ(uk_log_count("==RECEIVED PANIC/REBOOT NOTIFICATION==", 6), 2u);
}

// A notification before probe has mapped the window (the notifiers are
// registered first) finds nothing to do.
TEST_F(PanicReboot, NothingToDoWithoutTheWindow) {
  load(kRpSubtype2, "", "boardctl_hooked");
  auto* unmapped = hook<int()>("boardctl_test_panic_unmapped");
  ASSERT_NE(unmapped, nullptr);
  set_reg(kControl, 1);
  EXPECT_EQ(unmapped(), 0);
  EXPECT_EQ(reg(kControl), 1u);
}

}  // namespace

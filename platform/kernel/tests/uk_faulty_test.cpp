// The stand-in reports kernel faults: sleeping in atomic context, leaks and
// pending timers at unload, and a level-triggered line that keeps firing.
#include "uk_gtest.h"

namespace {

const std::string kModule = std::string(UK_MODULE_DIR) + "/ukfaulty.so";

class Faulty : public uk_test::Fixture {
 protected:
  // Tests that unload the module themselves, to read its unload reports, find nothing to remove
  // here. For the others the unload has to come before the base class's TearDown.
  void TearDown() override {
    if (uk_module_loaded("ukfaulty")) {
      EXPECT_EQ(uk_rmmod("ukfaulty"), 0);
    }
    uk_test::Fixture::TearDown();
  }
  int load(const std::string& params) { return uk_insmod(kModule.c_str(), params.c_str()); }
};

TEST_F(Faulty, MutexUnderSpinlockIsReported) {
  ASSERT_EQ(load("bug=mutex_in_spinlock"), 0);
  EXPECT_EQ(uk_report_take("BUG: sleeping function called from invalid context"), 1u);
}

TEST_F(Faulty, ThreeLockCycleIsReported) {
  ASSERT_EQ(load("bug=lock_cycle"), 0);
  EXPECT_EQ(uk_report_take("possible circular locking dependency: cycle_a taken while holding "
                           "cycle_c closes the cycle cycle_c -> cycle_a -> cycle_b -> cycle_c"),
            1u);
}

TEST_F(Faulty, GfpKernelAllocationInInterruptHandlerIsReported) {
  ASSERT_EQ(load("bug=alloc_in_irq gsi=9"), 0);
  EXPECT_EQ(uk_report_count(), 0u);
  EXPECT_EQ(uk_fire_irq(9), 1);
  EXPECT_EQ(uk_irq_handler_runs(9), 1u);
  EXPECT_EQ(uk_report_take("BUG: sleeping function called from invalid context"), 1u);
}

TEST_F(Faulty, LeakedAllocationIsReportedAtUnload) {
  ASSERT_EQ(load("bug=leak"), 0);
  EXPECT_EQ(uk_report_count(), 0u);
  EXPECT_EQ(uk_rmmod("ukfaulty"), 0);
  EXPECT_EQ(uk_report_take("ukfaulty: left behind at unload: memory leak: 48 bytes"), 1u);
}

TEST_F(Faulty, PendingTimerIsReportedAtUnload) {
  ASSERT_EQ(load("bug=timer_left"), 0);
  EXPECT_EQ(uk_rmmod("ukfaulty"), 0);
  EXPECT_EQ(uk_report_take("still pending"), 1u);
  uk_advance_jiffies(120000);  // the forgotten timer must not call into unloaded code
}

TEST_F(Faulty, LevelLineThatStaysAssertedKeepsFiringUntilDisabled) {
  ASSERT_EQ(load("bug=stuck_irq gsi=10"), 0);
  // Raising the level runs the handler again and again within this call, so the run count can be
  // read right after it. More than 1000 runs still give a single storm report.
  uk_gsi_set_level(10, 1);
  EXPECT_GT(uk_irq_handler_runs(10), 1000u);
  EXPECT_EQ(uk_report_take("interrupt storm"), 1u);
  // Lowered so that the line is no longer asserted when TearDown unloads the module.
  uk_gsi_set_level(10, 0);
}

TEST_F(Faulty, BufferTrackerCatchesEachSkbFault) {
  const struct {
    const char* bug;
    const char* report;
    // True when the fault shows only once the module is gone: the leak row expects 0 reports after
    // loading and 1 after unloading, the other rows the reverse.
    bool at_unload;
  } rows[] = {
      {"skb_clone_write", "sk_buff: data shared with a clone was written", false},
      {"skb_past_end", "sk_buff: a byte was written past end (end + 0)", false},
      {"skb_double_free", "sk_buff: double free (by ukfaulty)", false},
      {"skb_use_after_free", "sk_buff: use after free in skb_pull", false},
      {"skb_leak", "ukfaulty: left behind at unload: sk_buff leak: a buffer of 64 bytes", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bug);
    ASSERT_EQ(load(std::string("bug=") + r.bug), 0);
    EXPECT_EQ(uk_report_take(r.report), r.at_unload ? 0u : 1u);
    EXPECT_EQ(uk_rmmod("ukfaulty"), 0);
    // Taking a report also removes it, so a row that found 1 after loading must find 0 here.
    EXPECT_EQ(uk_report_take(r.report), r.at_unload ? 1u : 0u);
    // Checked inside the loop, while the trace still names the row at fault.
    uk_test::fail_on_reports();
  }
}

TEST_F(Faulty, EdgeFireRunsTheHandlerOnce) {
  ASSERT_EQ(load("bug=none gsi=11"), 0);
  EXPECT_EQ(uk_fire_irq(11), 1);
  EXPECT_EQ(uk_irq_handler_runs(11), 1u);
  EXPECT_EQ(uk_fire_irq(12), -2);  // no such line
}

}  // namespace

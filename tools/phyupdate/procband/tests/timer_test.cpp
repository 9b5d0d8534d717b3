// The prerequisite timer: a CLOCK_BOOTTIME timer descriptor armed absolute
// for the next whole second that a retry or a deadline asks for.
#include <sys/timerfd.h>
#include <unistd.h>

#include <string>

#include "launcher_fixture.h"

namespace procband_test {
namespace {

class TimerTest : public LauncherTest {
 protected:
  TimerTest() { procband_ctx.armed_expiry = -1; }  // as the configuration leaves it

  procband_prereq& slot(int i, int deadline, int retry) {
    procband_prereq& s = procband_ctx.prereq[i];
    s.enabled = 1;
    s.deadline = deadline;
    s.retry = retry;
    return s;
  }
  int timer_fd() const { return procband_ctx.pollfd[PROCBAND_POLL_TIMER].fd; }
  // The timer's setting as the kernel reports it.
  std::string fdinfo() const {
    return testsupport::read_file("/proc/self/fdinfo/" + std::to_string(timer_fd()));
  }
  // Seconds until it expires.
  double remaining() const {
    itimerspec now{};
    timerfd_gettime(timer_fd(), &now);
    return static_cast<double>(now.it_value.tv_sec) + now.it_value.tv_nsec / 1e9;
  }
};

TEST_F(TimerTest, ArmsAbsoluteForTheEarliestRetryOrDeadline) {
  const int now = procband_boottime_now();
  struct Case {
    const char* name;
    int deadline;  // relative to now; -1 none
    int retry;
    int expiry;  // relative to now
  };
  const Case cases[] = {
      {"retry, no deadline", -1, 2, 2},
      {"deadline before the retry", 1, 2, 1},
      {"retry before the deadline", 30, 2, 2},
      {"deadline alone", 30, -1, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    procband_ctx.armed_expiry = -1;
    slot(PROCBAND_SLOT_UCODE_IFDEV_REQ, c.deadline < 0 ? -1 : now + c.deadline, c.retry);
    procband_arm_prerequisite_timer(0);
    ASSERT_GE(timer_fd(), 0);
    EXPECT_EQ(procband_ctx.pollfd[PROCBAND_POLL_TIMER].events, POLLIN);
    // The clock may have passed a second boundary since `now` was read.
    EXPECT_GE(procband_ctx.armed_expiry, now + c.expiry);
    EXPECT_LE(procband_ctx.armed_expiry, now + c.expiry + 1);
    const std::string info = fdinfo();
    EXPECT_NE(info.find("clockid: 7\n"), std::string::npos) << info;         // CLOCK_BOOTTIME
    EXPECT_NE(info.find("settime flags: 01\n"), std::string::npos) << info;  // absolute
    EXPECT_NE(info.find("it_interval: (0, 0)\n"), std::string::npos) << info;
    EXPECT_LE(remaining(), c.expiry + 1.5);
  }
  EXPECT_EQ(output(), "");
}

TEST_F(TimerTest, ADeadlineThatHasPassedGivesTheSlotUp) {
  const int now = procband_boottime_now();
  procband_prereq& late = slot(PROCBAND_SLOT_UCODE_IFDEV_REQ, now - 1, -1);
  procband_prereq& due = slot(PROCBAND_SLOT_UCODE_IFDEV_REP, now, 2);
  procband_arm_prerequisite_timer(0);
  for (const procband_prereq* s : {&late, &due}) {
    EXPECT_EQ(s->satisfied, 1u);
    EXPECT_EQ(s->deadline, 0);
    EXPECT_EQ(s->retry, -1);
  }
  // Nothing left to wait for: no timer.
  EXPECT_EQ(timer_fd(), -1);
}

TEST_F(TimerTest, WhenNothingIsLeftTheTimerClosesAndMayBeArmedAgain) {
  procband_prereq& s = slot(PROCBAND_SLOT_SYSTEM_STARTUP, -1, 2);
  procband_arm_prerequisite_timer(0);
  ASSERT_GE(timer_fd(), 0);
  s.retry = -1;  // its directory appeared
  procband_arm_prerequisite_timer(1);
  EXPECT_EQ(timer_fd(), -1);
  EXPECT_EQ(procband_ctx.armed_expiry, -1);
  // A directory of a later slot turns out missing: armed again.
  slot(PROCBAND_SLOT_SKELDA_NODE, -1, 2);
  procband_arm_prerequisite_timer(0);
  EXPECT_GE(timer_fd(), 0);
  EXPECT_GT(procband_ctx.armed_expiry, 0);
  EXPECT_EQ(output(), "");
}

TEST_F(TimerTest, AnArmedTimerMovesOnlyWhenForced) {
  const int now = procband_boottime_now();
  procband_prereq& s = slot(PROCBAND_SLOT_UCODE_IFDEV_REQ, now + 30, -1);
  procband_arm_prerequisite_timer(0);
  const int armed = procband_ctx.armed_expiry;
  ASSERT_GE(armed, now + 30);
  s.retry = 2;
  procband_arm_prerequisite_timer(0);
  EXPECT_EQ(procband_ctx.armed_expiry, armed);
  procband_arm_prerequisite_timer(1);
  EXPECT_LE(procband_ctx.armed_expiry, now + 3);
}

TEST_F(TimerTest, StoppedForGood) {
  slot(PROCBAND_SLOT_SYSTEM_STARTUP, -1, 2);
  procband_arm_prerequisite_timer(0);
  ASSERT_GE(timer_fd(), 0);
  procband_stop_prerequisite_timer();
  EXPECT_EQ(timer_fd(), -1);
  EXPECT_EQ(procband_ctx.armed_expiry, 0);
  procband_arm_prerequisite_timer(1);
  EXPECT_EQ(timer_fd(), -1);
  EXPECT_EQ(procband_ctx.armed_expiry, 0);
  // Stopping a stopped timer is harmless.
  procband_stop_prerequisite_timer();
  EXPECT_EQ(output(), "");
}

}  // namespace
}  // namespace procband_test

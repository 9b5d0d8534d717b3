// The transition table and the states' handlers.
#include <unistd.h>

#include <string>

#include "launcher_fixture.h"

namespace procband_test {
namespace {

// The next state a transition left untouched.
constexpr int kUntouched = 99;
// Keeps the table's columns narrow. 99 lies outside the states 1 to 6, so it can't be mistaken for
// a state that a transition wrote.
constexpr int K = kUntouched;

class TransitionTest : public LauncherTest {
 protected:
  // Seeds the result with kUntouched before the call, so an event that leaves the next state alone
  // shows up as 99 rather than as some state. The datum matters only for the exit of a target in
  // state up, where it is the exit code. With an invalid state the call does not return.
  int next_after(int state, int event, int datum = 0) {
    int next = kUntouched;
    procband_transition(state, event, datum, &next);
    return next;
  }
};

TEST_F(TransitionTest, EveryStateAndEvent) {
  // Events 2 created, 3 deleted, 4 exit announced, 5 exited, 6 killed,
  // 7 interrupted, 8 timer.  Every prerequisite is met (none is enabled), no
  // exit was announced, and an exit's code is 0.
  struct Row {
    int state;
    // Indexed by event minus 2, as the events start at 2.
    int next[7];
  };
  const Row rows[] = {
      {PROCBAND_STATE_INIT, {2, 2, 2, 2, 2, 2, 2}},
      {PROCBAND_STATE_DORMANT, {3, K, 6, 2, 2, 6, 3}},
      {PROCBAND_STATE_LAUNCH, {6, 6, 6, 6, 6, 6, 6}},
      {PROCBAND_STATE_UP, {4, 2, 4, 5, 6, 4, 4}},
      {PROCBAND_STATE_RESTART, {6, 6, 6, 6, 6, 6, 6}},
      {PROCBAND_STATE_TERMINATE, {K, K, K, K, K, K, K}},
  };
  for (const Row& row : rows) {
    for (int event = 2; event <= 8; ++event) {
      SCOPED_TRACE("state " + std::to_string(row.state) + " event " + std::to_string(event));
      // For example, state up with event 5 reads next[3], which is 5 (restart), because the
      // default datum 0 is not among the final exit codes.
      EXPECT_EQ(next_after(row.state, event), row.next[event - 2]);
    }
  }
  // A valid state and event print nothing, not even when the next state is left untouched.
  EXPECT_EQ(output(), "");
}

TEST_F(TransitionTest, DormantLaunchesOnlyWhenEveryPrerequisiteIsMet) {
  const std::string dir = make_dir("d");
  procband_prereq& slot = procband_ctx.prereq[PROCBAND_SLOT_SYSTEM_STARTUP];
  // The slot is enabled while its file does not exist yet, so the first loop must stay dormant.
  slot = procband_prereq{1, 0, -1, -1, copy(dir + "/startup"), nullptr};
  for (int event : {PROCBAND_EVENT_PREREQ_PRESENT, PROCBAND_EVENT_TIMER}) {
    EXPECT_EQ(next_after(PROCBAND_STATE_DORMANT, event), PROCBAND_STATE_DORMANT);
  }
  make_file("d/startup", "");
  // A met slot is checked again (recheck), and it still holds.
  slot.satisfied = 1;
  for (int event : {PROCBAND_EVENT_PREREQ_PRESENT, PROCBAND_EVENT_TIMER}) {
    EXPECT_EQ(next_after(PROCBAND_STATE_DORMANT, event), PROCBAND_STATE_LAUNCH);
  }
  ::unlink(path("d/startup").c_str());
  // The slot was met a moment ago. Dormant comes out only because the transition has the file
  // looked at again instead of relying on the earlier result.
  EXPECT_EQ(next_after(PROCBAND_STATE_DORMANT, PROCBAND_EVENT_TIMER), PROCBAND_STATE_DORMANT);
}

TEST_F(TransitionTest, UpDependsOnTheAnnouncementAndTheExitCode) {
  procband_ctx.exit_notified = 1;
  EXPECT_EQ(next_after(PROCBAND_STATE_UP, PROCBAND_EVENT_PREREQ_GONE), PROCBAND_STATE_UP);
  procband_ctx.exit_notified = 0;
  EXPECT_EQ(next_after(PROCBAND_STATE_UP, PROCBAND_EVENT_PREREQ_GONE), PROCBAND_STATE_DORMANT);
  for (int code : {69, 70, 71, 76, 100}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(next_after(PROCBAND_STATE_UP, PROCBAND_EVENT_TARGET_EXITED, code),
              PROCBAND_STATE_TERMINATE);
  }
  // 68, 72, 99 and 101 sit right beside final codes, so a range test in place of the exact list
  // would fail here. Code 0 restarts too: a normal exit is no reason to stop.
  for (int code : {0, 1, 68, 72, 99, 101}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(next_after(PROCBAND_STATE_UP, PROCBAND_EVENT_TARGET_EXITED, code),
              PROCBAND_STATE_RESTART);
  }
}

TEST_F(TransitionTest, AnInvalidStateEndsTheLauncher) {
  // 0 and 7 are the nearest values outside the valid range 1 to 6.
  for (int state : {0, 7, -1}) {
    SCOPED_TRACE(state);
    const std::string before = output();
    // An invalid state ends the process, so the call runs in a child to keep the test itself
    // alive.
    const ChildOutcome child = in_child([&] { next_after(state, PROCBAND_EVENT_TIMER); });
    EXPECT_EQ(child.status, 1);
    // The output accumulates over the loop, so only what was added since the saved size is
    // compared.
    EXPECT_EQ(output().substr(before.size()), line("Invalid current state [" + std::to_string(state) + "]"));
  }
}

class ProcessStateTest : public LauncherTest {
 protected:
  // Runs after state_ is initialized, so the record paths point at a directory that already
  // exists.
  ProcessStateTest() : state_(make_dir("state")) { set_record_paths(state_, state_, "svc"); }
  // The pid is part of the name: for pid 42 the file is "svc#42_procband_state".
  std::string state_file(pid_t pid) const {
    return state_ + "/svc#" + std::to_string(pid) + "_procband_state";
  }
  std::string state_;
};

TEST_F(ProcessStateTest, InvalidStatesEndTheLauncher) {
  struct Case {
    int state;
    std::string out;
  };
  const Case cases[] = {
      {7, line("Attempt to process invalid state [7]")},
      {-1, line("Attempt to process invalid state [-1]")},
      {0, lines({"Attempt to write invalid ProcBand state [0]", "Invalid current state [0]"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const std::string before = output();
    const ChildOutcome child = in_child([&] {
      int next = c.state;
      procband_process_state(c.state, &next);
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(output().substr(before.size()), c.out);
  }
}

TEST_F(ProcessStateTest, EachStateWritesItsNameFirst) {
  // Restart clears the announcement and goes on to terminate.
  procband_ctx.exit_notified = 1;
  int next = PROCBAND_STATE_RESTART;
  // Called directly, not in a child, as a valid state returns. That is why the state file carries
  // this process's own pid.
  procband_process_state(PROCBAND_STATE_RESTART, &next);
  EXPECT_EQ(next, PROCBAND_STATE_TERMINATE);
  EXPECT_EQ(procband_ctx.exit_notified, 0u);
  EXPECT_EQ(testsupport::read_file(state_file(::getpid())), "restart");

  // Dormant with every prerequisite met goes on to launch at once.
  procband_ctx.exit_notified = 1;
  next = PROCBAND_STATE_DORMANT;
  procband_process_state(PROCBAND_STATE_DORMANT, &next);
  EXPECT_EQ(next, PROCBAND_STATE_LAUNCH);
  EXPECT_EQ(procband_ctx.exit_notified, 0u);
  EXPECT_EQ(testsupport::read_file(state_file(::getpid())), "dormant");

  // Terminate deletes the file and releases the record.
  next = PROCBAND_STATE_TERMINATE;
  // Keep this case last: it releases the record set up once by the fixture, which the two cases
  // above rely on.
  procband_process_state(PROCBAND_STATE_TERMINATE, &next);
  EXPECT_EQ(next, PROCBAND_STATE_TERMINATE);
  EXPECT_NE(::access(state_file(::getpid()).c_str(), F_OK), 0);
  EXPECT_EQ(procband_ctx.sentinel, nullptr);
  EXPECT_EQ(output(), "");
}

}  // namespace
}  // namespace procband_test

// The configuration step of the init state, driven through the environment
// the process manager sets.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "launcher_fixture.h"
#include "quillet.h"

namespace procband_test {
namespace {

// Drives procband_configure with a working environment that each test then alters, and checks the
// messages, the filled context, the state file and the copies left after cleanup. Runs that are
// expected to end the process take place in a child, whose exit status and output the parent
// inspects. Accepted configurations are also run in the test process, where the shared context can
// be read directly. Those tests must write the terminate state to remove their state file.
int entry_point(int, char**) { return 0; }

// The constructor sets up an environment that configure accepts as it stands, so a test changes
// only the variables it is about. The entry point is part of that baseline, because configure
// refuses a null one.
class ConfigureTest : public LauncherTest {
 protected:
  ConfigureTest() : scoreboard_(make_dir("score")), state_(make_dir("state")) {
    env_.set("LAUNCHED_BY_GORVU", "1");
    env_.set("PROCESS_SCOREBOARD_DIR", scoreboard_);
    env_.set("PVQ_STATE_DIR", state_);
    env_.set("PROCESS_SENTINEL", "phyupdate");
    env_.set("TARGET_PROC_PATH", "/usr/sbin/phyupdate");
    env_.set("HOLD_FAILURES", "3");
    env_.set("HOLD_INTERVAL", "60");
    procband_ctx.entry = entry_point;
  }

  // The process id is a parameter because the file carries the id of the process that ran
  // configure, which in the table test is the child and not the test itself.
  std::string state_file(pid_t pid) const {
    return state_ + "/phyupdate#" + std::to_string(pid) + "_procband_state";
  }

  // Names in the state directory.
  std::vector<std::string> state_dir_entries() const {
    // A directory that cannot be opened gives an empty list, just like one without entries.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(state_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    return names;
  }

  std::string scoreboard_;
  std::string state_;
};

// The boot-time second now, from the kernel's uptime.
double uptime() {
  // The first number in /proc/uptime is the seconds since boot with a fraction; the value stays 0
  // if it cannot be read.
  double seconds = 0;
  std::ifstream("/proc/uptime") >> seconds;
  return seconds;
}

// A refused configuration ends the process, so every row runs in its own child. The row's
// environment changes and the cleared entry point vanish with that child, and the next row starts
// again from the fixture's settings.
TEST_F(ConfigureTest, InitAcceptsOrRefusesTheEnvironment) {
  const std::string plain = make_file("plain", "x");
  // Mode 0754 lets owner and group execute but gives others only read, which is enough for
  // configure to refuse the debugger. The next file has full execute permission but no content,
  // and is refused as well.
  const std::string not_for_others = make_file("dbg-group", "#!/bin/sh\n", 0754);
  const std::string empty_exec = make_file("dbg-empty", "", 0755);
  const std::string missing = path("missing");
  const std::string init_failed = "Failed to initialization";

  struct Row {
    const char* name;
    std::vector<std::pair<const char*, std::optional<std::string>>> env;  // nullopt unsets
    bool entry;
    std::vector<std::string> lines;  // before "Failed to initialization"
    bool accepted;
  };
  // Bad hold values are refused with no line of their own, only the closing one. 4294967296 is
  // 2^32, one more than 32 unsigned bits can hold. A target of "/" gives two lines, the first from
  // procband_split_path and the second from its caller. A wait time of zero is reported yet
  // accepted.
  const std::vector<Row> rows = {
      {"accepted", {}, true, {}, true},
      {"hold failures with a suffix", {{"HOLD_FAILURES", "3s"}}, true, {}, false},
      {"hold failures with a leading blank", {{"HOLD_FAILURES", " 3"}}, true, {}, false},
      {"hold failures beyond 32 bits", {{"HOLD_FAILURES", "4294967296"}}, true, {}, false},
      {"hold interval unset", {{"HOLD_INTERVAL", std::nullopt}}, true, {}, false},
      {"hold interval empty", {{"HOLD_INTERVAL", ""}}, true, {}, false},
      {"scoreboard unset",
       {{"PROCESS_SCOREBOARD_DIR", std::nullopt}},
       true,
       {"Failed to get process scoreboard directory"},
       false},
      {"scoreboard a file",
       {{"PROCESS_SCOREBOARD_DIR", plain}},
       true,
       {"Specified scoreboard [" + plain + "] is not a directory"},
       false},
      {"state directory unset",
       {{"PVQ_STATE_DIR", std::nullopt}},
       true,
       {"Failed to get PVQ state directory"},
       false},
      {"state directory a file",
       {{"PVQ_STATE_DIR", plain}},
       true,
       {"Specified PVQ state [" + plain + "] is not a directory"},
       false},
      {"sentinel unset", {{"PROCESS_SENTINEL", std::nullopt}}, true,
       {"Failed to get process sentinel"}, false},
      {"target unset",
       {{"TARGET_PROC_PATH", std::nullopt}},
       true,
       {"Failed to get location of target process executable"},
       false},
      {"target without a file name",
       {{"TARGET_PROC_PATH", "/"}},
       true,
       {"Path doesn't include both directory and file", "Failed to get file from path [/]"},
       false},
      {"debugger others may not execute",
       {{"PROCESS_DEBUGGER", not_for_others}},
       true,
       {"Specified debugger [" + not_for_others + "] is not an executable"},
       false},
      {"debugger empty",
       {{"PROCESS_DEBUGGER", empty_exec}},
       true,
       {"Specified debugger [" + empty_exec + "] is not an executable"},
       false},
      {"debugger missing",
       {{"PROCESS_DEBUGGER", missing}},
       true,
       {"Specified debugger [" + missing + "] is not an executable"},
       false},
      {"no entry point", {}, false, {"kelpos_main entry point is missing"}, false},
      {"wait time zero",
       {{"UCODE_IFDEV_WAIT_TIME", "0"}},
       true,
       {"Unexpected UCODE_IFDEV_WAIT_TIME env value 0:0"},
       true},
      {"launcher variable empty", {{"LAUNCHED_BY_GORVU", ""}}, true, {}, true},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The captured output grows from row to row, so only the part after this mark belongs to the
    // current row.
    const std::string before = output();
    const ChildOutcome child = in_child([&] {
      for (const auto& [name, value] : row.env) {
        if (value)
          ::setenv(name, value->c_str(), 1);
        else
          ::unsetenv(name);
      }
      if (!row.entry) procband_ctx.entry = nullptr;
      int next = PROCBAND_STATE_INIT;
      procband_configure(&next);
      // Only an accepted configuration comes back.
      ::_exit(next == PROCBAND_STATE_DORMANT ? 0 : 99);
    });
    std::vector<std::string> expected = row.lines;
    if (!row.accepted) expected.push_back(init_failed);
    EXPECT_EQ(output().substr(before.size()), lines(expected));
    EXPECT_EQ(child.status, row.accepted ? 0 : 1);
    if (row.accepted) {
      // The child left through _exit without the terminate state, so its file is still there to
      // read and has to be removed here.
      EXPECT_EQ(testsupport::read_file(state_file(child.pid)), "init");
      ::unlink(state_file(child.pid).c_str());
    }
    // Checked for refused rows too: a configuration that fails must leave no state file behind. It
    // also keeps one row's file from being taken for the next row's.
    EXPECT_TRUE(state_dir_entries().empty());
  }
}

TEST_F(ConfigureTest, FillsTheRecordAndTheUcodeIfdevDeadline) {
  env_.set("CHASSIS_STATE_TRIGGER", "/run/chassis/state");
  env_.set("QEL_TRIGGER", "/run/qel/trigger");
  env_.set("UCODE_IFDEV_REQ_TRIGGER", "/run/ifdev/req");
  env_.set("UCODE_IFDEV_REP_TRIGGER", "/run/ifdev/rep");
  struct Case {
    const char* wait;  // nullptr: unset
    std::string message;
    int seconds;  // -1: no deadline
  };
  // The message shows the raw text and then the number read from it, so "zero" appears as zero:0.
  // Values that are not positive leave the deadline at -1, but the configuration still goes on to
  // dormant.
  const Case cases[] = {
      {nullptr, "", -1},
      {"30", "", 30},
      {"0", line("Unexpected UCODE_IFDEV_WAIT_TIME env value 0:0"), -1},
      {"-5", line("Unexpected UCODE_IFDEV_WAIT_TIME env value -5:-5"), -1},
      {"zero", line("Unexpected UCODE_IFDEV_WAIT_TIME env value zero:0"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait ? c.wait : "unset");
    if (c.wait)
      env_.set("UCODE_IFDEV_WAIT_TIME", c.wait);
    else
      env_.unset("UCODE_IFDEV_WAIT_TIME");
    const std::string before = output();
    const double boot = uptime();
    int next = PROCBAND_STATE_INIT;
    procband_configure(&next);
    EXPECT_EQ(output().substr(before.size()), c.message);
    EXPECT_EQ(next, PROCBAND_STATE_DORMANT);

    const procband_context& ctx = procband_ctx;
    EXPECT_EQ(ctx.launched, 1u);
    EXPECT_EQ(ctx.parent_pid, ::getppid());
    // The dormant state arms the prerequisite timer only while this is -1, so configure has to
    // leave it at that value.
    EXPECT_EQ(ctx.armed_expiry, -1);
    EXPECT_EQ(ctx.exec_mode, PROCBAND_EXEC_IN_PROCESS);
    EXPECT_EQ(ctx.hold_failures, 3u);
    EXPECT_EQ(ctx.hold_interval, 60u);
    EXPECT_STREQ(ctx.scoreboard_dir, scoreboard_.c_str());
    EXPECT_STREQ(ctx.state_dir, state_.c_str());
    EXPECT_STREQ(ctx.sentinel, "phyupdate");
    EXPECT_STREQ(ctx.target_path, "/usr/sbin/phyupdate");
    EXPECT_STREQ(ctx.target_name, "phyupdate");
    EXPECT_EQ(ctx.debugger, nullptr);

    for (int i = 0; i < PROCBAND_SLOT_COUNT; ++i) {
      SCOPED_TRACE(i);
      const procband_prereq& slot = ctx.prereq[i];
      // Both ucode slots take their deadline from the one UCODE_IFDEV_WAIT_TIME; the other slots
      // never get one, whatever the case.
      const bool ucode = i == PROCBAND_SLOT_UCODE_IFDEV_REQ || i == PROCBAND_SLOT_UCODE_IFDEV_REP;
      const bool set = ucode || i == PROCBAND_SLOT_CHASSIS_STATE || i == PROCBAND_SLOT_QEL;
      EXPECT_EQ(slot.enabled, set ? 1u : 0u);
      EXPECT_EQ(slot.satisfied, 0u);
      EXPECT_EQ(slot.retry, -1);
      EXPECT_EQ(slot.path == nullptr, !set);
      if (i == PROCBAND_SLOT_CHASSIS_STATE)
        EXPECT_STREQ(slot.content, "compatible");
      else
        EXPECT_EQ(slot.content, nullptr);
      // The launcher's clock counts whole seconds while the uptime has a fraction, hence the
      // tolerance. With an uptime of 100.70 and a wait of 30 the expected value is 130.70, and a
      // deadline of 130 or 131 passes.
      if (ucode && c.seconds > 0)
        EXPECT_NEAR(slot.deadline, boot + c.seconds, 1.0);
      else
        EXPECT_EQ(slot.deadline, -1);
    }
    EXPECT_STREQ(ctx.prereq[PROCBAND_SLOT_QEL].path, "/run/qel/trigger");
    EXPECT_STREQ(ctx.prereq[PROCBAND_SLOT_UCODE_IFDEV_REP].path, "/run/ifdev/rep");

    EXPECT_EQ(testsupport::read_file(state_file(::getpid())), "init");
    // The terminate state comes before cleanup because the file's path is built from the state
    // directory and sentinel in the context. Once cleanup has cleared them, procband_write_state
    // would stop the whole test process.
    procband_write_state(PROCBAND_STATE_TERMINATE);
    procband_cleanup();
  }
}

TEST_F(ConfigureTest, CleanupLeavesOnlyTheDebuggerCopies) {
  env_.set("PROCESS_DEBUGGER", "/bin/sh");
  env_.set("PROCESS_DEBUGGER_OPTIONS", "-x -e");
  env_.set("CHASSIS_STATE_TRIGGER", "/run/chassis/state");
  env_.set("SKELDA_NODE_TRIGGER", "/run/skelda");
  // Both counts are taken before configure runs, so the later comparison covers just the copies
  // made on its behalf.
  const std::size_t strings = quillet_outstanding(QUILLET_TAG_PROCBAND_BYTE);
  const std::size_t vectors = quillet_outstanding(QUILLET_TAG_PROCBAND_BYTE_VEC);

  int next = PROCBAND_STATE_INIT;
  procband_configure(&next);
  EXPECT_EQ(output(), "");
  EXPECT_STREQ(procband_ctx.debugger, "/bin/sh");
  EXPECT_STREQ(procband_ctx.debugger_options, "-x -e");
  procband_write_state(PROCBAND_STATE_TERMINATE);
  procband_cleanup();

  // The two strings still outstanding are the debugger path and its options; every other copy,
  // including the trigger paths, has been given back.
  EXPECT_EQ(quillet_outstanding(QUILLET_TAG_PROCBAND_BYTE), strings + 2);
  EXPECT_EQ(quillet_outstanding(QUILLET_TAG_PROCBAND_BYTE_VEC), vectors);
  for (const procband_prereq& slot : procband_ctx.prereq) EXPECT_EQ(slot.path, nullptr);
  EXPECT_EQ(procband_ctx.sentinel, nullptr);
  EXPECT_EQ(procband_ctx.target_name, nullptr);
}

TEST_F(ConfigureTest, AFailedCopyLeavesItsVariableUnset) {
  env_.set("CHASSIS_STATE_TRIGGER", "/run/chassis/state");
  env_.set("QEL_TRIGGER", "/run/qel/trigger");
  // The first copy configure makes is that of the first trigger.
  quillet_fail_nth(1);
  int next = PROCBAND_STATE_INIT;
  procband_configure(&next);
  quillet_fail_nth(0);
  EXPECT_EQ(output(), line("Failed to duplicate environment variable [CHASSIS_STATE_TRIGGER] "
                           "value [/run/chassis/state]"));
  // One failed copy does not refuse the configuration: its slot stays disabled, as if the variable
  // were unset, and the QEL trigger after it is still set up.
  EXPECT_EQ(next, PROCBAND_STATE_DORMANT);
  EXPECT_EQ(procband_ctx.prereq[PROCBAND_SLOT_CHASSIS_STATE].enabled, 0u);
  EXPECT_EQ(procband_ctx.prereq[PROCBAND_SLOT_CHASSIS_STATE].path, nullptr);
  EXPECT_EQ(procband_ctx.prereq[PROCBAND_SLOT_QEL].enabled, 1u);
  procband_write_state(PROCBAND_STATE_TERMINATE);
}

// A failure that stops the launcher removes the state file this process wrote
// and ends with status 1, never 0.
TEST_F(ConfigureTest, StopAndEndRemovesTheStateFileAndExitsWithOne) {
  // Configure has to succeed first, so that there is a state file to remove. The child is needed
  // because procband_stop_and_end does not return.
  const ChildOutcome child = in_child([] {
    int next = PROCBAND_STATE_INIT;
    procband_configure(&next);
    procband_stop_and_end();
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(output(), "");
  EXPECT_TRUE(state_dir_entries().empty());
}

}  // namespace
}  // namespace procband_test

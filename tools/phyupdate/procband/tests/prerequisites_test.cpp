// The prerequisite check, called in the test process on real files and
// inotify watches.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "launcher_fixture.h"

namespace procband_test {
namespace {

class PrerequisiteTest : public LauncherTest {
 protected:
  // Puts a slot in its starting state, with -1 for no deadline and no retry. Without CONTENT the
  // file only has to exist, even empty; otherwise it must begin with CONTENT, whose pointer is
  // stored uncopied and must outlive the slot.
  procband_prereq& enable(int slot, const std::string& path, const char* content = nullptr) {
    procband_prereq& s = procband_ctx.prereq[slot];
    s.enabled = 1;
    s.satisfied = 0;
    s.deadline = -1;
    s.retry = -1;
    s.path = copy(path);
    s.content = content;
    return s;
  }
  std::string watched(uint32_t i) const { return procband_ctx.watch[i].dir; }
};

TEST_F(PrerequisiteTest, TheCheckStopsAtTheFirstSlotNotMet) {
  const std::string a = make_dir("a");
  const std::string b = make_dir("b");
  const std::string c = make_dir("c");
  make_file("a/controller", "");
  make_file("c/process", "");
  procband_prereq& first = enable(PROCBAND_SLOT_CHASSIS_CONTROLLER, a + "/controller");
  procband_prereq& second = enable(PROCBAND_SLOT_SYSTEM_STARTUP, b + "/startup");
  procband_prereq& third = enable(PROCBAND_SLOT_PROCESS_STARTUP, c + "/process");

  // The first slot is met, the second is not, and the walk ends there: the third stays unmet
  // although its file already exists.
  EXPECT_EQ(procband_check_prerequisites(0), 0);
  EXPECT_EQ(first.satisfied, 1u);
  EXPECT_EQ(second.satisfied, 0u);
  EXPECT_EQ(third.satisfied, 0u);
  // The later slot's directory is not watched yet.
  ASSERT_EQ(procband_ctx.watch_count, 2u);
  EXPECT_EQ(watched(0), a);
  EXPECT_EQ(watched(1), b);
  EXPECT_GE(procband_ctx.pollfd[PROCBAND_POLL_INOTIFY].fd, 0);
  EXPECT_EQ(procband_ctx.pollfd[PROCBAND_POLL_INOTIFY].events, POLLIN);

  make_file("b/startup", "");
  // With the second file in place the walk gets as far as the third slot, and only now is c
  // watched.
  EXPECT_EQ(procband_check_prerequisites(0), 1);
  EXPECT_EQ(third.satisfied, 1u);
  EXPECT_EQ(procband_ctx.watch_count, 3u);
  EXPECT_EQ(output(), "");
}

TEST_F(PrerequisiteTest, ADirectoryIsWatchedOnce) {
  const std::string dir = make_dir("d");
  for (const char* name : {"s", "p", "k"}) make_file(std::string("d/") + name, "");
  enable(PROCBAND_SLOT_SYSTEM_STARTUP, dir + "/s");
  enable(PROCBAND_SLOT_PROCESS_STARTUP, dir + "/p");
  enable(PROCBAND_SLOT_SKELDA_NODE, dir + "/k");
  EXPECT_EQ(procband_check_prerequisites(0), 1);
  // Even a recheck, which looks at the three files again, makes do with the one watch.
  EXPECT_EQ(procband_check_prerequisites(1), 1);
  EXPECT_EQ(procband_ctx.watch_count, 1u);
}

TEST_F(PrerequisiteTest, SatisfiedSlotsAreCheckedAgainOnlyOnRecheck) {
  const std::string dir = make_dir("d");
  struct Case {
    const char* name;
    int deadline;
    int recheck;
    int result;
    uint32_t satisfied;  // afterwards; the file does not exist
  };
  // A deadline of 0 has passed, so on a recheck the missing file counts as met; with -1 there is
  // no deadline and the flag falls back to 0. Without a recheck the flag alone decides.
  const Case cases[] = {
      {"without recheck", -1, 0, 1, 1},
      {"recheck", -1, 1, 0, 0},
      {"recheck, deadline ahead", 100000, 1, 0, 0},
      {"recheck, given up at the deadline", 0, 1, 1, 1},
  };
  procband_prereq& slot = enable(PROCBAND_SLOT_SYSTEM_STARTUP, dir + "/gone");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one slot, and a recheck may have cleared its flag.
    slot.satisfied = 1;
    slot.deadline = c.deadline;
    EXPECT_EQ(procband_check_prerequisites(c.recheck), c.result);
    EXPECT_EQ(slot.satisfied, c.satisfied);
  }
  EXPECT_EQ(output(), "");
}

TEST_F(PrerequisiteTest, TheChassisStateMustBeginWithCompatible) {
  const std::string dir = make_dir("d");
  const std::string file = dir + "/state";
  struct Case {
    const char* name;
    std::string content;  // "@dir": the path names a directory, which cannot be read
    uint32_t before;
    int result;
    uint32_t after;
  };
  // The match is tied to the start, so "incompatible" fails although it contains the word. A
  // failed read differs from wrong content: the result is 0, but the flag keeps its earlier value.
  const Case cases[] = {
      {"with a newline", "compatible\n", 0, 1, 1},
      {"exactly", "compatible", 0, 1, 1},
      {"cut short", "compat", 1, 0, 0},
      {"another word", "incompatible", 1, 0, 0},
      {"empty", "", 1, 0, 0},
      {"unreadable, was met", "@dir", 1, 0, 1},
      {"unreadable, was not met", "@dir", 0, 0, 0},
  };
  procband_prereq& slot = enable(PROCBAND_SLOT_CHASSIS_STATE, file, "compatible");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(file.c_str());
    ::rmdir(file.c_str());
    // A directory can be opened for reading, but read() on it fails. The previous case may have
    // left a file or a directory here, hence both removals above.
    if (c.content == "@dir")
      ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
    else
      make_file("d/state", c.content);
    slot.satisfied = c.before;
    EXPECT_EQ(procband_check_prerequisites(1), c.result);
    EXPECT_EQ(slot.satisfied, c.after);
  }
  EXPECT_EQ(output(), "");
}

TEST_F(PrerequisiteTest, AMissingDirectoryIsPolledUntilItExists) {
  const std::string dir = path("later");
  procband_prereq& slot = enable(PROCBAND_SLOT_QEL, dir + "/trig");
  const std::string failed = line("Error [No such file or directory] while adding inotify watch for [" + dir + "]");
  EXPECT_EQ(procband_check_prerequisites(0), 0);
  // The field moves from -1 to 2 while the directory has to be polled, and returns to -1 once the
  // watch is in place.
  EXPECT_EQ(slot.retry, 2);
  EXPECT_EQ(output(), failed + line("Watch directory [" + dir + "] not created yet. Activate pulling"));
  // Tried again: the failure again, but polling is announced once.
  const std::string before = output();
  EXPECT_EQ(procband_check_prerequisites(0), 0);
  EXPECT_EQ(output().substr(before.size()), failed);
  EXPECT_EQ(procband_ctx.watch_count, 0u);

  make_dir("later");
  EXPECT_EQ(procband_check_prerequisites(0), 0);  // the file is not there yet
  EXPECT_EQ(slot.retry, -1);
  EXPECT_EQ(procband_ctx.watch_count, 1u);
  make_file("later/trig", "");
  EXPECT_EQ(procband_check_prerequisites(0), 1);
}

TEST_F(PrerequisiteTest, FailuresThatEndTheLauncher) {
  const std::string plain = make_file("plain", "");
  struct Case {
    const char* name;
    std::string path;
    std::string out;
  };
  // Unlike a directory that does not exist yet, one below a regular file ends the launcher with
  // status 1, as does a path with no file name after its slash.
  const Case cases[] = {
      {"no file name", "/",
       lines({"Path doesn't include both directory and file", "Failed to get dir and file from [/]"})},
      {"directory under a file", plain + "/sub/trig",
       lines({"Error [Not a directory] while adding inotify watch for [" + plain + "/sub]",
              "Failed to register directory for inotify"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output grows from case to case, so only what comes after this point is compared.
    const std::string before = output();
    const ChildOutcome child = in_child([&] {
      enable(PROCBAND_SLOT_SKELDA_NODE, c.path);
      procband_check_prerequisites(0);
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(output().substr(before.size()), c.out);
  }
}

}  // namespace
}  // namespace procband_test

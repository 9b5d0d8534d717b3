// The launch state in the test process: the target's vector, the debugger's
// command line and what happens when an allocation fails on the way.
#include <unistd.h>

#include <string>
#include <vector>

#include "launcher_fixture.h"
#include "quillet.h"

namespace procband_test {
namespace {

// The entry: writes its arguments to the launcher's stream.
int show_arguments(int argc, char** argv) {
  std::string words = "entry:";
  for (int i = 0; i < argc; ++i) words += std::string(" ") + argv[i];
  // Using the record's stream puts the entry's line and the launcher's messages into the same
  // captured output.
  std::fprintf(procband_ctx.stream, "%s\n", words.c_str());
  // Launches in a child end with _exit, which does not write out stdio buffers, so an unflushed
  // line could be lost.
  std::fflush(procband_ctx.stream);
  // 42 differs from the 1 of a failed launch and the 99 of an unexpected next state, so the status
  // proves that the entry ran.
  return 42;
}

// A launch with the Nth allocation failing (0: none): what it writes and its
// exit status.
struct AllocationCase {
  unsigned fail_nth;
  std::string out;
  int status;
};

// Prepares a record that is ready for an in-process launch of "prog -V". The record points
// straight at the member arrays, so they must live as long as the record is used. Everything
// allocated here comes before the failure counter is set and does not shift the numbers in the
// cases.
class LaunchTest : public LauncherTest {
 protected:
  LaunchTest() : state_(make_dir("state")) {
    set_record_paths(state_, state_, "svc");
    procband_ctx.launched = 1;
    procband_ctx.argc = 2;
    procband_ctx.argv = argv_;
    procband_ctx.exec_mode = PROCBAND_EXEC_IN_PROCESS;
    procband_ctx.entry = show_arguments;
    procband_ctx.target_name = copy("prog");
    env_.set("LAUNCHED_BY_GORVU", "1");
  }

  // A QEL trigger whose work directory asks for PROCESS_ARGUMENTS.
  void arguments_from_environment(const std::string& value) {
    // The parent comes first, because make_dir creates a single level and throws when that fails.
    // The trigger path is t/trig, and the marker file lies in the work directory beside it.
    make_dir("t");
    make_dir("t/work");
    make_file("t/work/args_from_env", "");
    procband_prereq& qel = procband_ctx.prereq[PROCBAND_SLOT_QEL];
    qel = procband_prereq{1, 1, -1, -1, copy(path("t/trig")), nullptr};
    env_.set("PROCESS_ARGUMENTS", value);
  }

  // Both strings come from the tracked allocator, because the base destructor releases them with
  // __quillet_free.
  void debugger(const char* options) {
    procband_ctx.debugger = copy("/bin/true");
    procband_ctx.debugger_options = options ? copy(options) : nullptr;
  }

  // Runs the launch in a child with the Nth allocation failing (0: none).
  ChildOutcome launch(unsigned fail_nth) {
    // Each launch gets a fresh child, so the armed failure and the changes to the record end with
    // it and every case starts from the same state.
    return in_child([&] {
      // Armed directly before the launch, so that number 1 is the launch's own first allocation.
      quillet_fail_nth(fail_nth);
      int next = PROCBAND_STATE_LAUNCH;
      procband_process_state(PROCBAND_STATE_LAUNCH, &next);
      ::_exit(next == PROCBAND_STATE_TERMINATE ? procband_ctx.exit_status : 99);
    });
  }

  template <std::size_t N>
  void expect_launches(const AllocationCase (&cases)[N]) {
    for (const AllocationCase& c : cases) {
      SCOPED_TRACE(c.fail_nth);
      const std::string before = output();
      EXPECT_EQ(launch(c.fail_nth).status, c.status);
      EXPECT_EQ(output().substr(before.size()), c.out);
    }
  }

  std::string state_;
  char prog_[5] = "prog";
  char v_[3] = "-V";
  char* argv_[3] = {prog_, v_, nullptr};
};

// These two lines close the output when building the target's vector fails. A failure in the
// debugger's line has a different first line, so that test has its own list.
const std::vector<std::string> kLaunchFailed = {"Failed to fix up process runtime environment",
                                                "Failed to launch target process"};

std::vector<std::string> then(std::vector<std::string> first, const std::vector<std::string>& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

TEST_F(LaunchTest, ModifiedVectorAndItsAllocationFailures) {
  // For two arguments the order is the vector (1), the copy of "prog" (2) and the copy of "-V"
  // (3). An allocation added to the launch moves these numbers, and those of the debugger test
  // too.
  const AllocationCase cases[] = {
      {0, "entry: prog -V\n", 42},
      {1,
       lines(then({"Failed to allocate memory for modified process arguments",
                   "Failed to modify process arguments"},
                  kLaunchFailed)),
       1},
      {2, lines(then({"Failed to duplicate process argument [prog]", "Failed to modify process arguments"},
                     kLaunchFailed)),
       1},
      {3, lines(then({"Failed to duplicate process argument [-V]", "Failed to modify process arguments"},
                     kLaunchFailed)),
       1},
  };
  expect_launches(cases);
}

TEST_F(LaunchTest, ReplacedVectorAndItsAllocationFailures) {
  // The leading space, the tab and the final newline only separate words: the result is two
  // arguments, no empty one, and the original "-V" is gone.
  arguments_from_environment(" -f\t/img.bin\n");
  const std::string flag = "Failed to fix up arguments from [" + path("t/work/args_from_env") + "]";
  // Here the strings come first: the program name (1), the two arguments (2 and 3), then the
  // vector (4). The first three failures name the marker file and end without the general launch
  // messages.
  const AllocationCase cases[] = {
      {0, "entry: prog -f /img.bin\n", 42},
      {1, line("Unable to allocate memory for program name: prog\n") + line(flag), 1},
      {2, line("Unable to allocate memory for argument\n") + line(flag), 1},
      {3, line("Unable to allocate memory for argument\n") + line(flag), 1},
      {4,
       lines(then({"Failed to allocate memory for replaced process arguments",
                   "Failed to replace process arguments"},
                  kLaunchFailed)),
       1},
  };
  expect_launches(cases);
}

TEST_F(LaunchTest, TheDebuggerLineIsBuiltAndTheEntryRunsWithoutIt) {
  // Two spaces stand between the options to show that no empty option comes out of the gap.
  debugger("-a  -b");
  const std::vector<std::string> debugger_failed = {"Failed to get debugger arguments",
                                                    "Failed to launch target process"};
  // Allocations 1 to 3 build the target's vector as in the modified vector test, so the debugger's
  // line starts at 4: its vector, a copy of the whole option string, then one copy for each
  // option.
  const AllocationCase cases[] = {
      {0, "entry: prog -V\n", 42},
      {4, lines(then({"Failed to allocate memory for debugger arguments"}, debugger_failed)), 1},
      {5, lines(then({"Failed to duplicate debugger options"}, debugger_failed)), 1},
      {6, lines(then({"Failed to duplicate debugger option [-a]"}, debugger_failed)), 1},
      {7, lines(then({"Failed to duplicate debugger option [-b]"}, debugger_failed)), 1},
  };
  expect_launches(cases);
}

// Runs in the test process itself, because the allocation counts and the target's vector could not
// be inspected after a child has ended.
TEST_F(LaunchTest, TheVectorBelongsToTheTargetAndNothingElseIsLeft) {
  debugger(nullptr);
  // Counted after debugger() has made its copy, so the differences below come from the launch
  // alone.
  const std::size_t strings = quillet_outstanding(QUILLET_TAG_PROCBAND_BYTE);
  const std::size_t vectors = quillet_outstanding(QUILLET_TAG_PROCBAND_BYTE_VEC);
  int next = PROCBAND_STATE_LAUNCH;
  procband_process_state(PROCBAND_STATE_LAUNCH, &next);
  EXPECT_EQ(next, PROCBAND_STATE_TERMINATE);
  EXPECT_EQ(procband_ctx.exit_status, 42);
  EXPECT_EQ(output(), "entry: prog -V\n");
  EXPECT_EQ(procband_ctx.target_argc, 2);
  ASSERT_NE(procband_ctx.target_argv, nullptr);
  EXPECT_STREQ(procband_ctx.target_argv[1], "-V");
  EXPECT_EQ(procband_ctx.target_argv[2], nullptr);
  EXPECT_NE(procband_ctx.target_argv[0], argv_[0]);  // copies
  // The target's vector and its two strings; the debugger line is gone.
  EXPECT_EQ(quillet_outstanding(QUILLET_TAG_PROCBAND_BYTE), strings + 2);
  EXPECT_EQ(quillet_outstanding(QUILLET_TAG_PROCBAND_BYTE_VEC), vectors + 1);
  EXPECT_EQ(std::getenv("LAUNCHED_BY_GORVU"), nullptr);
  // The strings go before the vector, which holds the pointers to them.
  for (int i = 0; i < procband_ctx.target_argc; ++i) __quillet_free(procband_ctx.target_argv[i]);
  __quillet_free(procband_ctx.target_argv);
}

}  // namespace
}  // namespace procband_test

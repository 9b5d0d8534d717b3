// The state file "<state_dir>/<sentinel>#<pid>_procband_state".
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "launcher_fixture.h"

namespace procband_test {
namespace {

// The tests call the launcher's functions in the test process itself, so the file name carries the
// test's own pid. The second path given to set_record_paths is the one that decides where the
// state file goes.
class StateFileTest : public LauncherTest {
 protected:
  StateFileTest() : state_(make_dir("state")) { set_record_paths(state_, state_, "foo"); }

  std::string state_file() const {
    return state_ + "/foo#" + std::to_string(::getpid()) + "_procband_state";
  }

  std::string state_;
};

TEST_F(StateFileTest, HoldsTheStateNameWithoutANewline) {
  // Two states share the name "up", so the file alone does not tell them apart.
  const std::pair<int, const char*> names[] = {
      {PROCBAND_STATE_DORMANT, "dormant"}, {PROCBAND_STATE_INIT, "init"},
      {PROCBAND_STATE_LAUNCH, "up"},       {PROCBAND_STATE_UP, "up"},
      {PROCBAND_STATE_RESTART, "restart"},
  };
  for (const auto& [state, name] : names) {
    SCOPED_TRACE(name);
    procband_write_state(state);
    // Without truncation, "init" written over "dormant" would read "initant".
    EXPECT_EQ(testsupport::read_file(state_file()), name);  // truncated each time
    struct stat st {};
    ASSERT_EQ(::stat(state_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }
  EXPECT_EQ(output(), "");

  // This state writes no name; it removes the file.
  procband_write_state(PROCBAND_STATE_TERMINATE);
  EXPECT_NE(::access(state_file().c_str(), F_OK), 0);
  EXPECT_EQ(output(), "");

  // Deleting it again fails, and says so.
  procband_write_state(PROCBAND_STATE_TERMINATE);
  EXPECT_EQ(output(), lines({"Failed to delete file [" + state_file() +
                                 "] with error [No such file or directory]",
                             "Failed to delete ProcBand state file [" + state_file() + "]"}));
}

TEST_F(StateFileTest, RefusesAStateWithoutAName) {
  procband_write_state(PROCBAND_STATE_NONE);
  procband_write_state(7);
  EXPECT_EQ(output(), lines({"Attempt to write invalid ProcBand state [0]",
                             "Attempt to write invalid ProcBand state [7]"}));
  // A refused state leaves no file behind, not even an empty one.
  EXPECT_NE(::access(state_file().c_str(), F_OK), 0);
}

TEST_F(StateFileTest, APathThatDoesNotFitEndsTheLauncher) {
  // With "/foo#<pid>_procband_state" the path reaches 500 characters; the
  // name carries the pid of the process that writes it, so the child
  // measures with its own.
  auto dir_reaching_the_limit = [] {
    const std::string tail = "/foo#" + std::to_string(::getpid()) + "_procband_state";
    // With pid 1234 the tail has 24 characters, so the directory gets 476 to make 500.
    std::string dir(PROCBAND_PATH_MAX - tail.size(), 'd');
    dir[0] = '/';
    return dir;
  };
  // The failure ends the process that meets it, so it happens in a child and the test checks the
  // exit status.
  const ChildOutcome child = in_child([&] {
    procband_cleanup();
    set_record_paths(state_, dir_reaching_the_limit(), "foo");
    procband_write_state(PROCBAND_STATE_DORMANT);
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(output(), line("Failed to form ProcBand state file path"));

  // One character less fits (the directory does not exist: the write fails).
  const std::string tail = "/foo#" + std::to_string(::getpid()) + "_procband_state";
  // Dropping the leading slash shortens the path to 499 characters and makes it relative.
  const std::string fits = dir_reaching_the_limit().substr(1);
  procband_cleanup();
  set_record_paths(state_, fits, "foo");
  procband_write_state(PROCBAND_STATE_DORMANT);
  // The output accumulates, so the child's message still stands before the new one.
  EXPECT_EQ(output(), line("Failed to form ProcBand state file path") +
                          line("Failed to write the process state [dormant] to [" + fits + tail +
                               "]"));
}

}  // namespace
}  // namespace procband_test

// The launcher started as the process manager starts it: procband_harness
// with the manager's variables, watched from outside through its output, its
// state file and /proc.  The waits are real: inotify events, and the
// CLOCK_BOOTTIME timer that tries a missing directory every 2 seconds.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "procband.h"
#include "spawned.h"
#include "testsupport.h"
#include "variables.h"

namespace procband_test {
namespace {

// This goes out as PROCESS_SENTINEL and also to StateWatch; the two have to agree for a test to
// find the launcher's state file.
constexpr char kSentinel[] = "harness";
constexpr char kEntryShown[] = "{\"env\":";

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Only quotes and backslashes are escaped, so the text must hold no control characters. For
    // example, a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The entry's first line for ARGV in process PID.
std::string argv_line(const std::vector<std::string>& argv, pid_t pid) {
  // For {"a", "b"} and process 12 this gives {"argv":["a","b"],"pid":12}. Tests pass the
  // launcher's own process number, which proves that the entry runs inside the launcher's process.
  std::string line = "{\"argv\":[";
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i) line += ',';
    line += quoted(argv[i]);
  }
  return line + "],\"pid\":" + std::to_string(pid) + "}";
}

// The entry's second line: each name with its value, or null when unset.
std::string env_line(const std::vector<std::pair<std::string, const char*>>& vars) {
  // A set to "1" and B unset give {"env":{"A":"1","B":null}}. A variable that is set but empty
  // shows as "" and not as null.
  std::string line = kEntryShown + std::string("{");
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (i) line += ',';
    line += quoted(vars[i].first);
    line += ':';
    line += vars[i].second ? quoted(vars[i].second) : std::string("null");
  }
  return line + "}}";
}

// Bound on "about 2 seconds" (the retry of a missing directory, a 2-second
// deadline), with room for a loaded machine.
constexpr double kAboutTwoSeconds = 4.0;

std::string launcher_line(const std::string& text) { return "PROCBAND:   ERR: " + text + "\n"; }

// The search goes on one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool has_timer(Spawned& p) { return !p.timers().empty(); }

// Waits until the launcher sleeps in its poll, so its watches are set: the
// state file is written on entering a state, before the prerequisites are
// looked at, so a change made right after the write could come before them.
void wait_until_polling(Spawned& p) {
  // wchan names the kernel function in which the process sleeps. When kPatience runs out the
  // function simply returns, and the test goes on to its next check.
  const std::string wchan = "/proc/" + std::to_string(p.pid()) + "/wchan";
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
  while (std::chrono::steady_clock::now() < until) {
    if (testsupport::read_file(wchan).find("poll") != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class HarnessTest : public testing::Test {
 protected:
  HarnessTest()
      : dir_(testsupport::make_temp_dir("procband-run")),
        score_(make_dir("score")),
        state_(make_dir("state")),
        trig_(make_dir("trig")) {}
  ~HarnessTest() override { testsupport::remove_tree(dir_); }

  std::string make_dir(const std::string& name) const {
    const std::string p = dir_ + "/" + name;
    // ASSERT_ macros need a void function, and the constructor calls this for its members, so a
    // failure is recorded and the path is returned anyway.
    if (::mkdir(p.c_str(), 0755) != 0) ADD_FAILURE() << "mkdir " << p;
    return p;
  }
  std::string write(const std::string& path, const std::string& data = "") const {
    testsupport::write_file(path, data);
    return path;
  }

  // The manager's variables for a launch with nothing to wait for, and no
  // launcher variable of the caller.
  testsupport::RunOptions options(const std::map<std::string, std::string>& env) const {
    // The first loop lists the launcher's own names by index, the second adds further ones, among
    // them those the prelaunch hook reads. A value inherited from the caller could change the
    // outcome of a test.
    testsupport::RunOptions opts;
    for (int i = 0; i < PROCBAND_VAR_COUNT; ++i) opts.unset_env.push_back(procband::variable_name(i));
    for (const char* name : {"PROCESS_ARGUMENTS", "ENTRY_SHOW", "ENTRY_SLEEP", "ENTRY_RC",
                             "ENTRY_WAIT_STDIN", "PRELAUNCH_ADD", "PRELAUNCH_COUNT", "PRELAUNCH_RC"}) {
      opts.unset_env.push_back(name);
    }
    opts.env = {{"LAUNCHED_BY_GORVU", "1"},       {"PROCESS_SCOREBOARD_DIR", score_},
                {"PVQ_STATE_DIR", state_},        {"PROCESS_SENTINEL", kSentinel},
                {"TARGET_PROC_PATH", "/usr/sbin/harness"},
                {"HOLD_FAILURES", "3"},           {"HOLD_INTERVAL", "60"},
                {"ENTRY_SHOW", "LAUNCHED_BY_GORVU"},
                // A preloaded hook comes before the sanitizer runtime.
                {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    // ENV wins over the defaults above. An empty value sets the variable to an empty string and
    // does not unset it, a difference the direct-start test relies on.
    for (const auto& [name, value] : env) opts.env[name] = value;
    opts.cwd = dir_;
    return opts;
  }

  std::unique_ptr<Spawned> start(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {}) const {
    std::vector<std::string> argv{PROCBAND_HARNESS};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Spawned>(argv, options(env));
  }

  // Names left in the state directory.
  std::vector<std::string> state_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(state_)) {
      names.push_back(e.path().filename());
    }
    return names;
  }

  // This has to be declared before the other three: members are initialised in declaration order,
  // and make_dir() builds their paths from it.
  std::string dir_;
  std::string score_;
  std::string state_;
  std::string trig_;
};

// ---- under the manager, nothing to wait for ---------------------------

TEST_F(HarnessTest, WithoutTriggersTheEntryRunsAtOnceWithCopiesOfItsArguments) {
  // The watch exists before the launcher starts, so the early state writes happen under it. The
  // entry then waits on its standard input, which holds the process in the "up" state until
  // close_stdin().
  StateWatch watch(state_, kSentinel);
  auto p = start({"one", "two words"}, {{"ENTRY_WAIT_STDIN", "1"}, {"ENTRY_RC", "7"}});
  ASSERT_TRUE(p->wait_for_out(kEntryShown)) << p->out();
  const std::vector<std::string> lines = p->out_lines();
  ASSERT_EQ(lines.size(), 2u) << p->out();
  EXPECT_EQ(lines[0], argv_line({PROCBAND_HARNESS, "one", "two words"}, p->pid()));
  // LAUNCHED_BY_GORVU is gone from the environment by the time the entry runs; a direct start,
  // tested next, leaves it as it was.
  EXPECT_EQ(lines[1], env_line({{"LAUNCHED_BY_GORVU", nullptr}}));
  // While the entry runs: "up", and the timer is closed.
  EXPECT_EQ(testsupport::read_file(watch.file(*p)), "up");
  for (const std::string& d : p->descriptors()) EXPECT_NE(d, "anon_inode:[timerfd]");
  p->close_stdin();
  EXPECT_EQ(p->wait(), 7);
  EXPECT_TRUE(state_files().empty());
  EXPECT_EQ(p->out().find("PROCBAND"), std::string::npos);
}

TEST_F(HarnessTest, DirectStartLeavesArgumentsAndFilesAlone) {
  // Either an empty LAUNCHED_BY_GORVU or a set PROCESS_UNDER_DEBUGGER gives a direct start. In the
  // second case the default "1" stays in place and the entry sees it.
  const std::map<std::string, std::string> starts[] = {
      {{"LAUNCHED_BY_GORVU", ""}},
      {{"PROCESS_UNDER_DEBUGGER", "1"}},
  };
  for (const auto& env : starts) {
    SCOPED_TRACE(env.begin()->first);
    auto p = start({"-V"}, env);
    EXPECT_EQ(p->wait(), 0);
    const std::vector<std::string> lines = p->out_lines();
    ASSERT_EQ(lines.size(), 2u) << p->out();
    EXPECT_EQ(lines[0], argv_line({PROCBAND_HARNESS, "-V"}, p->pid()));
    EXPECT_EQ(lines[1], env_line({{"LAUNCHED_BY_GORVU", env.count("LAUNCHED_BY_GORVU")
                                                            ? ""
                                                            : "1"}}));
    EXPECT_TRUE(state_files().empty());
  }
}

// ---- prerequisites ---------------------------------------------------

TEST_F(HarnessTest, AFileCreatedWhileDormantLaunches) {
  const std::string trigger = trig_ + "/startup";
  StateWatch watch(state_, kSentinel);
  auto p = start({}, {{"SYSTEM_STARTUP_TRIGGER", trigger}});
  ASSERT_TRUE(watch.wait_for(*p, "dormant"));
  // Waiting on inotify alone: no timer.
  EXPECT_FALSE(has_timer(*p));
  EXPECT_EQ(p->out(), "");
  // There is no need to wait for the poll first, because this test expects a launch and does not
  // follow the state writes in between.
  write(trigger);
  ASSERT_TRUE(p->wait_for_out(kEntryShown)) << p->out();
  EXPECT_EQ(p->wait(), 0);
  EXPECT_EQ(p->out_lines().size(), 2u) << p->out();
  EXPECT_TRUE(state_files().empty());
}

TEST_F(HarnessTest, ChassisStateMustBeginWithCompatible) {
  const std::string trigger = trig_ + "/chassis";
  {
    SCOPED_TRACE("compatible at the start");
    write(trigger, "compatible\n");
    auto p = start({}, {{"CHASSIS_STATE_TRIGGER", trigger}});
    EXPECT_EQ(p->wait(), 0);
    EXPECT_EQ(p->out_lines().size(), 2u) << p->out();
  }
  SCOPED_TRACE("rewritten until it begins with compatible");
  write(trigger, "compat");
  StateWatch watch(state_, kSentinel);
  auto p = start({}, {{"CHASSIS_STATE_TRIGGER", trigger}});
  ASSERT_TRUE(watch.wait_for(*p, "dormant"));
  // A look that finds a prerequisite unmet writes "dormant" again, and next_write() waits for
  // that. A file changed before the watch is set would cause no event, and so no write to wait
  // for.
  wait_until_polling(*p);
  // The wanted word is in this content but not at its start, so the launcher wakes, looks and
  // stays dormant.
  write(trigger, "incompatible");
  EXPECT_EQ(watch.next_write(*p), "dormant");
  EXPECT_EQ(p->out(), "");
  write(trigger, "compatible");
  EXPECT_EQ(p->wait(), 0);
  EXPECT_EQ(p->out_lines().size(), 2u) << p->out();
}

// A FIFO named as the chassis state is no state yet: the launcher stays
// dormant instead of waiting for a writer, and launches once a file that
// begins with compatible takes its place.
TEST_F(HarnessTest, AFifoAsTheChassisStateIsNotReady) {
  const std::string trigger = trig_ + "/chassis";
  // Opening a FIFO to read blocks until a writer comes, unless O_NONBLOCK is given. This one has
  // no writer, so a blocking open would keep the launcher from getting back to its poll.
  ASSERT_EQ(::mkfifo(trigger.c_str(), 0644), 0);
  StateWatch watch(state_, kSentinel);
  auto p = start({}, {{"CHASSIS_STATE_TRIGGER", trigger}});
  ASSERT_TRUE(watch.wait_for(*p, "dormant"));
  EXPECT_FALSE(has_timer(*p));
  EXPECT_EQ(p->out(), "");
  // Written outside the watched directory, so the rename is the one change seen there, and it
  // replaces the FIFO in a single step. Both places are under dir_, since rename() does not cross
  // file systems.
  const std::string state = write(dir_ + "/.chassis.tmp", "compatible\n");
  ASSERT_EQ(std::rename(state.c_str(), trigger.c_str()), 0);
  EXPECT_EQ(p->wait(), 0);
  EXPECT_EQ(p->out_lines().size(), 2u) << p->out();
}

TEST_F(HarnessTest, AMissingDirectoryIsPolledOnABoottimeTimer) {
  const std::string later = dir_ + "/later";
  StateWatch watch(state_, kSentinel);
  auto p = start({}, {{"PROCESS_STARTUP_TRIGGER", later + "/startup"}});
  const std::string missing = "Watch directory [" + later + "] not created yet. Activate pulling";
  ASSERT_TRUE(p->wait_for_out(missing)) << p->out();
  ASSERT_TRUE(p->wait_until([&] { return has_timer(*p); }));
  const std::string timer = p->timers().at(0);
  EXPECT_NE(timer.find("clockid: 7\n"), std::string::npos) << timer;         // CLOCK_BOOTTIME
  EXPECT_NE(timer.find("settime flags: 01\n"), std::string::npos) << timer;  // absolute
  // A zero interval makes the timer fire once, so it has to be armed again for each further try.
  EXPECT_NE(timer.find("it_interval: (0, 0)\n"), std::string::npos) << timer;
  EXPECT_EQ(testsupport::read_file(watch.file(*p)), "dormant");

  // No watch covers the missing directory, so it takes the next timer try to find it. The clock is
  // read after the file exists: at most about 2 seconds remain until that try, and 4.0 leaves a
  // margin.
  ASSERT_EQ(::mkdir(later.c_str(), 0755), 0);
  write(later + "/startup");
  const double created = monotonic_seconds();
  ASSERT_TRUE(p->wait_for_out(kEntryShown)) << p->out();
  EXPECT_LT(monotonic_seconds() - created, kAboutTwoSeconds);  // the next try
  EXPECT_EQ(p->wait(), 0);
  // Polling is announced once, however many tries follow. Two failed tries, for example, give
  // three ERR lines: two inotify errors and this announcement, which is the + 1 below.
  EXPECT_EQ(occurrences(p->out(), missing), 1u) << p->out();
  // Besides that line, only the failed tries to watch the directory.
  EXPECT_EQ(occurrences(p->out(), "Error [No such file or directory] while adding inotify watch for [" +
                                      later + "]") + 1,
            occurrences(p->out(), "PROCBAND:   ERR: "))
      << p->out();
}

TEST_F(HarnessTest, UcodeIfdevPrerequisitesAreGivenUpAtTheirDeadline) {
  const double started = monotonic_seconds();
  auto p = start({}, {{"UCODE_IFDEV_WAIT_TIME", "2"},
                      {"UCODE_IFDEV_REQ_TRIGGER", trig_ + "/req"},
                      {"UCODE_IFDEV_REP_TRIGGER", trig_ + "/rep"}});
  // Neither trigger file is created in this test, so it is the 2-second deadline that lets the
  // launch through.
  ASSERT_TRUE(p->wait_until([&] { return has_timer(*p); }));
  EXPECT_NE(p->timers().at(0).find("clockid: 7\n"), std::string::npos);
  ASSERT_TRUE(p->wait_for_out(kEntryShown)) << p->out();
  const double waited = monotonic_seconds() - started;
  // Timing starts before the process does. At least 1.0 second shows that the launcher waited and
  // did not launch at once; the upper bound is the deadline with its margin.
  EXPECT_GE(waited, 1.0);
  EXPECT_LE(waited, kAboutTwoSeconds);
  EXPECT_EQ(p->wait(), 0);
  EXPECT_EQ(p->out_lines().size(), 2u) << p->out();
}

TEST_F(HarnessTest, DeletingAMetFileWhileDormantChangesNoState) {
  const std::string first = write(trig_ + "/controller");
  const std::string second = trig_ + "/startup";
  StateWatch watch(state_, kSentinel);
  auto p = start({}, {{"CHASSIS_CONTROLLER_TRIGGER", first}, {"SYSTEM_STARTUP_TRIGGER", second}});
  ASSERT_TRUE(watch.wait_for(*p, "dormant"));
  wait_until_polling(*p);
  // The launcher has already found this file. The event from its removal makes it check again and
  // take the slot back to unmet, while it stays dormant.
  ASSERT_EQ(::unlink(first.c_str()), 0);
  EXPECT_EQ(watch.next_write(*p), "dormant");
  // The later file alone is not enough now.
  write(second);
  EXPECT_EQ(watch.next_write(*p), "dormant");
  EXPECT_EQ(p->out(), "");
  write(first);
  EXPECT_EQ(p->wait(), 0);
  EXPECT_EQ(p->out_lines().size(), 2u) << p->out();
}

TEST_F(HarnessTest, AFileNoSlotNamesChangesNothing) {
  const std::string trigger = trig_ + "/startup";
  StateWatch watch(state_, kSentinel);
  auto p = start({}, {{"SYSTEM_STARTUP_TRIGGER", trigger}});
  ASSERT_TRUE(watch.wait_for(*p, "dormant"));
  wait_until_polling(*p);
  // The name begins like the trigger but belongs to another file. The further "dormant" shows that
  // the launcher woke for it, looked and went back to waiting.
  write(trig_ + "/startup.other");
  EXPECT_EQ(watch.next_write(*p), "dormant");
  EXPECT_EQ(p->out(), "");
  write(trigger);
  EXPECT_EQ(p->wait(), 0);
}

// A directory found missing only once an earlier prerequisite is met must
// still be polled: the timer, closed while there was nothing to wait for,
// is armed again.
TEST_F(HarnessTest, ADirectoryFoundMissingLaterIsStillPolled) {
  const std::string first = trig_ + "/controller";
  const std::string later = dir_ + "/later";
  StateWatch watch(state_, kSentinel);
  // The controller slot comes before the system startup slot, and the check stops at the first one
  // not met. The missing directory therefore stays unnoticed, and no timer exists, until the first
  // file is written.
  auto p = start({}, {{"CHASSIS_CONTROLLER_TRIGGER", first},
                      {"SYSTEM_STARTUP_TRIGGER", later + "/startup"}});
  ASSERT_TRUE(watch.wait_for(*p, "dormant"));
  EXPECT_FALSE(has_timer(*p));
  write(first);
  ASSERT_TRUE(p->wait_for_out("Watch directory [" + later + "] not created yet")) << p->out();
  ASSERT_TRUE(p->wait_until([&] { return has_timer(*p); }, 4.0)) << "no timer for " << later;
  ASSERT_EQ(::mkdir(later.c_str(), 0755), 0);
  write(later + "/startup");
  const double created = monotonic_seconds();
  ASSERT_TRUE(p->wait_for_out(kEntryShown, 5.0)) << p->out();
  EXPECT_LT(monotonic_seconds() - created, kAboutTwoSeconds);
  EXPECT_EQ(p->wait(), 0);
}

// Written under another name and renamed into place, as files are written
// atomically; the rename is all the watched directory sees.
TEST_F(HarnessTest, AFileRenamedIntoPlaceLaunches) {
  const std::string trigger = trig_ + "/startup";
  const std::string temporary = write(dir_ + "/.startup.tmp", "ready");
  StateWatch watch(state_, kSentinel);
  auto p = start({}, {{"SYSTEM_STARTUP_TRIGGER", trigger}});
  ASSERT_TRUE(watch.wait_for(*p, "dormant"));
  // A rename raises no create or close event in the target directory, only a moved-in one, so a
  // watch without IN_MOVED_TO would sleep on.
  ASSERT_EQ(std::rename(temporary.c_str(), trigger.c_str()), 0);
  ASSERT_TRUE(p->wait_for_out(kEntryShown, 5.0)) << p->out();
  EXPECT_EQ(p->wait(), 0);
}

// ---- launch ----------------------------------------------------------

class LaunchRunTest : public HarnessTest {
 protected:
  // A QEL trigger in DIR with work/env holding ENV and, when FLAG is set,
  // work/args_from_env.
  std::string qel(const std::string& dir, const std::string& env, bool flag) const {
    ::mkdir(dir.c_str(), 0755);
    ::mkdir((dir + "/work").c_str(), 0755);
    // An empty ENV writes no work/env file at all. The trigger itself is written last and exists
    // before the launcher starts, so there is nothing to wait for.
    if (!env.empty()) write(dir + "/work/env", env);
    if (flag) write(dir + "/work/args_from_env");
    return write(dir + "/trig");
  }
};

TEST_F(LaunchRunTest, WorkDirectoryGivesEnvironmentAndArguments) {
  // The empty line in the file and the double and trailing spaces in PROCESS_ARGUMENTS must not
  // turn into entries. The flag file makes the variable replace "-V", while argv[0] stays.
  const std::string trigger = qel(dir_ + "/t", "A=1\n\nB=2\n", true);
  auto p = start({"-V"}, {{"QEL_TRIGGER", trigger},
                          {"PROCESS_ARGUMENTS", "-f  /img.bin "},
                          {"ENTRY_SHOW", "A,B,LAUNCHED_BY_GORVU"}});
  EXPECT_EQ(p->wait(), 0);
  const std::vector<std::string> lines = p->out_lines();
  ASSERT_EQ(lines.size(), 2u) << p->out();
  EXPECT_EQ(lines[0], argv_line({PROCBAND_HARNESS, "-f", "/img.bin"}, p->pid()));
  EXPECT_EQ(lines[1], env_line({{"A", "1"}, {"B", "2"}, {"LAUNCHED_BY_GORVU", nullptr}}));
}

TEST_F(LaunchRunTest, ProcessArgumentsTakeAtMost126Words) {
  const std::string trigger = qel(dir_ + "/t", "", true);
  const std::string flag = dir_ + "/t/work/args_from_env";
  // 126 words and the program name make 127 arguments, which still launch; one more word is
  // refused and the entry does not run.
  for (int words : {126, 127}) {
    SCOPED_TRACE(words);
    std::string value;
    std::vector<std::string> expected{PROCBAND_HARNESS};
    for (int i = 0; i < words; ++i) {
      std::string word(1, 'w');
      word += std::to_string(i);
      if (i) value += ' ';
      value += word;
      expected.push_back(word);
    }
    auto p = start({}, {{"QEL_TRIGGER", trigger}, {"PROCESS_ARGUMENTS", value}});
    if (words == 126) {
      EXPECT_EQ(p->wait(), 0);
      ASSERT_FALSE(p->out_lines().empty());
      EXPECT_EQ(p->out_lines()[0], argv_line(expected, p->pid()));
    } else {
      EXPECT_EQ(p->wait(), 1);
      // The first message brings its own newline and launcher_line() adds another, so an empty
      // line stands between the two errors.
      EXPECT_EQ(p->out(), launcher_line("Too many arguments\n") +
                              launcher_line("Failed to fix up arguments from [" + flag + "]"));
    }
    EXPECT_TRUE(state_files().empty());
  }
}

TEST_F(LaunchRunTest, TheFlagWantsProcessArgumentsSet) {
  const std::string trigger = qel(dir_ + "/t", "", true);
  const std::string flag = dir_ + "/t/work/args_from_env";
  {
    SCOPED_TRACE("unset");
    auto p = start({"-V"}, {{"QEL_TRIGGER", trigger}});
    EXPECT_EQ(p->wait(), 1);
    EXPECT_EQ(p->out(), launcher_line("PROCESS_ARGUMENTS env not set\n") +
                            launcher_line("Failed to fix up arguments from [" + flag + "]"));
  }
  SCOPED_TRACE("empty");
  // An empty value is still a set one: it holds no words, so "-V" is dropped and the program name
  // alone is left.
  auto p = start({"-V"}, {{"QEL_TRIGGER", trigger}, {"PROCESS_ARGUMENTS", ""}});
  EXPECT_EQ(p->wait(), 0);
  ASSERT_FALSE(p->out_lines().empty());
  EXPECT_EQ(p->out_lines()[0], argv_line({PROCBAND_HARNESS}, p->pid()));
}

// The work directory's paths are formed in 128-byte buffers; a path that
// does not fit is refused, never cut.
TEST_F(LaunchRunTest, WorkPathsThatDoNotFitAreRefused) {
  struct Row {
    std::size_t dir_length;
    const char* refusal;  // nullptr: launches
  };
  // /work/args_from_env has 19 characters: 108 + 19 = 127 fits with its final null, 109 + 19 = 128
  // does not. /work/env has 9, so at 119 it reaches 128 too, and its message comes first. At 122
  // the trigger path, with /trig, has 127 characters and is itself refused before either. The flag
  // file does not exist in these rows; its path has to fit all the same.
  const Row rows[] = {
      {108, nullptr},
      {109, "The path to QEL's argument indication file is too long"},
      {119, "The path to QEL's env file is too long"},
      {122, "The path to TMV_QEL trigger is too long"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dir_length);
    // Pads the name to reach the exact length: with a dir_ of 20 characters and the slash, 108
    // takes 87 letters. A dir_ longer than 107 characters would make the unsigned subtraction
    // wrap.
    const std::string dir = dir_ + "/" + std::string(row.dir_length - dir_.size() - 1, 'd');
    ASSERT_EQ(dir.size(), row.dir_length);
    const std::string trigger = qel(dir, "A=1\n", false);
    auto p = start({}, {{"QEL_TRIGGER", trigger}, {"ENTRY_SHOW", "A"}});
    if (!row.refusal) {
      EXPECT_EQ(p->wait(), 0);
      EXPECT_NE(p->out().find(env_line({{"A", "1"}})), std::string::npos) << p->out();
    } else {
      EXPECT_EQ(p->wait(), 1);
      EXPECT_EQ(p->out(), launcher_line(row.refusal));
    }
    EXPECT_TRUE(state_files().empty());
    testsupport::remove_tree(dir);
  }
}

// A trigger path of 128 characters or more cut to 127 would end inside a
// directory name, and the work directory of its parent would be used.
TEST_F(LaunchRunTest, ALongTriggerPathIsNotCutToAnotherDirectory) {
  const std::string trigger = qel(dir_ + "/" + std::string(130, 'q'), "", false);
  ASSERT_GT(trigger.size(), 127u);
  ASSERT_LT(dir_.size() + 1, 127u);  // the cut falls inside the long name
  ::mkdir((dir_ + "/work").c_str(), 0755);
  // A cut path would lead to this file: the parent of the long name is dir_, so its work/env would
  // be read and the entry would show A as EVIL. The output must be the refusal alone.
  write(dir_ + "/work/env", "A=EVIL\n");
  auto p = start({}, {{"QEL_TRIGGER", trigger}, {"ENTRY_SHOW", "A"}});
  EXPECT_EQ(p->wait(), 1);
  EXPECT_EQ(p->out(), launcher_line("The path to TMV_QEL trigger is too long"));
}

TEST_F(LaunchRunTest, ThePrelaunchHookAddsArguments) {
  const std::string trigger = qel(dir_ + "/t", "", true);
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> argv;
  };
  // The first case keeps the given arguments, the second replaces them through the flag file.
  // "--extra" comes last in both, so the hook runs after PROCESS_ARGUMENTS has been applied.
  const Case cases[] = {
      {"modified", {}, {PROCBAND_HARNESS, "-V", "--extra"}},
      {"replaced",
       {{"QEL_TRIGGER", trigger}, {"PROCESS_ARGUMENTS", "-f /img.bin"}},
       {PROCBAND_HARNESS, "-f", "/img.bin", "--extra"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> env = c.env;
    env["LD_PRELOAD"] = PRELAUNCH_HOOK;
    env["PRELAUNCH_ADD"] = "--extra";
    auto p = start({"-V"}, env);
    EXPECT_EQ(p->wait(), 0);
    ASSERT_FALSE(p->out_lines().empty()) << p->err();
    EXPECT_EQ(p->out_lines()[0], argv_line(c.argv, p->pid()));
  }
}

TEST_F(LaunchRunTest, AFailingHookOrABadCountFailsTheLaunch) {
  // In the two PRELAUNCH_COUNT cases the hook itself returns 0, so it is the launcher that has to
  // refuse a count that is too large or negative.
  const std::map<std::string, std::string> hooks[] = {
      {{"PRELAUNCH_RC", "1"}},
      {{"PRELAUNCH_COUNT", "129"}},
      {{"PRELAUNCH_COUNT", "-1"}},
  };
  for (const auto& hook : hooks) {
    SCOPED_TRACE(hook.rbegin()->first + "=" + hook.rbegin()->second);
    std::map<std::string, std::string> env = hook;
    env["LD_PRELOAD"] = PRELAUNCH_HOOK;
    auto p = start({"-V"}, env);
    EXPECT_EQ(p->wait(), 1) << p->err();
    EXPECT_EQ(p->out(), launcher_line("Application prelaunch handler failed") +
                            launcher_line("Failed to fix up process runtime environment") +
                            launcher_line("Failed to launch target process"));
    EXPECT_TRUE(state_files().empty());
  }
}

TEST_F(LaunchRunTest, UnderADebuggerTheEntryStillRunsInProcess) {
  // /bin/true would print nothing if it ran in place of the entry, so the entry's line with the
  // launcher's own process number shows that it did not. Waiting on standard input keeps the
  // process alive while /proc is read.
  auto p = start({"x"}, {{"PROCESS_DEBUGGER", "/bin/true"},
                         {"PROCESS_DEBUGGER_OPTIONS", "-a  -b"},
                         {"ENTRY_WAIT_STDIN", "1"}});
  ASSERT_TRUE(p->wait_for_out(kEntryShown)) << p->out();
  EXPECT_EQ(p->out_lines()[0], argv_line({PROCBAND_HARNESS, "x"}, p->pid()));
  // No other process was started.
  const std::string pid = std::to_string(p->pid());
  EXPECT_EQ(testsupport::read_file("/proc/" + pid + "/task/" + pid + "/children"), "");
  p->close_stdin();
  EXPECT_EQ(p->wait(), 0);
}

}  // namespace
}  // namespace procband_test

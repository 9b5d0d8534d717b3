// labelprep run for real inside the sandbox of tests/nsrun --sandbox: the
// sandbox's /etc, /sbin, /sys and /platform-specific are a fresh copy of the
// template (an enforcing configuration, "N\n" in the switch, the fake SELinux
// tools in /sbin) for every case.  This program holds none of labelprep's
// code; it starts labelprep and its test builds through labelprep_guard only.
#include <dirent.h>
#include <linux/magic.h>
#include <selinux/selinux.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "sandbox_check.h"
#include "testsupport.h"

using testsupport::read_file;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::write_file;

namespace {

// Holds "N\n" in a fresh sandbox and "Y\n" after a full run. Cases compare the whole content,
// newline included.
constexpr const char* kSwitch = "/sys/module/module/parameters/sig_enforce";
constexpr const char* kConfig = "/etc/selinux/config";
// Must equal the template's config byte for byte: the hook cases compare it with what ends up in
// /etc/selinux or /etc/selinux.bootstrap.
constexpr const char* kDefaultConfig = "SELINUX=enforcing\nSELINUXTYPE=targeted\n";
// Absent until a fake tool runs, and it accumulates over several runs in one case, so a case that
// checks each run separately has to delete it in between.
constexpr const char* kCalls = "/calls.log";
constexpr const char* kNote = "LABELPREP_TEST_NOTE";
constexpr const char* kPlatform = "LABELPREP_TEST_PLATFORM";
constexpr const char* kPostStatus = "LABELPREP_TEST_POST_STATUS";

using Argv = std::vector<std::string>;
// Whole argument vectors, argv[0] included, because the fake tools log that too and the comparison
// is exact.
const Argv kLoad = {"/sbin/load_policy", "-i"};
// The targeted path is expected even for a configuration without a SELINUXTYPE line, as in the
// Permissive row.
const Argv kRelabel = {"/sbin/setfiles", "-V",
                       "/etc/selinux/targeted/contexts/files/file_contexts", "/"};

struct Call {
  Argv argv;
  std::string note;
  bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
  os << "{";
  for (const auto& a : c.argv) os << '"' << a << "\" ";
  return os << c.note << "}";
}

// Gives each call the same note. The default matches what a fake tool logs when the note variable
// is unset, which is how start() leaves it unless a case sets it.
std::vector<Call> calls_of(const std::vector<Argv>& argvs, const std::string& note = "no note") {
  std::vector<Call> out;
  for (const auto& a : argvs) out.push_back({a, note});
  return out;
}

// Uses lstat, so a dangling symbolic link counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The calls the fake tools logged: argument lines up to a note line each.
std::vector<Call> logged_calls() {
  // Splits the log at note lines: "/sbin/load_policy", "-i", "no note" becomes one call with two
  // arguments and that note. An argument that itself looked like a note line would end its record
  // early. With no log file the result is empty, meaning no tool ran.
  std::vector<Call> calls;
  if (!exists(kCalls)) return calls;
  std::istringstream in(read_file(kCalls));
  Call current;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("note=", 0) == 0 || line == "no note") {
      current.note = line;
      calls.push_back(current);
      current = {};
    } else {
      current.argv.push_back(line);
    }
  }
  EXPECT_TRUE(current.argv.empty()) << "a call record without its note line";
  return calls;
}

// A directory that cannot be opened gives the same empty set as an empty one.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

void make_dirs(const std::string& path) {
  // Creates each prefix in turn: for "/etc/selinux.bootstrap" pos becomes 4 and "/etc" is tried,
  // then npos, where substr yields the whole path and the loop ends. Errors of mkdir are ignored
  // because leading directories usually exist; the check after the loop decides.
  for (size_t pos = 1; pos != std::string::npos;) {
    pos = path.find('/', pos + 1);
    mkdir(path.substr(0, pos).c_str(), 0755);
  }
  ASSERT_TRUE(exists(path)) << path;
}

// A policy directory whose configuration names its owner in a comment.
std::string make_policy_dir(const std::string& dir, const std::string& mode,
                            const std::string& owner) {
  make_dirs(dir);
  // The owner line makes configurations with the same mode differ, so reading /etc/selinux/config
  // later tells which directory now stands there.
  std::string config = "SELINUX=" + mode + "\n# " + owner + "\n";
  write_file(dir + "/config", config);
  return config;
}

// The action applies to runs started after this call. The cases use "exit N", "kill" and "stop
// FILE"; without such a file the fake tool succeeds.
void fake_does(const std::string& tool, const std::string& action) {
  write_file("/fake/" + tool, action + "\n");
}

// Runs PROGRAM (labelprep or one of its test builds) through the guard.
RunResult start(const char* program, const Argv& args = {}, RunOptions opts = {}) {
  Argv argv{LABELPREP_GUARD, program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Variables the case does not set are removed, so a value inherited from the caller's
  // environment cannot change the outcome.
  for (const char* v : {kNote, kPlatform, kPostStatus})
    if (!opts.env.count(v)) opts.unset_env.push_back(v);
  return testsupport::run(argv, opts);
}

// Base of the cases that need the sandbox. A failed assertion in SetUp keeps the test body from
// running, so nothing is changed or started when the place is wrong or already used.
class InSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_NSRUN();
    ASSERT_EQ(labelprep_test::sandbox_problem(), "")
        << "this program runs only under tests/nsrun --sandbox";
    // The cases change the sandbox: each needs the template as nsrun copied it.
    ASSERT_EQ(mkdir("/.case-started", 0755), 0)
        << "one case per sandbox (run with --gtest_filter)";
  }
};

// ---- the run, row by row ------------------------------------------------

// What to do to a fake tool before the run: "" leaves it, "missing" removes
// it, "noexec" takes its execute permission, anything else goes to /fake.
void prepare_tool(const std::string& tool, const std::string& how) {
  std::string path = "/sbin/" + tool;
  if (how.empty()) return;
  if (how == "missing") {
    ASSERT_EQ(unlink(path.c_str()), 0);
  } else if (how == "noexec") {
    // With no execute bit at all, even root gets EACCES from exec, which the row expects as
    // "Permission denied".
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  } else {
    fake_does(tool, how);
  }
}

constexpr const char* kNoConfig = nullptr;
// Compared by address, not by text, so a row has to use this constant itself.
constexpr const char* kConfigDir = "<directory>";
// Kept apart from the modes libselinux reports: 1 enforcing, 0 permissive, -1 disabled.
constexpr int kUnread = -2;  // libselinux cannot tell the mode

// config, load and relabel set the scene; mode is checked against libselinux before the run;
// status, err and calls are the exact result expected, calls in order. The mode of a row without a
// configuration is not checked.
struct RunRow {
  const char* name;
  const char* config;
  int mode;  // what selinux_getenforcemode reports for the config
  const char* load;
  const char* relabel;
  int status;
  std::string err;
  std::vector<Argv> calls;
};

const std::string kLoadMissing = "labelprep: /sbin/load_policy not run: No such file or directory\n";
const std::string kRelabelMissing = "labelprep: /sbin/setfiles not run: No such file or directory\n";
constexpr const char* kEnforcing = "SELINUX=enforcing\n";

// Three rules show in the rows. No configuration or a disabled one runs neither tool, and the
// tools are set to fail there so that a stray call would also change the status. A mode that
// cannot be read still runs both. A load_policy that ran and failed ends the run with its status,
// while a tool that could not be started is only reported and the run goes on with status 0.
const RunRow kRunRows[] = {
    {"NoConfig", kNoConfig, 0, "exit 3", "exit 5", 0, "", {}},
    {"Disabled", "SELINUX=disabled\nSELINUXTYPE=targeted\n", -1, "exit 3", "exit 5", 0, "", {}},
    {"Enforcing", "SELINUX=enforcing\nSELINUXTYPE=targeted\n", 1, "", "", 0, "", {kLoad, kRelabel}},
    {"Permissive", "SELINUX=permissive\n", 0, "", "", 0, "", {kLoad, kRelabel}},
    {"NoSelinuxLine", "SELINUXTYPE=targeted\n", kUnread, "", "", 0, "", {kLoad, kRelabel}},
    {"BogusMode", "SELINUX=bogus\n", kUnread, "", "", 0, "", {kLoad, kRelabel}},
    {"ConfigIsADirectory", kConfigDir, kUnread, "", "", 0, "", {kLoad, kRelabel}},
    {"LoadExits3", kEnforcing, 1, "exit 3", "", 3, "", {kLoad}},
    {"LoadKilled", kEnforcing, 1, "kill", "", 9, "", {kLoad}},
    {"RelabelExits5", kEnforcing, 1, "", "exit 5", 5, "", {kLoad, kRelabel}},
    {"LoadMissing", kEnforcing, 1, "missing", "", 0, kLoadMissing, {kRelabel}},
    {"LoadNotExecutable", kEnforcing, 1, "noexec", "", 0,
     "labelprep: /sbin/load_policy not run: Permission denied\n", {kRelabel}},
    {"RelabelMissing", kEnforcing, 1, "", "missing", 0, kRelabelMissing, {kLoad}},
    {"BothMissing", kEnforcing, 1, "missing", "missing", 0, kLoadMissing + kRelabelMissing, {}},
};

void PrintTo(const RunRow& row, std::ostream* os) { *os << row.name; }

class Run : public InSandbox, public ::testing::WithParamInterface<RunRow> {};

TEST_P(Run, WritesTheSwitchAndMakesExactlyTheCalls) {
  const RunRow& row = GetParam();
  if (row.config == kNoConfig) {
    ASSERT_EQ(unlink(kConfig), 0);
  } else if (row.config == kConfigDir) {
    // The template's file has to go first, or mkdir would fail with EEXIST.
    ASSERT_EQ(unlink(kConfig), 0);
    ASSERT_EQ(mkdir(kConfig, 0755), 0);
  } else {
    write_file(kConfig, row.config);
  }
  if (row.config != kNoConfig) {
    // What the linked libselinux makes of this configuration.
    int mode = 99;
    // Asked in this process, before labelprep starts, so a libselinux that reads the configuration
    // differently shows up as such. The initial 99 matches no row, so a mode left unset fails the
    // comparison.
    int rc = selinux_getenforcemode(&mode);
    if (row.mode == kUnread) {
      EXPECT_EQ(rc, -1) << "mode " << mode;
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(mode, row.mode);
    }
  }
  prepare_tool("load_policy", row.load);
  prepare_tool("setfiles", row.relabel);

  RunResult r = start(LABELPREP);
  EXPECT_EQ(r.status, row.status);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, row.err);
  EXPECT_EQ(logged_calls(), calls_of(row.calls));
  // Holds for each row: neither a disabled mode nor a failing tool keeps the switch from being
  // written.
  EXPECT_EQ(read_file(kSwitch), "Y\n");
}

// The row name ends the test name, as in
// Table/Run.WritesTheSwitchAndMakesExactlyTheCalls/LoadExits3, so a filter can pick one row for
// each sandbox.
INSTANTIATE_TEST_SUITE_P(Table, Run, ::testing::ValuesIn(kRunRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the switch, arguments and environment --------------------------------

void expect_full_run(const RunResult& r, const std::string& note = "no note") {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(logged_calls(), calls_of({kLoad, kRelabel}, note));
}

TEST_F(InSandbox, NoSwitchFileChangesNothing) {
  ASSERT_EQ(unlink(kSwitch), 0);
  expect_full_run(start(LABELPREP));
  EXPECT_FALSE(exists(kSwitch)) << "the switch is opened, never created";
}

TEST_F(InSandbox, ReadOnlySwitchChangesNothing) {
  const char* dir = "/sys/module/module/parameters";
  // Covers the template's directory with a new file system that can be made read-only by itself.
  // It has to be a tmpfs, since sandbox_problem() accepts nothing else at this path. The switch is
  // written before the remount, while that is still possible.
  ASSERT_EQ(mount("tmpfs", dir, "tmpfs", 0, "mode=0755"), 0) << strerror(errno);
  write_file(kSwitch, "N\n");
  ASSERT_EQ(mount(nullptr, dir, nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);
  // Proves the setup: the read-only mount refuses even root, which file permissions alone would
  // not.
  int fd = open(kSwitch, O_RDWR);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, EROFS);

  expect_full_run(start(LABELPREP));
  EXPECT_EQ(read_file(kSwitch), "N\n");
}

TEST_F(InSandbox, ArgumentsAreIgnored) {
  RunResult r = start(LABELPREP, {"a", "b"});
  expect_full_run(r);
  EXPECT_EQ(read_file(kSwitch), "Y\n");
}

// A help request alone prints one usage line and writes, renames and runs
// nothing; any other argument list, near misses included, is ignored and
// the whole run is made.
TEST_F(InSandbox, OnlyAHelpRequestAloneChangesNothing) {
  // Taken after SetUp, so the case marker is included, but before any run, so the call log is not.
  // That is why the log is deleted before the listings are compared.
  const std::set<std::string> top = entries("/"), etc = entries("/etc"),
                              selinux = entries("/etc/selinux");
  const std::string config = read_file(kConfig);
  struct Row {
    Argv args;
    bool help;
  };
  const Row rows[] = {{{"-h"}, true},        {{"--help"}, true}, {{"--help", "x"}, false},
                      {{"-h", "-h"}, false}, {{"-help"}, false}, {{"--HELP"}, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " (" + std::to_string(row.args.size()) + " arguments)");
    RunResult r = start(LABELPREP, row.args);
    if (row.help) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out.rfind(std::string("usage: ") + LABELPREP + " ", 0), 0u) << r.out;
      // The first newline being the last character means exactly one line. For empty output both
      // sides would be npos; the prefix check above rules that out.
      EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(read_file(kSwitch), "N\n");
      EXPECT_EQ(logged_calls(), calls_of({}));
    } else {
      expect_full_run(r);
      EXPECT_EQ(read_file(kSwitch), "Y\n");
      // Puts the switch and the log back as the next row expects them, since the rows share one
      // sandbox.
      write_file(kSwitch, "N\n");
      ASSERT_EQ(unlink(kCalls), 0);
    }
    EXPECT_EQ(entries("/"), top);
    EXPECT_EQ(entries("/etc"), etc);
    EXPECT_EQ(entries("/etc/selinux"), selinux);
    EXPECT_EQ(read_file(kConfig), config);
  }
}

TEST_F(InSandbox, ChildrenGetTheEnvironment) {
  RunOptions opts;
  opts.env[kNote] = "seen by both";
  expect_full_run(start(LABELPREP, {}, opts), "note=seen by both");
}

// A child that stops is waited for until it really ends.
TEST_F(InSandbox, StoppedChildIsWaitedFor) {
  const std::string pid_file = "/tmp/load_policy.pid";
  fake_does("load_policy", "stop " + pid_file);
  RunResult r;
  // start() returns only when labelprep ends, so it needs its own thread while this one watches
  // the child. r is not read before the join.
  std::thread run([&] { r = start(LABELPREP); });

  pid_t pid = 0;
  std::string state;
  // Polls for about 10 seconds at most: 1000 rounds of 10 ms.
  for (int i = 0; i < 1000 && state != "T"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid == 0 && exists(pid_file)) pid = std::stoi(read_file(pid_file));
    if (pid == 0) continue;
    // Field 3 of /proc/PID/stat, after the parenthesised name.
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // Searches from the end because the name may itself hold parentheses or spaces. In "12
    // (load_policy) T 1" the state letter is two characters after the last ")".
    size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size()) state = stat.substr(close + 2, 1);
  }
  // Not an assertion that returns: the child must still be continued and the thread joined, as
  // destroying a joinable std::thread terminates the program.
  EXPECT_EQ(state, "T") << "the fake load_policy never stopped";
  // Leaves time for a labelprep that took the stop for an end to go on, which the checks after the
  // join would then show.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (pid > 0) kill(pid, SIGCONT);
  run.join();
  expect_full_run(r);
}

// ---- run_setfiles ---------------------------------------------------------

TEST_F(InSandbox, SetfilesArgumentsForEachRoot) {
  const std::string fc = "/etc/selinux/targeted/contexts/files/file_contexts";
  // No action is set yet, so this run succeeds. A root other than "/" is passed with -r as well as
  // last; for "/" the -r pair is absent. Both runs land in the same log.
  RunResult r = start(LABELPREP_SETFILES_PROBE, {"/mnt/x"});
  EXPECT_EQ(r.status, 0) << r.err;
  fake_does("setfiles", "exit 5");
  RunResult root = start(LABELPREP_SETFILES_PROBE, {"/"});
  EXPECT_EQ(root.status, 5) << root.err;
  EXPECT_EQ(logged_calls(),
            calls_of({{"/sbin/setfiles", "-V", "-r", "/mnt/x", fc, "/mnt/x"}, kRelabel}));
}

// ---- the platform hooks ---------------------------------------------------

const std::string kPlatformDir = "/platform-specific/";

std::string platform_policy(const std::string& name) {
  return kPlatformDir + name + "/etc/selinux";
}

struct HookRow {
  const char* name;
  std::string platform;
  const char* post_status;  // nullptr: unset
  // Prepares the trees; returns the configuration expected in /etc/selinux
  // afterwards.
  std::function<std::string()> prepare;
  int status;
  std::vector<Argv> calls;
  bool moved;  // the platform directory replaced the default one
  std::function<void()> check;
};

// The longest name that fits: 19 characters of "/platform-specific/", 96 of name and 12 of
// "/etc/selinux" make 127, or 128 with the terminating zero. One more character and the last "x"
// would be lost.
const std::string k96(96, 'n');
const std::string k97(97, 'n');

// The strings and argument vectors used here are defined earlier in this file, which guarantees
// they are initialized before the table. The prepare functions run only inside the test, in the
// sandbox. A failed move ends with 255 and no tool run, whereas the post hook's status comes after
// both tools have run.
const HookRow kHookRows[] = {
    // The mode is read after the switch: the platform's configuration counts.
    {"PlatformDisabled", "p1", nullptr,
     [] { return make_policy_dir(platform_policy("p1"), "disabled", "p1"); }, 0, {}, true,
     [] { EXPECT_FALSE(exists(kPlatformDir + "p1/etc/selinux")); }},
    {"PostHookStatus", "p1", "7",
     [] { return make_policy_dir(platform_policy("p1"), "enforcing", "p1"); }, 7,
     {kLoad, kRelabel}, true, [] {}},
    // The second rename fails: the default goes back under its own name.
    {"PlatformDirMissing", "absent", nullptr, [] { return std::string(kDefaultConfig); }, 255, {},
     false, [] {}},
    {"PlatformDirOnAnotherFileSystem", "xdev", nullptr,
     [] {
       // rename cannot cross file systems, so a policy directory on its own tmpfs makes the second
       // rename fail although the directory exists.
       make_policy_dir(platform_policy("xdev"), "enforcing", "xdev");
       struct stat a, b;
       EXPECT_EQ(stat("/etc", &a), 0);
       EXPECT_EQ(stat(platform_policy("xdev").c_str(), &b), 0);
       EXPECT_NE(a.st_dev, b.st_dev) << "the sandbox gives /platform-specific/xdev its own tmpfs";
       return std::string(kDefaultConfig);
     },
     255, {}, false, [] { EXPECT_TRUE(exists(platform_policy("xdev") + "/config")); }},
    // The first rename fails: nothing moves.
    {"BootstrapAlreadyThere", "p1", nullptr,
     [] {
       make_policy_dir(platform_policy("p1"), "enforcing", "p1");
       make_dirs("/etc/selinux.bootstrap");
       // The file is needed: rename replaces an empty directory but fails on one that has entries.
       write_file("/etc/selinux.bootstrap/old", "kept\n");
       return std::string(kDefaultConfig);
     },
     255, {}, false,
     [] {
       EXPECT_EQ(read_file("/etc/selinux.bootstrap/old"), "kept\n");
       EXPECT_EQ(entries("/etc/selinux.bootstrap"), std::set<std::string>{"old"});
       EXPECT_TRUE(exists(platform_policy("p1") + "/config"));
     }},
    {"Name96Fits", k96, nullptr,
     [] { return make_policy_dir(platform_policy(k96), "permissive", "n96"); }, 0,
     {kLoad, kRelabel}, true, [] {}},
    // A 97-character name does not fit: cut, the path would name ".../etc/selinu".
    {"Name97DoesNotFit", k97, nullptr,
     [] {
       make_policy_dir(platform_policy(k97), "enforcing", "n97");
       // Bait at the cut path: if the name were truncated, this directory would be moved in and
       // the configuration would read "planted" instead of the default.
       make_policy_dir(kPlatformDir + k97 + "/etc/selinu", "disabled", "planted");
       return std::string(kDefaultConfig);
     },
     255, {}, false,
     [] {
       EXPECT_TRUE(exists(platform_policy(k97) + "/config"));
       EXPECT_TRUE(exists(kPlatformDir + k97 + "/etc/selinu/config"));
     }},
};

void PrintTo(const HookRow& row, std::ostream* os) { *os << row.name; }

class PlatformHooks : public InSandbox, public ::testing::WithParamInterface<HookRow> {};

TEST_P(PlatformHooks, PutThePlatformPolicyInPlace) {
  const HookRow& row = GetParam();
  std::string expected_config = row.prepare();
  // Read after prepare(), because one row creates this directory itself and it must then still be
  // there.
  bool bootstrap_before = exists("/etc/selinux.bootstrap");
  RunOptions opts;
  opts.env[kPlatform] = row.platform;
  if (row.post_status) opts.env[kPostStatus] = row.post_status;

  RunResult r = start(LABELPREP_HOOKTEST, {}, opts);
  EXPECT_EQ(r.status, row.status) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(logged_calls(), calls_of(row.calls));
  // Also holds for the rows that end with 255: the switch is written even when the policy
  // directories cannot be moved.
  EXPECT_EQ(read_file(kSwitch), "Y\n");
  EXPECT_EQ(read_file(kConfig), expected_config);
  if (row.moved) {
    EXPECT_EQ(read_file("/etc/selinux.bootstrap/config"), kDefaultConfig);
    EXPECT_FALSE(exists(platform_policy(row.platform)));
  } else {
    EXPECT_EQ(exists("/etc/selinux.bootstrap"), bootstrap_before);
  }
  row.check();
}

INSTANTIATE_TEST_SUITE_P(Table, PlatformHooks, ::testing::ValuesIn(kHookRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The production hooks name no platform directory, whatever the environment.
TEST_F(InSandbox, ProductionHooksMoveNothing) {
  // Made to show if it were used: a disabled policy moved into place would leave the call log
  // empty, and the post status 7 would replace the 0 that a full run expects.
  std::string config = make_policy_dir(platform_policy("x"), "disabled", "x");
  RunOptions opts;
  opts.env[kPlatform] = "x";
  opts.env[kPostStatus] = "7";
  expect_full_run(start(LABELPREP, {}, opts));
  EXPECT_EQ(read_file(kConfig), kDefaultConfig);
  EXPECT_FALSE(exists("/etc/selinux.bootstrap"));
  EXPECT_EQ(read_file(platform_policy("x") + "/config"), config);
}

// ---- the sandbox itself ---------------------------------------------------

TEST_F(InSandbox, HoldsNothingOfTheHost) {
  EXPECT_EQ(entries("/etc"), (std::set<std::string>{"ld.so.cache", "selinux"}));
  struct stat st;
  // lstat looks at /sbin itself; on many systems it is a link into /usr, which stat would follow
  // and report as a directory.
  ASSERT_EQ(lstat("/sbin", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode)) << "/sbin is a directory of its own";
  EXPECT_EQ(entries("/sbin"), (std::set<std::string>{"load_policy", "setfiles"}));
  EXPECT_EQ(entries("/sys"), std::set<std::string>{"module"});
  EXPECT_EQ(entries("/sys/module/module/parameters"), std::set<std::string>{"sig_enforce"});
  EXPECT_EQ(entries("/platform-specific"), std::set<std::string>{"xdev"});
  EXPECT_EQ(entries("/fake"), std::set<std::string>{});

  for (std::string dir : {std::string("/usr"), std::string(LABELPREP_BINARY_DIR)}) {
    std::string probe = dir + "/.sandbox-write-probe";
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
    EXPECT_EQ(fd, -1) << dir << " is writable";
    // EROFS rather than EACCES shows that the mount is read-only, not merely that permissions
    // forbid the write.
    EXPECT_EQ(errno, EROFS) << dir;
    if (fd >= 0) close(fd);
  }
  struct statfs fs;
  // A real procfs is needed by the stopped-child case, which reads /proc/PID/stat.
  ASSERT_EQ(statfs("/proc", &fs), 0);
  // The type of f_type differs between architectures, so the constant is cast to it to keep the
  // comparison free of sign trouble.
  EXPECT_EQ(fs.f_type, static_cast<decltype(fs.f_type)>(PROC_SUPER_MAGIC));
}

}  // namespace

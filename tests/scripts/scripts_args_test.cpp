// The entry scripts' arguments: -h and --help print the usage on stdout and
// exit 0, an argument a script does not know is refused with one line on
// stderr and exit 2, and the arguments they take still start their work.
//
// The scripts run from a copy of scripts/ (and CMakePresets.json) in a
// directory of their own, with cmake, ctest, apt-get, dpkg-query, ccache and
// ninja replaced by stand-ins that note their call and fail: a script that
// got past its arguments leaves the note, and even one that called the real
// tools would find no source tree to build.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

class EntryScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir("entry-scripts");
    const std::string src = testsupport::source_dir();
    ASSERT_EQ(testsupport::sh("cp -r '" + src + "/scripts' '" + src + "/CMakePresets.json' '" + dir_ +
                              "/' && mkdir '" + dir_ + "/bin'")
                  .status,
              0);
    for (const char* tool : {"cmake", "ctest", "apt-get", "dpkg-query", "ccache", "ninja"}) {
      const std::string path = dir_ + "/bin/" + tool;
      testsupport::write_file(path, testsupport::cat("#!/bin/sh\necho \"", tool, " $*\" >>'", called(),
                                                     "'\nexit 1\n"));
      ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
  }
  void TearDown() override { testsupport::remove_tree(dir_); }

  std::string called() const { return dir_ + "/called"; }

  testsupport::RunResult run(const std::string& script, const std::vector<std::string>& args) {
    testsupport::sh("rm -f '" + called() + "'");
    std::vector<std::string> argv{dir_ + "/scripts/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunOptions opts;
    opts.env["PATH"] = dir_ + "/bin:" + std::string(getenv("PATH"));
    opts.cwd = dir_;
    return testsupport::run(argv, opts);
  }

  bool exists(const std::string& name) const {
    struct stat st;
    return lstat((dir_ + "/" + name).c_str(), &st) == 0;
  }

  std::string dir_;
};

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += " " + a;
  return s;
}

TEST_F(EntryScripts, HelpPrintsTheUsageAndBuildsNothing) {
  struct Row {
    const char* script;
    std::vector<std::string> mentions;  // the arguments the usage names
  } rows[] = {
      {"demo", {"build/demo"}},
      {"test", {"build/default", "scripts/fuzz"}},
      {"setup", {"PRESET", "--packages-only", "release-products"}},
      {"fuzz", {"SECONDS", "--budget TOTAL", "--list DIR", "--out DIR", "--no-build"}},
  };
  for (const auto& row : rows) {
    for (const char* help : {"-h", "--help"}) {
      SCOPED_TRACE(testsupport::cat(row.script, " ", help));
      auto r = run(row.script, {help});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.rfind(testsupport::cat("Usage: scripts/", row.script), 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
      for (const auto& m : row.mentions) EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
      EXPECT_FALSE(exists("called")) << testsupport::read_file(called());
      EXPECT_FALSE(exists("build"));
    }
  }
}

TEST_F(EntryScripts, RefuseWhatTheyDoNotKnowInOneLine) {
  struct Row {
    const char* script;
    std::vector<std::string> args;
    const char* named;  // what the line names
  } rows[] = {
      {"demo", {"--frobnicate"}, "'--frobnicate'"},
      {"demo", {"now"}, "'now'"},
      {"test", {"--frobnicate"}, "'--frobnicate'"},
      {"test", {"all"}, "'all'"},
      {"setup", {"--frobnicate"}, "'--frobnicate'"},
      {"setup", {"default", "no-such-preset"}, "'no-such-preset'"},
      {"setup", {"--packages-only", "default"}, "--packages-only"},
      {"fuzz", {"--frobnicate"}, "'--frobnicate'"},
      {"fuzz", {"--budget"}, "--budget"},
      {"fuzz", {"--out"}, "--out"},
      {"fuzz", {"10", "20"}, "'20'"},
      {"fuzz", {"ten"}, "SECONDS"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testsupport::cat(row.script, joined(row.args)));
    auto r = run(row.script, row.args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.ends_with('\n')) << r.err;
    EXPECT_EQ(r.err.rfind(testsupport::cat(row.script, ": "), 0), 0u) << r.err;
    EXPECT_NE(r.err.find(row.named), std::string::npos) << r.err;
    EXPECT_FALSE(exists("called")) << testsupport::read_file(called());
    EXPECT_FALSE(exists("build"));
  }
}

// What the scripts took before still starts their work: the first tool each
// calls is a stand-in that fails, so each stops there with its own failure.
TEST_F(EntryScripts, TakeTheirArgumentsAsBefore) {
  struct Row {
    const char* script;
    std::vector<std::string> args;
    const char* first_call;  // the start of the stand-ins' first note
  } rows[] = {
      {"demo", {}, "dpkg-query "},
      {"test", {}, "ccache --zero-stats"},
      {"setup", {}, "dpkg-query "},
      {"setup", {"--packages-only"}, "dpkg-query "},
      {"setup", {"default", "asan"}, "dpkg-query "},
      {"fuzz", {"--budget", "240", "20"}, "cmake --preset fuzz"},
      {"fuzz", {"--no-build", "--list", "none", "--out", "out", "5"}, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testsupport::cat(row.script, joined(row.args)));
    auto r = run(row.script, row.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    if (row.first_call) {
      ASSERT_TRUE(exists("called")) << r.out << r.err;
      EXPECT_EQ(testsupport::read_file(called()).rfind(row.first_call, 0), 0u)
          << testsupport::read_file(called());
    } else {
      EXPECT_NE(r.err.find("fuzz: no targets in none"), std::string::npos) << r.err;
    }
  }
}

}  // namespace

// scripts/fuzz over throwaway targets: a clean target passes; a crash, a leak
// and an UndefinedBehaviorSanitizer report each fail the run and leave the
// input that caused them; a target that covers /tmp replays an input kept
// there, from a build there, with function names in its crash stack.
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

struct Target {
  std::string name;
  std::string program;
};

// Builds the throwaway target with FAULT and lists it with a seed of SEED;
// with COVER, the target covers /tmp with a tmpfs of its own.
Target build_target(const std::string& dir, const std::string& name, int fault,
                    const std::string& seed, bool cover = false) {
  std::string program = dir + "/" + name;
  auto r = testsupport::run({"clang++-14", "-std=c++20", "-O1", "-g", "-DFAULT=" + std::to_string(fault),
                             "-DCOVER_TMP=" + std::string(cover ? "1" : "0"), "-I", FUZZ_SUPPORT,
                             "-fsanitize=fuzzer,address,undefined", "-fno-sanitize-recover=undefined",
                             THROWAWAY_TARGET, "-o", program});
  EXPECT_EQ(r.status, 0) << r.err;
  testsupport::sh("mkdir -p '" + dir + "/seeds/" + name + "' '" + dir + "/list'");
  testsupport::write_file(dir + "/seeds/" + name + "/seed", seed);
  testsupport::write_file(dir + "/list/" + name + ".target",
                          name + "\t" + program + "\t" + dir + "/seeds/" + name + "\t-max_len=16\n");
  return {name, program};
}

TEST(FuzzRunner, FailsAndKeepsTheReproducer) {
  if (testsupport::sh("command -v clang++-14").status != 0) GTEST_SKIP() << "needs clang++-14";
  struct Row {
    const char* name;
    int fault;
    const char* seed;
    bool fails;
    const char* report;
    const char* kept;  // prefix of the reproducer's file name
  } rows[] = {
      {"clean", 0, "C", false, "", ""},
      {"crashing", 1, "C", true, "deadly signal", "crash-"},
      {"leaking", 1, "L", true, "LeakSanitizer", "leak-"},
      {"overflowing", 1, "U", true, "runtime error: signed integer overflow", "crash-"},
  };
  for (const auto& row : rows) {
    std::string dir = testsupport::make_temp_dir("fuzz-runner");
    Target t = build_target(dir, row.name, row.fault, row.seed);
    auto r = testsupport::run({FUZZ_SCRIPT, "--no-build", "--list", dir + "/list", "--out", dir + "/out", "2"});
    std::string log = testsupport::read_file(dir + "/out/" + t.name + ".log");
    EXPECT_EQ(r.status != 0, row.fails) << row.name << "\n" << r.out << r.err;
    if (row.fails) {
      EXPECT_NE(r.out.find("FAIL  " + t.name), std::string::npos) << r.out;
      EXPECT_NE(log.find(row.report), std::string::npos) << row.name << "\n" << log;
      EXPECT_NE(r.out.find("reproducer: " + dir + "/out/" + t.name + "/" + row.kept),
                std::string::npos)
          << r.out;
      EXPECT_EQ(testsupport::sh("ls '" + dir + "/out/" + t.name + "'/" + row.kept + "*").status, 0);
    } else {
      EXPECT_NE(r.out.find("ok    " + t.name), std::string::npos) << r.out;
    }
    testsupport::remove_tree(dir);
  }
}

// A checkout under /tmp: the target, its list and its run all lie there,
// and the target covers /tmp.  The run keeps the crashing input; replayed
// alone (as a file, and in its folder), it crashes again with its stack
// symbolised, and a clean input replays clean.
TEST(FuzzRunner, ReplaysAnInputKeptUnderTmp) {
  if (testsupport::sh("command -v clang++-14").status != 0) GTEST_SKIP() << "needs clang++-14";
  if (testsupport::sh("unshare -Urm true || unshare -m true").status != 0)
    GTEST_SKIP() << "needs a mount namespace";
  char tmpl[] = "/tmp/fuzz-replay.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  Target t = build_target(dir, "covering", 1, "C", true);
  auto r = testsupport::run({FUZZ_SCRIPT, "--no-build", "--list", dir + "/list", "--out", dir + "/out", "2"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  auto kept = testsupport::sh("ls '" + dir + "/out/covering'/crash-*");
  ASSERT_EQ(kept.status, 0) << r.out << testsupport::read_file(dir + "/out/covering.log");
  const std::string crash = kept.out.substr(0, kept.out.find('\n'));
  testsupport::write_file(dir + "/clean", "x");
  testsupport::RunOptions symbolised;
  symbolised.env["ASAN_SYMBOLIZER_PATH"] =
      testsupport::sh("command -v llvm-symbolizer-14 || command -v llvm-symbolizer").out;
  symbolised.env["ASAN_SYMBOLIZER_PATH"].pop_back();  // the line's end
  struct Row {
    std::vector<std::string> args;
    bool crashes;
  } rows[] = {
      {{crash}, true},
      {{"-runs=1", dir + "/out/covering"}, true},
      {{"-artifact_prefix=" + dir + "/again/", crash}, true},
      {{dir + "/clean"}, false},
  };
  testsupport::sh("mkdir '" + dir + "/again'");
  for (const auto& row : rows) {
    std::vector<std::string> argv{t.program};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    auto replay = testsupport::run(argv, symbolised);
    EXPECT_EQ(replay.err.find("cannot be kept"), std::string::npos) << replay.err;
    if (row.crashes) {
      EXPECT_NE(replay.err.find("deadly signal"), std::string::npos) << replay.err;
      EXPECT_NE(replay.err.find(" in LLVMFuzzerTestOneInput "), std::string::npos) << replay.err;
    } else {
      EXPECT_EQ(replay.status, 0) << replay.err;
      EXPECT_NE(replay.err.find("Executed " + dir + "/clean"), std::string::npos) << replay.err;
    }
  }
  testsupport::remove_tree(dir);
}

}  // namespace

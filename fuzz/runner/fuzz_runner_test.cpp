// scripts/fuzz over throwaway targets: a clean target passes; a crash, a leak
// and an UndefinedBehaviorSanitizer report each fail the run and leave the
// input that caused them.
#include <string>

#include "testsupport.h"

namespace {

struct Target {
  std::string name;
  std::string program;
};

// Builds the throwaway target with FAULT and lists it with a seed of SEED.
Target build_target(const std::string& dir, const std::string& name, int fault,
                    const std::string& seed) {
  std::string program = dir + "/" + name;
  auto r = testsupport::run({"clang++-14", "-std=c++20", "-O1", "-g", "-DFAULT=" + std::to_string(fault),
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

}  // namespace

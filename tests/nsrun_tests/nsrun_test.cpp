// tests/nsrun keeps what a command does to /tmp, /run and named network
// namespaces away from the host.
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

using testsupport::run;
using testsupport::sh;

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Runs a copy of nsrun as nobody from a directory anyone can read (the
// source tree itself may sit where nobody cannot reach it).
testsupport::RunResult run_as_nobody(const std::vector<std::string>& args) {
  std::string dir = testsupport::make_temp_dir("nsrun-nobody");
  chmod(dir.c_str(), 0755);
  std::string copy = dir + "/nsrun";
  testsupport::write_file(copy, testsupport::read_file(testsupport::nsrun_path()));
  chmod(copy.c_str(), 0755);
  std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::RunOptions opts;
  opts.cwd = dir;
  auto r = run(argv, opts);
  testsupport::remove_tree(dir);
  return r;
}

TEST(NsRun, RefusesWithoutRoot) {
  if (testsupport::is_root()) {
    // Drop to nobody in a child and try.
    auto r = run_as_nobody({"true"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("must be run as root"), std::string::npos) << r.err;
  } else {
    auto r = run({testsupport::nsrun_path(), "true"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("must be run as root"), std::string::npos) << r.err;
  }
}

TEST(NsRun, TmpFilesAndNamespacesStayInside) {
  SKIP_UNLESS_ROOT();
  std::string tag = "nsrun-test-" + std::to_string(getpid());
  std::string file = "/tmp/" + tag;
  ASSERT_FALSE(exists(file));
  auto r = run({testsupport::nsrun_path(), "sh", "-c",
                "echo hi > " + file + " && ip netns add " + tag +
                    " && test -e /run/netns/" + tag + " && cat " + file +
                    " && ip netns list && echo inside=$NSRUN_INSIDE" +
                    " && stat -c 'mode %n %a' /run /tmp /dev/shm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("hi"), std::string::npos);
  // /run is root's alone, as on the host; /tmp and /dev/shm every user's.
  EXPECT_NE(r.out.find("mode /run 755\nmode /tmp 1777\nmode /dev/shm 1777\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(tag), std::string::npos);
  EXPECT_NE(r.out.find("inside=1"), std::string::npos);

  EXPECT_FALSE(exists(file));
  EXPECT_FALSE(exists("/run/netns/" + tag));
  auto list = run({"ip", "netns", "list"});
  EXPECT_EQ(list.out.find(tag), std::string::npos);
}

TEST(NsRun, ExtraPathIsCoveredAndSourceTreeStaysReachable) {
  SKIP_UNLESS_ROOT();
  std::string dir = testsupport::make_temp_dir("nsrun-extra");
  testsupport::write_file(dir + "/host-file", "x");
  auto r = run({testsupport::nsrun_path(), "-p", dir, "--", "sh", "-c",
                "ls -A " + dir + "; touch " + dir + "/inner; test -x " +
                    testsupport::nsrun_path() + " && echo src-ok"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("host-file"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("src-ok"), std::string::npos);
  EXPECT_TRUE(exists(dir + "/host-file"));
  EXPECT_FALSE(exists(dir + "/inner"));
  testsupport::remove_tree(dir);
}

// A checkout under /tmp, which nsrun covers: its own copy of nsrun, a source
// file and a build tree named with --ro.  Inside, both trees are there and
// read-only, so even removing the whole checkout changes nothing of it.
TEST(NsRun, TreesUnderACoveredPathStayReadOnly) {
  SKIP_UNLESS_ROOT();
  std::string tree = "/tmp/nsrun-tree." + std::to_string(getpid());
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  for (const char* d : {"/tests", "/build"}) ASSERT_EQ(mkdir((tree + d).c_str(), 0755), 0);
  testsupport::write_file(tree + "/tests/nsrun", testsupport::read_file(testsupport::nsrun_path()));
  chmod((tree + "/tests/nsrun").c_str(), 0755);
  testsupport::write_file(tree + "/source.c", "int x;\n");
  testsupport::write_file(tree + "/build/out.o", "o");
  auto r = run({tree + "/tests/nsrun", "--ro", tree + "/build", "--", "sh", "-c",
                "cat " + tree + "/source.c " + tree + "/build/out.o; echo; "
                "touch " + tree + "/new 2>/dev/null && echo wrote-source; "
                "touch " + tree + "/build/new 2>/dev/null && echo wrote-build; "
                "rm -rf " + tree + " 2>/dev/null || echo rm-refused"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "int x;\no\nrm-refused\n");
  EXPECT_EQ(testsupport::read_file(tree + "/source.c"), "int x;\n");
  EXPECT_EQ(testsupport::read_file(tree + "/build/out.o"), "o");
  EXPECT_TRUE(exists(tree + "/tests/nsrun"));
  EXPECT_FALSE(exists(tree + "/new"));
  EXPECT_FALSE(exists(tree + "/build/new"));
  testsupport::remove_tree(tree);
}

TEST(NsRun, IfRootPassesThroughWithoutRoot) {
  if (testsupport::is_root()) {
    auto r = run_as_nobody({"--if-root", "--", "sh", "-c", "echo ran inside=${NSRUN_INSIDE:-no}"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ran inside=no\n");
  } else {
    auto r = run({testsupport::nsrun_path(), "--if-root", "--", "sh", "-c",
                  "echo ran inside=${NSRUN_INSIDE:-no}"});
    EXPECT_EQ(r.out, "ran inside=no\n");
  }
}

// Each mode for fixed paths, run with the sanitized probe: the probe's case
// passes inside, and the host has none of what it wrote afterwards.
TEST(NsRun, FixedPathModesStayInside) {
  SKIP_UNLESS_ROOT();
  struct Row {
    std::vector<std::string> options;
    std::string probe_cases;
    std::string host_path;  // must not exist on the host, before or after
  } rows[] = {
      {{"--proc-dir", "gastrelbifo"}, "ProcDir.*", "/proc/gastrelbifo"},
      {{"--root-dir", "/tarnvol"}, "RootDir.*", "/tarnvol"},
      {{"-p", "/sys/bus/platform/devices"}, "PlatformDevices.*",
       "/sys/bus/platform/devices/cpld/board_subtype"},
  };
  auto platform_devices = [] { return run({"ls", "-A", "/sys/bus/platform/devices"}).out; };
  const std::string devices_before = platform_devices();
  for (const auto& row : rows) {
    ASSERT_FALSE(exists(row.host_path)) << row.host_path;
    std::vector<std::string> argv{testsupport::nsrun_path()};
    argv.insert(argv.end(), row.options.begin(), row.options.end());
    argv.insert(argv.end(), {"--", NSRUN_PROBE, "--gtest_filter=" + row.probe_cases});
    auto r = run(argv);
    EXPECT_EQ(r.status, 0) << row.probe_cases << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SKIPPED"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(row.host_path)) << row.host_path;
  }
  EXPECT_EQ(platform_devices(), devices_before);
}

// What nsrun's own mounts leave in the /run they cover: nothing.  The run
// happens under a fresh /run of its own, so what other processes do to the
// host's /run meanwhile cannot hide or fake a change.
TEST(NsRun, LeavesTheRunItCoversAsItWas) {
  SKIP_UNLESS_ROOT();
  for (std::string options : {"", "-p /mnt", "--proc-dir gastrelbifo", "--root-dir /tarnvol"}) {
    auto r = run({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                  "mount -n -t tmpfs outer /run && " + testsupport::nsrun_path() + " " +
                      options + " -- true && ls -A /run"});
    EXPECT_EQ(r.status, 0) << options << ": " << r.err;
    EXPECT_EQ(r.out, "") << options;
  }
}

TEST(NsRun, ModeOptionsRefuseBadNames) {
  for (std::vector<std::string> bad : {std::vector<std::string>{"--proc-dir", "a/b"},
                                       {"--proc-dir", ".."},
                                       {"--root-dir", "tarnvol"},
                                       {"--root-dir", "/a/b"},
                                       {"--root-dir"}}) {
    std::vector<std::string> argv{testsupport::nsrun_path()};
    argv.insert(argv.end(), bad.begin(), bad.end());
    argv.insert(argv.end(), {"--", "true"});
    auto r = run(argv);
    EXPECT_EQ(r.status, 2) << bad[0] << " " << (bad.size() > 1 ? bad[1] : "");
  }
}

}  // namespace

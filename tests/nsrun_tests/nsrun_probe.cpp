// Runs inside tests/nsrun with its modes for fixed paths: a private
// /proc/gastrelbifo (--proc-dir), a /tarnvol that exists only inside
// (--root-dir) and a private /sys/bus/platform/devices (-p).  It is built with
// AddressSanitizer in every tree, so each case also shows that a sanitized
// program runs normally there.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "testsupport.h"

namespace {

bool is_directory(const std::string& path) {
  return testsupport::sh("test -d '" + path + "'").status == 0;
}

TEST(ProcDir, NamedDirectoryIsWritableAndSelfStillWorks) {
  SKIP_UNLESS_NSRUN();
  ASSERT_TRUE(is_directory("/proc/gastrelbifo")) << "run with --proc-dir gastrelbifo";
  testsupport::write_file("/proc/gastrelbifo/pkg_envelope", "01 00 02 01 01");
  EXPECT_EQ(testsupport::read_file("/proc/gastrelbifo/pkg_envelope"), "01 00 02 01 01");
  std::string maps = testsupport::read_file("/proc/self/maps");
  EXPECT_NE(maps.find("[stack]"), std::string::npos);
  EXPECT_TRUE(is_directory("/proc/" + std::to_string(getpid()) + "/task"));
  EXPECT_TRUE(is_directory("/proc/sys/kernel"));
}

TEST(ProcDir, LeakSanitizerReportsALeak) {
  SKIP_UNLESS_NSRUN();
  ASSERT_TRUE(is_directory("/proc/gastrelbifo")) << "run with --proc-dir gastrelbifo";
  auto r = testsupport::run({"/proc/self/exe", "--leak"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("LeakSanitizer: detected memory leaks"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("77 byte(s) leaked"), std::string::npos) << r.err;
}

TEST(RootDir, NewTopLevelDirectoryIsWritable) {
  SKIP_UNLESS_NSRUN();
  ASSERT_TRUE(is_directory("/tarnvol")) << "run with --root-dir /tarnvol";
  testsupport::write_file("/tarnvol/cs_verify_rc.txt", "4");
  EXPECT_EQ(testsupport::read_file("/tarnvol/cs_verify_rc.txt"), "4");
  // The rest of the host is there, and the working directory was kept.
  EXPECT_TRUE(is_directory("/usr/bin"));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STRNE(cwd, "/");
}

TEST(PlatformDevices, BoardSubtypeReadsBack) {
  SKIP_UNLESS_NSRUN();
  ASSERT_EQ(testsupport::sh("mkdir -p /sys/bus/platform/devices/cpld").status, 0);
  testsupport::write_file("/sys/bus/platform/devices/cpld/board_subtype", "VELDMARK-2");
  EXPECT_EQ(testsupport::read_file("/sys/bus/platform/devices/cpld/board_subtype"),
            "VELDMARK-2");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--leak") == 0) {
    // A block nothing points to any more when the program ends.
    void* volatile block = std::malloc(77);
    std::memset(block, 1, 77);
    block = nullptr;
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

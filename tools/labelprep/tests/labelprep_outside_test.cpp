// What is checked without running labelprep: the guard that keeps its test
// programs inside the sandbox, and the production binary's links.  Nothing
// here starts a program that holds labelprep's code.
#include <sys/stat.h>

#include "testsupport.h"

using testsupport::run;

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(Guard, StartsNothingOutsideTheSandbox) {
  std::string dir = testsupport::make_temp_dir("labelprep-guard");
  std::string witness = dir + "/started";
  auto r = run({LABELPREP_GUARD, "/bin/sh", "-c", "touch " + witness});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("not starting /bin/sh outside the sandbox"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(witness));
  testsupport::remove_tree(dir);
}

// A tmpfs root with the marker is not enough while the module parameters are
// the kernel's own (sysfs).
TEST(Guard, MarkerOnATmpfsRootIsNotEnough) {
  SKIP_UNLESS_ROOT();
  std::string script = "touch /.nsrun-sandbox && test -e /sys/module; " +
                       std::string(LABELPREP_GUARD) +
                       " /bin/sh -c 'touch /lpguard/started'; echo status=$?; ls /lpguard";
  auto r = run({testsupport::nsrun_path(), "--root-dir", "/lpguard", "--", "/bin/sh", "-c", script});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "status=2\n");
  EXPECT_NE(r.err.find("/sys/module/module/parameters is not a tmpfs"), std::string::npos)
      << r.err;
}

TEST(Links, SelinuxAndSorvek) {
  auto r = run({"readelf", "-d", LABELPREP});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Shared library: [libselinux.so.1]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Shared library: [libsorvek.so"), std::string::npos) << r.out;
}

// The test build reads its hooks from the environment; the production binary
// holds no such switch.
TEST(Links, ProductionBinaryHasNoTestHooks) {
  std::string production = testsupport::read_file(LABELPREP);
  std::string test_build = testsupport::read_file(LABELPREP_HOOKTEST);
  for (const char* name : {"LABELPREP_TEST_PLATFORM", "LABELPREP_TEST_POST_STATUS"}) {
    EXPECT_EQ(production.find(name), std::string::npos) << name;
    EXPECT_NE(test_build.find(name), std::string::npos) << name;
  }
}

}  // namespace

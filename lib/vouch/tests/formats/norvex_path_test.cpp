// File names in device form turned into paths under the device's mount
// directory.  Runs inside nsrun with a private /mnt, where the test makes
// the mount directory of the device "dev".
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "quillet.h"
#include "stdout_capture.h"
#include "testsupport.h"
#include "tracked_test.h"

namespace {

using vouch_test::captured;

class NorvexPath : public vouch_test::TrackedTest {
 protected:
  void SetUp() override {
    TrackedTest::SetUp();
    mkdir("/mnt/dev", 0755);
    mkdir("/mnt/dev/a", 0755);
    testsupport::write_file("/mnt/dev/x.bin", "x");
    symlink("/etc", "/mnt/dev/out");
    symlink("x.bin", "/mnt/dev/in");
  }
  // The converted path ("(none)" for none) and what the call printed.
  static std::pair<std::string, std::string> convert(const char* name) {
    std::string path;
    const std::string out = captured([&] {
      char* p = convert_filename_from_norvex_to_linux(name);
      path = p ? p : "(none)";
      __quillet_free(p);
    });
    return {path, out};
  }
};

TEST_F(NorvexPath, Conversions) {
  struct {
    const char* name;
    const char* path;
    const char* out;
  } rows[] = {
      {"dev:x.bin", "/mnt/dev/x.bin", ""},
      {"stby-dev:x.bin", "/mnt/dev/x.bin", ""},
      {"dev:a/new.bin", "/mnt/dev/a/new.bin", ""},  // not there yet: its open fails later
      {"dev:in", "/mnt/dev/in", ""},                // a link that stays on the medium
      {"x.bin", "(none)", "Filename x.bin is not in NORVEX format\n"},
      {"disk9:x.bin", "(none)", "Failed to resolve file disk9:x.bin\n"},
  };
  for (const auto& r : rows) {
    const auto [path, out] = convert(r.name);
    EXPECT_EQ(path, r.path) << r.name;
    EXPECT_EQ(out, r.out) << r.name;
  }
  EXPECT_EQ(convert(nullptr), std::make_pair(std::string("(none)"), std::string("Null file path")));
}

// Nothing outside the mount directory is ever named.
TEST_F(NorvexPath, NamesThatLeaveTheMountAreRefused) {
  const std::string long_device(1100, 'd');
  mkdir(("/mnt/" + std::string(255, 'd')).c_str(), 0755);
  const std::string names[] = {
      "dev:../x",        "dev:a/../../x", "dev:..",         "stby-dev:../etc/passwd",
      "../etc:passwd",   ":x.bin",        ".:dev/x.bin",    "..:etc/passwd",
      "dev/..:dev/x.bin", "dev:out/passwd", "dev:out",       long_device + ":x",
      std::string(1023, 'd') + ":x",
  };
  for (const std::string& name : names) {
    const auto [path, out] = convert(name.c_str());
    EXPECT_EQ(path, "(none)") << name;
    const std::string shown = name.rfind("stby-", 0) == 0 ? name.substr(5) : name;
    // The line is cut at 1,023 characters like every trace line.
    EXPECT_EQ(out, ("Failed to resolve file " + shown + "\n").substr(0, 1023)) << name;
  }
}

}  // namespace

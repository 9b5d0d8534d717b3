// The boot information files of a test inside nsrun: /proc/gastrelbifo is an
// empty writable directory, /tmp and /sys/bus/platform/devices are private
// tmpfs mounts.  A case removes what it added to them, and nothing else.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "envelope_bytes.h"
#include "testsupport.h"
#include "tracked_test.h"

namespace vouch_test {

inline const std::string kProc = "/proc/gastrelbifo/";
inline const std::string kPkgInfoDir = "/tmp/sw/rp/local/0/rp_base/mount";
inline const std::string kPkgInfo = kPkgInfoDir + "/.pkginfo";
inline const std::string kBoardDir = "/sys/bus/platform/devices/cpld";

// Bytes as the boot loader writes them: two hex digits each, single spaces.
inline std::string hex_tokens(const Bytes& b) {
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    char t[4];
    std::snprintf(t, sizeof t, i ? " %02x" : "%02x", b[i]);
    s += t;
  }
  return s;
}

inline void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
  testsupport::write_file(path, text);
  chmod(path.c_str(), mode);
}

class BootFilesTest : public TrackedTest {
 protected:
  void SetUp() override {
    SKIP_UNLESS_NSRUN();
    TrackedTest::SetUp();
    namespace fs = std::filesystem;
    made_ = testsupport::DirSnapshot({kProc, "/tmp", kBoardDir});
    fs::create_directories(kPkgInfoDir);
    fs::create_directories(kBoardDir);
  }
  void TearDown() override {
    made_.remove_added();
    TrackedTest::TearDown();
  }
  static void proc(const std::string& name, const std::string& text) { put(kProc + name, text); }
  static void board(const std::string& name) { put(kBoardDir + "/board_subtype", name); }

 private:
  testsupport::DirSnapshot made_;
};

}  // namespace vouch_test

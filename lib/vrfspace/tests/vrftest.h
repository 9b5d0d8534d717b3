// Helpers for the libvrfspace tests.  Every test program linking this runs
// with the NURV device stand-in preloaded (it re-executes itself once with
// LD_PRELOAD set), and its namespace tests run inside tests/nsrun.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "testsupport.h"

namespace vrftest {

// Inode of a file (0 when it cannot be read).
ino_t inode_of(const std::string& path);
// Inode of the calling thread's network namespace.
ino_t thread_netns_inode();
// True when PATH is a mount point in this process's mount namespace.
bool is_mount_point(const std::string& path);

// Runs /sbin/ip with ARGS; fails the test when it fails.
std::string ip(const std::vector<std::string>& args);
// Runs COMMAND with /bin/sh inside the namespace NAME (ip netns exec).
std::string in_netns(const std::string& name, const std::string& command);

// One decoded line of the NURV stand-in's log.
struct NurvCall {
  std::string line;
  std::string field(const std::string& key) const;  // "" when absent; strings unquoted
};

// A fixture with its own log and state files for the NURV stand-in, no
// injected failure, and a writable copy-on-write view of /var (so fixtures
// such as /var/ip_local_port_range stay inside the test's mount namespace).
// Skips unless inside tests/nsrun.
class VrfTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::vector<NurvCall> nurv_calls() const;
  std::set<std::string> nurv_state() const;
  // Makes the next NURV calls fail as NURV_STUB_FAIL says ("" for none).
  void inject(const std::string& spec);
  // Writes (or with "" removes) /var/ip_local_port_range.
  void set_port_range_file(const std::string& content);

  std::string dir_;
};

}  // namespace vrftest

// Helpers for the libvrfspace tests.  Every test program linking this runs
// with the NURV device stand-in preloaded (it re-executes itself once with
// LD_PRELOAD set), and its namespace tests run inside tests/nsrun.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "testsupport.h"
#include "vrfspace.h"

namespace vrftest {

// Inode of a file (0 when it cannot be read).
ino_t inode_of(const std::string& path);
// Inode of the calling thread's network namespace.
ino_t thread_netns_inode();
// True when PATH is a mount point in this process's mount namespace.
bool is_mount_point(const std::string& path);
// Waits up to 5 s for PATH to exist with some content: true once it does.
bool wait_for_file(const std::string& path);
// The names under /run/netns.
std::set<std::string> netns_files();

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
// injected failure, and writable copy-on-write views of /var and /etc (so
// fixtures such as /var/ip_local_port_range or /etc/netns/NAME stay inside
// the test's mount namespace).  Skips unless inside tests/nsrun, where each
// test case runs in a fresh namespace of its own (with its own /dev/shm).
class VrfTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::vector<NurvCall> nurv_calls() const;
  std::set<std::string> nurv_state() const;
  // Makes the next NURV calls fail as NURV_STUB_FAIL says ("" for none).
  void inject(const std::string& failures);
  // Writes (or with "" removes) /var/ip_local_port_range.
  void set_port_range_file(const std::string& content);

  // Puts a wrapper in place of /sbin/ip that logs each call's arguments (see
  // ip_calls) and then runs the real ip.  While the file HANG_FLAG exists, a
  // "netns add" call instead does what HANG_STEP says ("real": the real ip;
  // "file": only creates the empty namespace file), writes its pid to
  // STARTED and sleeps.
  void install_ip_wrapper();
  // Puts a shell script of BODY in place of /sbin/ip (until remove_ip_stand_in).
  void install_ip_stand_in(const std::string& body);
  void remove_ip_stand_in();
  std::vector<std::string> ip_calls() const;
  std::string hang_flag() const { return dir_ + "/ip.hang"; }
  std::string started() const { return dir_ + "/ip.started"; }

  std::string dir_;

 private:
  std::vector<std::string> overlays_;
};

// VrfTest with the shared table created and mapped.
class VrfTableTest : public VrfTest {
 protected:
  void SetUp() override;
  ::vrf_shm_table* table_ = nullptr;
};

// The bytes of "/dev/shm/vrf_shm", and values read from them.
std::string table_bytes();
uint32_t u32(const std::string& bytes, size_t at);

// Slot I as read from the object's bytes.
struct RawSlot {
  uint8_t state, ns_created;
  uint32_t v4, v6;
  uint16_t af;
  std::string name;  // up to the first NUL of the 40-byte field
};
RawSlot raw_slot(const std::string& bytes, size_t i);

}  // namespace vrftest

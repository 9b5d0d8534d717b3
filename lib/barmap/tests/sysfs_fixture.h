// Fixture for tests against the fake sysfs tree inside tests/nsrun: each
// case builds its own tree, and must leave no PCI system and no open
// descriptor behind.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "barmap.h"
#include "fakepci.h"
#include "testsupport.h"

namespace barmap_test {

class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_NSRUN();
    pci_system_cleanup();
    fds_before_ = testsupport::count_open_fds();
    active_ = true;
  }
  void TearDown() override {
    if (!active_) return;
    pci_system_cleanup();
    fakepci::clear();
    EXPECT_EQ(testsupport::count_open_fds(), fds_before_) << "descriptor leaked";
  }

  // Builds the tree and scans it; the scan must succeed.
  void scan(const std::vector<fakepci::Function>& fns, const std::vector<std::string>& junk = {}) {
    fakepci::build(fns, junk);
    ASSERT_EQ(pci_system_init(), PCI_OK);
    ASSERT_NE(pci_sys, nullptr);
  }

  // The scanned record of the function named `name`, or null.
  static PciDeviceRecord* record(const std::string& name);

  // A handle for the named function, probed.
  static PciDeviceHandle probed_handle(const std::string& name);

 private:
  bool active_ = false;
  int fds_before_ = 0;
};

// Runs `body` in a child that has dropped to nobody (uid/gid 65534) and
// returns its exit status (the body's result), or -1 when it died.
int as_nobody(const std::function<int()>& body);

// A file's bytes, whole or at an offset.
std::vector<std::uint8_t> file_bytes(const std::string& path);
void pwrite_file(const std::string& path, std::uint64_t at, const void* data, std::size_t n);
void pread_file(const std::string& path, std::uint64_t at, void* data, std::size_t n);

}  // namespace barmap_test

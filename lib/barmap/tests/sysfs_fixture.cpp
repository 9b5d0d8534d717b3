/*
 * Finds scanned records by name, runs code as an unprivileged user and moves raw bytes in and out
 * of the fake files. Tests scan first, then look up a record or take a probed handle.
 */
#include "sysfs_fixture.h"

#include <fcntl.h>
#include <grp.h>

#include <cstdio>

namespace barmap_test {

// The pointer refers into the current system's array, so it must not be used after a cleanup or
// another init.
PciDeviceRecord* FakeSysfs::record(const std::string& name) {
  if (!pci_sys) return nullptr;
  for (std::uint64_t i = 0; i < pci_sys->num_devices; ++i) {
    PciDeviceRecord& d = pci_sys->devices[i];
    char b[32];
    std::snprintf(b, sizeof b, "%04x:%02x:%02x.%u", d.domain, d.bus, d.dev, d.func);
    if (name == b) return &d;
  }
  return nullptr;
}

PciDeviceHandle FakeSysfs::probed_handle(const std::string& name) {
  PciDeviceHandle h{};
  PciDeviceRecord* r = record(name);
  EXPECT_NE(r, nullptr) << name;
  if (!r) return h;
  EXPECT_EQ(pci_device_probe(r), PCI_OK);
  // Copied after the probe, so the handle includes the regions.
  h.device = *r;
  return h;
}

int as_nobody(const std::function<int()>& body) {
  // Empties stdio buffers first, so the child cannot print inherited output again.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Groups go first and the user last, because giving up root ends the right to change the
    // others.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
      _exit(125);
    _exit(body());
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::string s = testsupport::read_file(path);
  return {s.begin(), s.end()};
}

void pwrite_file(const std::string& path, std::uint64_t at, const void* data, std::size_t n) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::pwrite(fd, data, n, off_t(at)), ssize_t(n));
  ::close(fd);
}

void pread_file(const std::string& path, std::uint64_t at, void* data, std::size_t n) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::pread(fd, data, n, off_t(at)), ssize_t(n));
  ::close(fd);
}

}  // namespace barmap_test

// Pieces shared by the library's files: the sysfs paths, the back end in
// use, and small RAII holders.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "barmap.h"

namespace barmap {

inline constexpr const char* kDevicesDir = "/sys/bus/pci/devices";

// A PCI address as the kernel names a function's directory.
struct PciAddress {
  std::uint16_t domain;
  std::uint8_t bus;
  std::uint8_t dev;
  std::uint8_t func;
};

// Parses a directory name that is exactly the kernel's "%04x:%02x:%02x.%1u"
// form (lower-case hex, device 0-31, function 0-7); anything else, including
// domains above 0xFFFF, gives nothing.
std::optional<PciAddress> parse_address(const char* name);

// The value of an identifier attribute ("vendor", "class", ...): the
// hexadecimal number the text starts with; nothing when it starts with none.
std::optional<unsigned long long> parse_attribute_value(const char* text);

// Fills the record's BARs and ROM from the text of a "resource" file: one
// "start end flags" line (hexadecimal) per BAR, the ROM on the seventh.
// Parsing stops at the first line that is not three numbers.
void apply_resources(PciDeviceRecord& dev, const char* text);

// "/sys/bus/pci/devices/DDDD:bb:dd.f/<leaf>" into `out`; false when it does
// not fit.
bool function_path(std::span<char> out, const PciDeviceRecord& dev, const char* leaf);

// The operations in use: the system's, or the sysfs table when there is no
// system (a handle may still be unmapped, a record still read).
const PciBackendOps& backend();
extern const PciBackendOps kSysfsOps;

// The sysfs back end's probe operation.
int sysfs_probe_device(PciDeviceRecord* dev) noexcept;

// Reads a small text file whole into `buf` (at most size-1 bytes) and
// NUL-terminates it.  Returns the byte count, -1 when it cannot be opened
// (errno set), -2 on a read error.
long read_small_file(const char* path, std::span<char> buf);

// An owned file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace barmap

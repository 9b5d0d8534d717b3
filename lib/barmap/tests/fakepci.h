// Builds a fake "/sys/bus/pci/devices" tree of plain files: per-function
// attribute files, a config file of 64, 256 or 4096 bytes, a "resource"
// file in the kernel's format and sparse, mappable resourceN files.  Used
// inside tests/nsrun, where the directory is a private tmpfs.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fakepci {

inline constexpr const char* kDevicesDir = "/sys/bus/pci/devices";

// Kernel resource flags (IORESOURCE_*) with the BAR's low bits mirrored.
inline constexpr std::uint64_t kMem32 = 0x40200;
inline constexpr std::uint64_t kMem64Prefetch = 0x14220C;
inline constexpr std::uint64_t kIo = 0x40101;
inline constexpr std::uint64_t kRom = 0x46200;

struct Bar {
  std::uint64_t start = 0;
  std::uint64_t size = 0;       // 0: not implemented (a zero resource line)
  std::uint64_t flags = kMem32;
  bool file = true;             // write resourceN (sparse, `size` bytes)
  std::uint64_t file_size = 0;  // resourceN length when not `size`
  mode_t mode = 0600;
};

struct Function {
  std::string name;  // directory name, "0000:03:00.0"
  std::uint16_t vendor = 0, device = 0, subvendor = 0, subdevice = 0;
  std::uint32_t class_code = 0;  // 24 bits
  std::uint8_t revision = 0;
  std::uint8_t header_type = 0;
  std::uint8_t irq = 0;
  std::uint16_t command = 0;
  std::size_t config_size = 256;
  mode_t config_mode = 0644;
  bool config_file = true;
  std::array<Bar, 6> bars{};
  Bar rom{};
  bool symlink = false;                    // entry is a symlink, as in the real tree
  bool resource_file = true;
  std::vector<std::string> missing_attributes;  // attribute files left out
};

// The bytes the function's config file holds.
std::vector<std::uint8_t> config_bytes(const Function& f);
// The function's "resource" text: 13 lines "0x%016llx 0x%016llx 0x%016llx".
std::string resource_text(const Function& f);

// Removes what the last build() made (in any directory), then writes the
// functions into `dir` (the fake devices directory).  Plain directories or files named by `junk` are
// added too, to check that the scan skips them.
void build(const std::vector<Function>& functions, const std::vector<std::string>& junk = {},
           const std::string& dir = kDevicesDir);
// Removes everything build() made, and nothing else.
void clear(const std::string& dir = kDevicesDir);

// Path of a file of a function in the fake tree.
std::string path(const std::string& name, const std::string& leaf, const std::string& dir = kDevicesDir);

// A plain function of `vendor`/`device` with a 128 KiB 32-bit BAR 0 and a
// 16 KiB 64-bit prefetchable BAR 4 (like a network controller).
Function nic(const std::string& name, std::uint16_t vendor, std::uint16_t device);

}  // namespace fakepci

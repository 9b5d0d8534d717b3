/*
 * Turns Function descriptions into directories of attribute, config and resource files, and takes
 * them away again. build() starts by clearing the previous tree, then records paths in the list
 * behind made() as it creates them; clear() walks that list backwards. config_bytes() and
 * resource_text() only encode, so a test can also call them without touching the disk. The two
 * file writers throw when a file cannot be created or filled, after closing the descriptor.
 */
#include "fakepci.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace fakepci {

namespace fs = std::filesystem;

namespace {

// Symlinked entries point here (under nsrun's private /tmp).
const std::string kLinkTargets = "/tmp/fakepci-functions";

// Stores v least significant byte first and stops at the end of the buffer, so a short config
// simply loses the fields beyond it: with 32 bytes, a write at 0x2C stores nothing.
void put_le(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes && at + std::size_t(i) < b.size(); ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

void write_text(const std::string& p, const std::string& text, mode_t mode = 0644) {
  // The umask trims the mode given to open(); the fchmod below sets the exact bits a test asked
  // for.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("fakepci: cannot create " + p);
  bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::fchmod(fd, mode);
  ::close(fd);
  if (!ok) throw std::runtime_error("fakepci: cannot write " + p);
}

void sparse_file(const std::string& p, std::uint64_t size, mode_t mode) {
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("fakepci: cannot create " + p);
  // Setting the length without writing data leaves a hole that reads as zeros, so large BARs stay
  // cheap.
  bool ok = ::ftruncate(fd, off_t(size)) == 0;
  ::fchmod(fd, mode);
  ::close(fd);
  if (!ok) throw std::runtime_error("fakepci: cannot size " + p);
}

std::string hex(std::uint64_t v, int width) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%0*llx\n", width, static_cast<unsigned long long>(v));
  return b;
}

std::string line(std::uint64_t start, std::uint64_t size, std::uint64_t flags) {
  char b[80];
  // The end address is inclusive: start 0xf7000000 with size 0x20000 ends at 0xf701ffff. Size 0
  // would wrap below the start, so it gives a line of three zeros instead.
  std::uint64_t end = size ? start + size - 1 : 0;
  if (!size) start = flags = 0;
  std::snprintf(b, sizeof b, "0x%016llx 0x%016llx 0x%016llx\n", static_cast<unsigned long long>(start),
                static_cast<unsigned long long>(end), static_cast<unsigned long long>(flags));
  return b;
}

bool missing(const Function& f, const std::string& attr) {
  for (const auto& m : f.missing_attributes)
    if (m == attr) return true;
  return false;
}

}  // namespace

std::string path(const std::string& name, const std::string& leaf, const std::string& dir) {
  return dir + "/" + name + "/" + leaf;
}

std::vector<std::uint8_t> config_bytes(const Function& f) {
  std::vector<std::uint8_t> b(f.config_size, 0);
  put_le(b, 0x00, f.vendor, 2);
  put_le(b, 0x02, f.device, 2);
  put_le(b, 0x04, f.command, 2);
  put_le(b, 0x08, f.revision, 1);
  put_le(b, 0x09, f.class_code, 3);
  put_le(b, 0x0E, f.header_type, 1);
  for (int i = 0; i < 6; ++i) {
    const Bar& bar = f.bars[std::size_t(i)];
    if (!bar.size) continue;
    // An I/O BAR carries bit 0; a memory BAR has its low four bits replaced by flag bits 2 and 3.
    // Start 0x4000100000 with kMem64Prefetch gives 0x0010000C here and 0x40 in the following slot.
    std::uint32_t word = (bar.flags & 1) ? std::uint32_t(bar.start | 1)
                                         : std::uint32_t((bar.start & ~0xFull) | (bar.flags & 0xC));
    put_le(b, 0x10 + 4 * std::size_t(i), word, 4);
    // The upper half occupies the next slot, so the next Bar must keep size 0 or its own pass
    // overwrites this word. Slot 5 has no follower within the BARs.
    if (!(bar.flags & 1) && (bar.flags & 0x4) && i < 5) put_le(b, 0x14 + 4 * std::size_t(i), bar.start >> 32, 4);
  }
  put_le(b, 0x2C, f.subvendor, 2);
  put_le(b, 0x2E, f.subdevice, 2);
  put_le(b, 0x3C, f.irq, 1);
  return b;
}

std::string resource_text(const Function& f) {
  std::string s;
  for (const Bar& bar : f.bars) s += line(bar.start, bar.size, bar.flags);
  s += line(f.rom.start, f.rom.size, f.rom.flags);
  for (int i = 0; i < 6; ++i) s += line(0, 0, 0);  // bridge windows and the like
  return s;
}

// Every entry build() put in place, so that clear() removes exactly those and
// nothing else a test (or anyone) keeps in the same directories.
std::vector<std::string>& made() {
  static std::vector<std::string> paths;
  return paths;
}

void clear(const std::string&) {
  std::error_code ec;
  // Newest first removes children before the directories that hold them. The error_code overload
  // keeps a failed removal from throwing, and a symlink is removed without following it.
  for (auto it = made().rbegin(); it != made().rend(); ++it) fs::remove_all(*it, ec);
  made().clear();
}

void build(const std::vector<Function>& functions, const std::vector<std::string>& junk, const std::string& dir) {
  clear(dir);
  // Records `path` when this call creates it, then creates it.
  auto make_dir = [](const std::string& path) {
    // A directory that already existed is not recorded, so clear() leaves it in place. Recording
    // comes before creation so that a partial failure is still cleaned up.
    if (!fs::exists(path)) made().push_back(path);
    fs::create_directories(path);
  };
  // Created outside make_dir, so the devices directory itself outlives clear().
  fs::create_directories(dir);
  for (const auto& j : junk) make_dir(dir + "/" + j);
  for (const Function& f : functions) {
    std::string where = dir + "/" + f.name;
    if (f.symlink) {
      make_dir(kLinkTargets);
      where = kLinkTargets + "/" + f.name;
      make_dir(where);
      made().push_back(dir + "/" + f.name);
      fs::create_symlink(where, dir + "/" + f.name);
    } else {
      make_dir(where);
    }
    const std::pair<const char*, std::string> attrs[] = {
        {"vendor", hex(f.vendor, 4)},       {"device", hex(f.device, 4)},
        {"class", hex(f.class_code, 6)},    {"revision", hex(f.revision, 2)},
        {"subsystem_vendor", hex(f.subvendor, 4)}, {"subsystem_device", hex(f.subdevice, 4)},
    };
    for (const auto& [name, text] : attrs)
      if (!missing(f, name)) write_text(where + "/" + name, text);
    if (f.config_file) {
      auto cfg = config_bytes(f);
      // The string is built from a byte range, so zero bytes inside the config are kept.
      write_text(where + "/config", std::string(cfg.begin(), cfg.end()), f.config_mode);
    }
    if (f.resource_file) write_text(where + "/resource", resource_text(f), 0444);
    for (int i = 0; i < 6; ++i) {
      const Bar& bar = f.bars[std::size_t(i)];
      if (bar.size && bar.file)
        sparse_file(where + "/resource" + std::to_string(i), bar.file_size ? bar.file_size : bar.size, bar.mode);
    }
  }
}

Function nic(const std::string& name, std::uint16_t vendor, std::uint16_t device) {
  Function f;
  f.name = name;
  f.vendor = vendor;
  f.device = device;
  f.subvendor = vendor;
  f.subdevice = 0x0001;
  f.class_code = 0x020000;
  f.revision = 0x02;
  f.irq = 11;
  f.command = 0x0004;
  // BAR 4 is 64-bit and takes slot 5 for its upper half, which is why bars[5] stays unimplemented.
  f.bars[0] = {0xf7000000, 128 * 1024, kMem32};
  f.bars[4] = {0x4000100000, 16 * 1024, kMem64Prefetch};
  return f;
}

}  // namespace fakepci

// The sysfs probe: interrupt line and header type from configuration space,
// BARs and ROM from the function's "resource" file.
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace barmap {

namespace {

constexpr std::size_t kProbeBytes = 256;
constexpr std::uint64_t kMinHeaderBytes = 64;
constexpr int kRomLine = PCI_NUM_BARS;  // the seventh line

// One "start end flags" line of the resource file.
struct ResourceLine {
  std::uint64_t start, end, flags;
};

// Parses the line at *p and moves *p past it; false when it is not three
// hex numbers.
bool next_line(const char*& p, ResourceLine& line) {
  std::uint64_t v[3];
  for (auto& x : v) {
    char* end = nullptr;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0' || *p == '\n') return false;
    x = std::strtoull(p, &end, 16);
    if (end == p) return false;
    p = end;
  }
  const char* nl = std::strchr(p, '\n');
  if (!nl) return false;  // cut off by the read limit
  p = nl + 1;
  line = {v[0], v[1], v[2]};
  return true;
}

std::uint64_t span_size(const ResourceLine& l) { return l.end >= l.start ? l.end - l.start + 1 : 0; }

}  // namespace

void apply_resources(PciDeviceRecord& dev, const char* text) {
  const char* p = text;
  for (int i = 0; i <= kRomLine; ++i) {
    ResourceLine line;
    if (!next_line(p, line)) return;
    if (i == kRomLine) {
      if (line.start != 0) {
        dev.rom_base_addr = line.start;
        dev.rom_size = span_size(line);
      }
      return;
    }
    PciMemRegion& r = dev.regions[i];
    r.base_addr = line.start;
    if (line.start == 0) continue;  // size and flags stay as they were
    r.size = span_size(line);
    r.is_IO = line.flags & 0x1;
    r.is_64 = (line.flags >> 2) & 0x1;
    r.is_prefetchable = (line.flags >> 3) & 0x1;
  }
}

int sysfs_probe_device(PciDeviceRecord* dev) noexcept {
  if (!dev) return PCI_ERR_MISSING;
  std::uint8_t cfg[kProbeBytes];
  std::uint64_t got = 0;
  int rc = sysfsConfigRead(dev, cfg, 0, sizeof cfg, &got);
  if (rc != PCI_OK) return rc;
  if (got < kMinHeaderBytes) return PCI_OK;
  dev->irq = cfg[0x3C];
  dev->header_type = cfg[0x0E];

  char path[4096];
  char text[512];
  if (!function_path(path, *dev, "resource")) return PCI_OK;
  if (read_small_file(path, text) < 0) return PCI_OK;
  apply_resources(*dev, text);
  return PCI_OK;
}

}  // namespace barmap

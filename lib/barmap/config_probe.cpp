// Probe and bus scan through configuration space alone: BAR sizing by
// writing all ones, header layouts, recursion through bridges.
#include <cstdio>
#include <cstdlib>

#include "internal.h"

namespace {

constexpr std::uint64_t kCommand = 0x04;
constexpr std::uint64_t kRevisionClass = 0x08;
constexpr std::uint64_t kHeaderType = 0x0E;
constexpr std::uint64_t kFirstBar = 0x10;
constexpr std::uint64_t kSecondaryBus = 0x19;
constexpr std::uint64_t kSubsystem = 0x2C;
constexpr std::uint64_t kInterruptLine = 0x3C;
constexpr std::uint16_t kDecodeBits = 0x3;  // I/O and memory space enable
constexpr std::uint8_t kMultiFunction = 0x80;
constexpr std::uint32_t kVgaClass = 0x0300;  // base class 03, subclass 00
constexpr std::uint64_t kVgaRomSize = 0x10000;

// Regions of each header layout (type 0 device, 1 PCI bridge, 2 CardBus).
constexpr int kRegionsByLayout[] = {6, 2, 1};

// Lowest set bit of the base address bits of a sized BAR (64-bit wide).
std::uint64_t lowest_set_bit(std::uint64_t v) { return v & (~v + 1); }

// Decoding switched off for as long as BARs hold all ones, and restored.
class DecodeOff {
 public:
  explicit DecodeOff(PciDeviceRecord* dev) : dev_(dev) {
    if (pci_device_cfg_read_u16(dev_, &saved_, kCommand) != PCI_OK) return;
    if (!(saved_ & kDecodeBits)) return;
    restore_ = pci_device_cfg_write_u16(dev_, std::uint16_t(saved_ & ~kDecodeBits), kCommand) == PCI_OK;
  }
  ~DecodeOff() {
    if (restore_) pci_device_cfg_write_u16(dev_, saved_, kCommand);
  }
  DecodeOff(const DecodeOff&) = delete;
  DecodeOff& operator=(const DecodeOff&) = delete;

 private:
  PciDeviceRecord* dev_;
  std::uint16_t saved_ = 0;
  bool restore_ = false;
};

// Writes all ones to the BAR word at `offset`, reads what sticks and puts the
// old word back.  False when the write fails.
bool size_word(PciDeviceRecord* dev, std::uint64_t offset, std::uint32_t old, std::uint32_t& readback) {
  if (pci_device_cfg_write_u32(dev, 0xFFFFFFFFu, offset) != PCI_OK) return false;
  readback = 0;
  int rc = pci_device_cfg_read_u32(dev, &readback, offset);
  pci_device_cfg_write_u32(dev, old, offset);
  return rc == PCI_OK;
}

// Sizes BAR `i` at `offset`; returns how many BAR slots it took (1 or 2).
int probe_bar(PciDeviceRecord* dev, int i, int regions, std::uint64_t offset) {
  std::uint32_t word = 0;
  if (pci_device_cfg_read_u32(dev, &word, offset) != PCI_OK) return 1;
  PciMemRegion& r = dev->regions[i];
  const bool io = word & 0x1;
  r.is_IO = io;
  // Bits 2 and 3 of an I/O BAR are address bits, not type bits.  A 64-bit
  // BAR in the last slot has no upper word to pair with.
  const bool wide = !io && (word & 0x4) && i + 1 < regions;
  r.is_64 = !io && (word & 0x4);
  r.is_prefetchable = !io && (word & 0x8);

  std::uint32_t low = 0;
  if (!size_word(dev, offset, word, low)) return wide ? 2 : 1;
  if (!wide) {
    r.size = get_test_val_size(low);
    r.base_addr = get_map_base(word);
    return 1;
  }
  std::uint32_t upper = 0, upper_back = 0;
  if (pci_device_cfg_read_u32(dev, &upper, offset + 4) != PCI_OK || !size_word(dev, offset + 4, upper, upper_back))
    upper_back = 0;  // the upper half cannot be sized: size from the low word
  std::uint64_t mask = std::uint64_t(upper_back) << 32 | get_map_base(low);
  r.size = get_map_base(low) || upper_back ? lowest_set_bit(mask) : 0;
  r.base_addr = std::uint64_t(upper) << 32 | get_map_base(word);
  return 2;
}

// A function exists when its first dword reads and names a vendor.
bool function_present(PciDeviceRecord* dev, std::uint32_t& id) {
  if (pci_device_cfg_read_u32(dev, &id, 0) != PCI_OK) return false;
  std::uint16_t vendor = std::uint16_t(id & 0xFFFF);
  return vendor != 0xFFFF && vendor != 0;
}

}  // namespace

extern "C" int pci_device_get_num_regions(std::uint8_t header_type) noexcept {
  unsigned layout = header_type & 0x7F;
  if (layout < std::size(kRegionsByLayout)) return kRegionsByLayout[layout];
  std::fprintf(stderr, "Error: Unknown header type %02x\n", unsigned(header_type));
  return 0;
}

extern "C" std::uint32_t get_map_base(std::uint32_t bar_word) noexcept {
  return (bar_word & 0x1) ? bar_word & ~0x3u : bar_word & ~0xFu;
}

extern "C" std::uint32_t get_test_val_size(std::uint32_t readback) noexcept {
  std::uint32_t base = get_map_base(readback);
  return base ? std::uint32_t(lowest_set_bit(base)) : 0;
}

extern "C" int pci_device_probe_common(PciDeviceRecord* dev) noexcept {
  if (!dev) return PCI_ERR_MISSING;
  std::uint8_t irq = 0, header = 0;
  int rc = pci_device_cfg_read_u8(dev, &irq, kInterruptLine);
  if (rc != PCI_OK) return rc;
  dev->irq = irq;
  rc = pci_device_cfg_read_u8(dev, &header, kHeaderType);
  if (rc != PCI_OK) return rc;
  dev->header_type = header;

  const int regions = pci_device_get_num_regions(header);
  {
    DecodeOff off(dev);
    for (int i = 0; i < regions;) {
      std::uint64_t offset = kFirstBar + 4 * std::uint64_t(i);
      i += probe_bar(dev, i, regions, offset);
    }
  }
  if (((dev->device_class >> 8) & 0xFFFF) == kVgaClass) dev->rom_size = kVgaRomSize;
  return PCI_OK;
}

extern "C" int pci_system_populate_devices_common(PciDeviceNode** head, std::uint8_t* seen_buses,
                                                  std::uint8_t bus) noexcept {
  if (!head || !seen_buses) return 0;
  if (seen_buses[bus]) {
    std::printf("Warning: Bus %02x seen twice (firmware bug). Ignored.\n", unsigned(bus));
    return 0;
  }
  seen_buses[bus] = 1;

  int count = 0;
  for (std::uint8_t dev = 0; dev < 32; ++dev) {
    bool multi = false;
    for (std::uint8_t func = 0; func < 8; ++func) {
      if (func > 0 && !multi) break;
      PciDeviceRecord probe{};
      probe.bus = bus;
      probe.dev = dev;
      probe.func = func;
      std::uint8_t header = 0;
      if (func == 0) multi = pci_device_cfg_read_u8(&probe, &header, kHeaderType) == PCI_OK && (header & kMultiFunction);
      std::uint32_t id = 0;
      if (!function_present(&probe, id)) continue;

      auto* rec = static_cast<PciDeviceRecord*>(std::calloc(1, sizeof(PciDeviceRecord)));
      if (!rec) continue;
      *rec = probe;
      rec->vendor_id = std::uint16_t(id);
      rec->device_id = std::uint16_t(id >> 16);
      if (!pci_device_node_push(head, rec)) {
        std::free(rec);
        continue;
      }
      ++count;

      std::uint32_t rev_class = 0, subsystem = 0;
      if (pci_device_cfg_read_u32(rec, &rev_class, kRevisionClass) != PCI_OK) continue;
      rec->revision = std::uint8_t(rev_class);
      rec->device_class = rev_class >> 8;
      if (pci_device_cfg_read_u32(rec, &subsystem, kSubsystem) != PCI_OK) continue;
      rec->subvendor_id = std::uint16_t(subsystem);
      rec->subdevice_id = std::uint16_t(subsystem >> 16);
      if (pci_device_cfg_read_u8(rec, &header, kHeaderType) != PCI_OK) continue;
      rec->header_type = header;
      unsigned layout = header & 0x7F;
      if (layout == 1 || layout == 2) {
        std::uint8_t secondary = 0;
        if (pci_device_cfg_read_u8(rec, &secondary, kSecondaryBus) == PCI_OK)
          count += pci_system_populate_devices_common(head, seen_buses, secondary);
      }
    }
  }
  return count;
}

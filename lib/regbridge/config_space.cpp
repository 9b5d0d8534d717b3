// Single configuration-space accesses of an adapter's PCI function through
// libbarmap; the adapter need not be open.
#include "internal.h"
#include "messages.h"

namespace {

// Last byte offset of the 4 KiB PCI Express configuration space; only the range is tested, not
// alignment.
constexpr uint32_t kLastOffset = 0xFFF;

// Common gate of the read and write workers: null means the error state is already set and the
// caller just returns. The 0 lets an adapter that is not open through.
PciDeviceRecord* device(uint32_t adapter, uint32_t offset, const char* worker) {
  if (!checkAdapterNumber(adapter, 0, worker)) return nullptr;
  if (offset > kLastOffset) {
    setError(HW_ERR_BAD_OFFSET, regbridge::text::kBadOffset, worker);
    return nullptr;
  }
  // handle_of() takes only an accepted index, so this must stay below the adapter check.
  return &regbridge::handle_of(adapter)->device;
}

}  // namespace

extern "C" {

uint32_t HW_ConfigSpaceRead_Abstracted(uint32_t adapter, uint32_t offset) noexcept {
  PciDeviceRecord* dev = device(adapter, offset, "HW_ConfigSpaceRead_Abstracted");
  if (!dev) return 0;
  uint32_t value = 0;
  if (int code = pci_device_cfg_read_u32(dev, &value, offset)) {
    // The library's own code becomes the error code. The 0 returned can also be a real register
    // value, so callers tell the two apart by HW_ErrorFlag.
    setError(static_cast<uint32_t>(code), regbridge::text::kConfigReadFailed, static_cast<int>(adapter));
    return 0;
  }
  regbridge::clear_error();
  return value;
}

void HW_ConfigSpaceWrite_Abstracted(uint32_t adapter, uint32_t offset, uint32_t mask,
                                    uint32_t value) noexcept {
  PciDeviceRecord* dev = device(adapter, offset, "HW_ConfigSpaceWrite_Abstracted");
  if (!dev) return;
  uint32_t word = value;
  // A full mask replaces the whole word, so the read is skipped.
  if (mask != 0xFFFFFFFF) {
    // Only the bits of the mask change; without the current word there is
    // nothing to merge with, and nothing is written.
    uint32_t current = 0;
    if (int code = pci_device_cfg_read_u32(dev, &current, offset)) {
      setError(static_cast<uint32_t>(code), "%s", regbridge::text::kConfigWriteFailed);
      return;
    }
    // With current 0xAABBCCDD, mask 0x0000FF00 and value 0x12345678 this gives 0xAABB56DD.
    word = (value & mask) | (current & ~mask);
  }
  if (int code = pci_device_cfg_write_u32(dev, word, offset))
    setError(static_cast<uint32_t>(code), "%s", regbridge::text::kConfigWriteFailed);
  else
    regbridge::clear_error();
}

uint32_t HW_ConfigSpaceRead(uint32_t adapter, uint32_t offset) noexcept {
  uint32_t value = HW_ConfigSpaceRead_Abstracted(adapter, offset);
  HW_Logging_MacConfigSpaceRead(adapter, offset, value);
  return value;
}

// The log shows the caller's mask and value, not the merged word, and is written even when the
// access failed.
void HW_ConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value) noexcept {
  HW_ConfigSpaceWrite_Abstracted(adapter, offset, mask, value);
  HW_Logging_MacConfigSpaceWrite(adapter, offset, mask, value);
}

}  // extern "C"

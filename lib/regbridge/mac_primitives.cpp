// The MAC register primitives: one load or store of BAR 0 through libbarmap.
// They take a device handle and leave the error state alone.
#include "regbridge.h"

namespace {
constexpr int kMacBar = 0;
}

extern "C" {

int ReadMacRegister32(PciDeviceHandle* handle, uint32_t, uint32_t reg, uint32_t* value) noexcept {
  return pci_device_read_bar(handle, kMacBar, reg, value, 4);
}

int ReadMacRegister64(PciDeviceHandle* handle, uint32_t, uint32_t reg, uint64_t* value) noexcept {
  return pci_device_read_bar(handle, kMacBar, reg, value, 8);
}

int WriteMacRegister32(PciDeviceHandle* handle, uint32_t, uint32_t reg, uint32_t value) noexcept {
  return pci_device_write_bar(handle, kMacBar, reg, &value, 4);
}

int WriteMacRegister64(PciDeviceHandle* handle, uint32_t, uint32_t reg, uint64_t value) noexcept {
  return pci_device_write_bar(handle, kMacBar, reg, &value, 8);
}

}  // extern "C"

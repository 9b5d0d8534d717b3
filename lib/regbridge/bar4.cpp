// HW_Read_BAR4: maps BAR 4 for one copy of 32-bit words and unmaps it.
#include "internal.h"
#include "messages.h"

namespace {
// Checks a requested range against the size of BAR 4, then maps it, copies word by word and unmaps
// it on each path that mapped it.
constexpr int kBar4 = 4;
constexpr uint64_t kWord = 4;
}  // namespace

extern "C" void HW_Read_BAR4(uint32_t adapter, uint32_t, uint32_t* buffer, uint32_t offset,
                             uint32_t count) noexcept {
  using namespace regbridge;
  if (!checkAdapterNumber(adapter, 1, "HW_Read_BAR4")) return;
  PciDeviceHandle* h = handle_of(adapter);
  // A count of 0 needs no buffer but still maps and unmaps the BAR.
  if (count != 0) {
    // Refuse the whole copy before mapping anything when it cannot complete.
    if (!buffer) {
      setError(PCI_ERR_MISSING, text::kReadBar4, offset);
      return;
    }
    const uint64_t size = h->device.regions[kBar4].size;
    // Computed in 64 bits, so a large count cannot wrap past the check.
    const uint64_t end = uint64_t{offset} + kWord * count;
    if (end > size || offset % kWord != 0) {
      uint64_t first_bad = offset;
      // Reports the first word that does not fit: size 32, offset 24 and count 4 give 32. A
      // misaligned offset is reported itself.
      if (offset % kWord == 0 && offset + kWord <= size) first_bad = size - (size - offset) % kWord;
      setError(PCI_ERR_BAR_RANGE, text::kReadBar4, static_cast<uint32_t>(first_bad));
      return;
    }
  }
  if (int code = pci_open_device_handle(h, kBar4)) {
    setError(static_cast<uint32_t>(code), text::kMapBar4, code);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = offset + static_cast<uint32_t>(kWord) * i;
    if (int code = pci_device_read_bar(h, kBar4, at, &buffer[i], 4)) {
      setError(static_cast<uint32_t>(code), text::kReadBar4, at);
      pci_close_device_handle(h, kBar4);
      return;
    }
  }
  pci_close_device_handle(h, kBar4);
  clear_error();
}

// libregbridge's adapter names: HW_Open and HW_DeviceNumber with any name a
// program passes, over an adapter table of three adapters of the vendor (the
// pci_* calls answered by the unit tests' double).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pci_double.h"
#include "regbridge.h"
#include "vendor_ids.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pcidouble::Scenario s;
  s.functions = pcidouble::functions_of(std::vector<uint16_t>(3, regtest::kVendor));
  pcidouble::reset(s);
  if (HW_Initialize() != 1) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  uint32_t number = HW_DeviceNumber(name.c_str());
  if (number >= 3) __builtin_trap();
  if (HW_Open(name.c_str()) == 1) {
    // Found: it names one of the three adapters; close it again.
    number = HW_DeviceNumber(name.c_str());
    if (name.empty() || number >= 3) {
      for (uint32_t i = 0; i < 3; ++i) HW_CloseAdapter(i);
    } else {
      HW_CloseAdapter(number);
    }
  }
  return 0;
}

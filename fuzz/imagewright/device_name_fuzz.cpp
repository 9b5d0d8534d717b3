// imagewright's device-name parsers over any text a user may type after -d.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "device_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // stops at a NUL for the parsers
  char canonical[imagewright::kCanonicalPciNameSize];
  std::memset(canonical, 0x5A, sizeof canonical);
  if (imagewright::parsePciDeviceName(text.c_str(), canonical) == nullptr &&
      std::strlen(canonical) != imagewright::kCanonicalPciNameSize - 1)
    __builtin_trap();
  std::string server, device;
  (void)imagewright::parseTcpDeviceName(text.c_str(), server, device);
  (void)imagewright::isAdapterKeyword(text.c_str());
  return 0;
}

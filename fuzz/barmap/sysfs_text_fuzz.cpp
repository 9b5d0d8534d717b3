// libbarmap's parsers of sysfs text: function directory names, identifier
// attributes and the "resource" file.  The first byte picks the parser; the
// rest is the text (cut at 511 bytes and terminated, as the library reads
// these files into 512-byte buffers).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1 < 511 ? size - 1 : 511);
  switch (data[0] % 3) {
    case 0:
      if (auto a = barmap::parse_address(text.c_str()); a && (a->dev > 31 || a->func > 7))
        __builtin_trap();
      break;
    case 1:
      (void)barmap::parse_attribute_value(text.c_str());
      break;
    default: {
      PciDeviceRecord dev;
      std::memset(&dev, 0, sizeof dev);
      barmap::apply_resources(dev, text.c_str());
      break;
    }
  }
  return 0;
}

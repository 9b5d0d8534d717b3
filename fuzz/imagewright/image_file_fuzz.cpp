// imagewright's image file reader and NCB check over any file content: the
// bytes go into a memory file reached by its /proc/self/fd path, as a user's
// firmware file would be.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flashengine/crc16.h"
#include "image_file.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::MemoryFile file(data, size);
  if (!file.ok()) return 0;
  std::vector<uint8_t> image;
  if (imagewright::readImageFile(file.path().c_str(), image) == 0) {
    flash::NcbCheck ncb = flash::checkNcb(image);
    if (ncb.fits && ncb.endOffset > image.size()) __builtin_trap();
  }
  return 0;
}

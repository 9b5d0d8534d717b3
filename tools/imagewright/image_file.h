// Reading the firmware image file.
#pragma once

#include <cstdint>
#include <vector>

namespace imagewright {

// The largest flash part the engine knows: no image above it can fit.
constexpr uint64_t kLargestFlashBytes = 0x8000000;

enum : int32_t {
  kImageOpenFailed = 85,
  kImageReadFailed = 86,
  kImageTooLarge = 208,  // the flash result "Image size is larger than FLASH"
};

// Reads the regular file at `path` whole into `image`, leaving room for the
// two trailer bytes after it.  0; 85 or 86 after printing the error; or 208
// (nothing printed) for a file too large for any flash, which is not read.
// An empty file counts as unreadable: there is no image to burn.
int32_t readImageFile(const char* path, std::vector<uint8_t>& image);

}  // namespace imagewright

// Handing the pages of an image that has been hashed back to the kernel, so a
// mapped package of any size does not stay resident.
#pragma once

#include <cstdint>

namespace vouch {

// Dropping a page with MADV_DONTNEED is harmless only where the kernel can
// read the page again from its file: a private mapping of a file that this
// process cannot write.  Heap, anonymous and shared memory would lose its
// bytes (anonymous pages come back as zeros), so the release works only when
// the whole image lies in one such mapping, as /proc/self/maps tells once per
// digest; when that cannot be read nothing is released.
class PageRelease {
 public:
  PageRelease(const unsigned char* image, std::uint64_t size);

  // After hashing up to POSITION: once POSITION is more than 1 MiB past the
  // release mark, drops the whole pages from the mark up to the page boundary
  // at or below POSITION (never the page still being hashed) and moves the
  // mark on by 1 MiB.
  void after_step(std::uint64_t position);

  bool enabled() const { return enabled_; }

 private:
  const unsigned char* image_;
  std::uintptr_t page_size_;
  std::uint64_t mark_;  // image + mark_ is the first page boundary not yet dropped
  bool enabled_;
};

// True when [begin, begin + size) lies in one private, read-only mapping of a
// file, by the text of /proc/self/maps.
bool in_private_readonly_file_mapping(const void* begin, std::uint64_t size);

}  // namespace vouch

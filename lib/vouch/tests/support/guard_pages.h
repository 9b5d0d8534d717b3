// Memory laid out so that a read past what the library was given faults at
// once: for "refused before reading" and "reads nothing past the end" checks.
#pragma once

#include <cstddef>
#include <span>

namespace vouch_test {

// Pages holding a copy of some bytes, unmapped when it goes.
class PageCopy {
 public:
  ~PageCopy();
  PageCopy(const PageCopy&) = delete;
  PageCopy& operator=(const PageCopy&) = delete;

  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 protected:
  PageCopy() = default;
  // Maps MAP_SIZE bytes and copies BYTES to SHIFT bytes into them.
  void place(std::span<const unsigned char> bytes, size_t map_size, size_t shift);
  unsigned char* base() const { return static_cast<unsigned char*>(map_); }

  void* map_ = nullptr;
  size_t map_size_ = 0;
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// A copy of some bytes whose last byte is the last byte before a PROT_NONE
// page: reading one byte past the end faults.
class GuardedBytes : public PageCopy {
 public:
  explicit GuardedBytes(std::span<const unsigned char> bytes);
  using PageCopy::data;
  unsigned char* data() { return data_; }
};

// A copy of an image in which only the window [begin, end) can be read.
// Protection works in whole pages, so one edge of the window is exact and
// the other is widened to the nearest page boundary: with Exact::kBegin the
// image's byte begin starts a page (every byte before it faults; bytes past
// end fault from the next page boundary on), with Exact::kEnd byte end starts
// a PROT_NONE page (every byte from end on faults; bytes before begin fault
// up to the page boundary below it).  An empty window makes the whole image
// unreadable.
class WindowedImage : public PageCopy {
 public:
  enum class Exact { kBegin, kEnd };
  WindowedImage(std::span<const unsigned char> image, size_t begin, size_t end,
                Exact exact = Exact::kEnd);
};

}  // namespace vouch_test

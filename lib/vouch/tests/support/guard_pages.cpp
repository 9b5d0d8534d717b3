/*
 * Copies bytes into anonymous mappings, then takes access away from the pages around them so that
 * a stray read faults. Both constructors work out a page-aligned layout, let place() map and fill
 * it while it is still writable, and only then call protect(). The base destructor unmaps the
 * region, also when protect() throws out of a derived constructor.
 */
#include "guard_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vouch_test {

namespace {

size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

size_t round_up(size_t n, size_t page) { return (n + page - 1) / page * page; }

void* map_pages(size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
  return p;
}

void protect(void* from, size_t size, int prot) {
  if (size && mprotect(from, size, prot) != 0) throw std::runtime_error("mprotect failed");
}

}  // namespace

PageCopy::~PageCopy() {
  if (map_) munmap(map_, map_size_);
}

void PageCopy::place(std::span<const unsigned char> bytes, size_t map_size, size_t shift) {
  map_size_ = map_size;
  map_ = map_pages(map_size);
  data_ = base() + shift;
  size_ = bytes.size();
  if (size_) std::memcpy(data_, bytes.data(), size_);
}

// Ten bytes with 4096-byte pages go to offset 4086 and end right at the guard page; an empty span
// has body 0, so data() is the guard page itself.
GuardedBytes::GuardedBytes(std::span<const unsigned char> bytes) {
  const size_t page = page_size();
  size_t body = round_up(bytes.size(), page);
  place(bytes, body + page, body - bytes.size());
  protect(base() + body, page, PROT_NONE);
}

WindowedImage::WindowedImage(std::span<const unsigned char> image, size_t begin, size_t end,
                             Exact exact) {
  if (begin > end || end > image.size()) throw std::invalid_argument("window outside the image");
  const size_t page = page_size();
  // The image starts SHIFT bytes into the first page, chosen so that the
  // exact edge falls on a page boundary.
  size_t edge = exact == Exact::kBegin ? begin : end;
  // With 4096-byte pages and edge 5000 the shift is 3192, which puts that edge at 8192.
  size_t shift = (page - edge % page) % page;
  place(image, round_up(shift + image.size(), page) + page, shift);
  size_t lo = (shift + begin) / page * page;  // first readable page
  size_t hi = round_up(shift + end, page);    // first unreadable page after it
  if (begin == end) lo = hi = 0;
  protect(base(), lo, PROT_NONE);
  protect(base() + hi, map_size_ - hi, PROT_NONE);
}

}  // namespace vouch_test

// A record in user memory that kernel code can read but not write: a page
// of its own, mapped read-only once the record is in it.  copy_from_user
// of the record succeeds and copy_to_user into it faults (the stand-in's
// user copies try the page's protection), so a command that reads its
// record and writes a result back reaches its failed copy back.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace uk_test {

class ReadOnlyRecord {
 public:
  static constexpr size_t kPage = 4096;
  static constexpr uint8_t kFill = 0xEE;  // the page's bytes past the record

  ReadOnlyRecord() {
    void* p = mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    page_ = static_cast<uint8_t*>(p);
  }
  ~ReadOnlyRecord() { munmap(page_, kPage); }
  ReadOnlyRecord(const ReadOnlyRecord&) = delete;
  ReadOnlyRecord& operator=(const ReadOnlyRecord&) = delete;

  // The record's bytes (at most a page) at the page's start, the rest kFill.
  void fill(std::span<const uint8_t> record) {
    const size_t n = record.size() < kPage ? record.size() : kPage;
    protect(PROT_READ | PROT_WRITE);
    std::copy_n(record.begin(), n, page_);
    std::memset(page_ + n, kFill, kPage - n);
    protect(PROT_READ);
  }
  const uint8_t* data() const { return page_; }
  unsigned long arg() const { return reinterpret_cast<unsigned long>(page_); }

 private:
  void protect(int prot) {
    if (mprotect(page_, kPage, prot) != 0) std::abort();
  }
  uint8_t* page_;
};

}  // namespace uk_test

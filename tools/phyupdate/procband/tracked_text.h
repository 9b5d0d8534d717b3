// A string from the tracked allocator, freed on scope exit unless taken.
#pragma once

#include "quillet.h"

namespace procband {

class Text {
 public:
  explicit Text(char* p = nullptr) noexcept : p_(p) {}
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { __quillet_free(p_); }
  char* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Hands the string over; the caller frees it.
  char* take() noexcept {
    char* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  char* p_;
};

// Frees a string of the record and leaves the field empty.
inline void release(char*& text) noexcept {
  __quillet_free(text);
  text = nullptr;
}

}  // namespace procband

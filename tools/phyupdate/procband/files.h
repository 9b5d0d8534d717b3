// Small file helpers of the launcher: composed paths, files created anew
// under a descriptor owner, and streams closed on scope exit.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>

#include "ownedfile/file_descriptor.h"
#include "procband.h"

namespace procband {

// A composed path; one of PROCBAND_PATH_MAX characters or more is refused.
using PathBuffer = std::array<char, PROCBAND_PATH_MAX>;

// Formats into PATH; false when the result does not fit (or formatting fails).
bool form_path(PathBuffer& path, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

// A stdio stream closed on scope exit.
class Stream {
 public:
  explicit Stream(FILE* f = nullptr) noexcept : f_(f) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() {
    if (f_) std::fclose(f_);
  }
  FILE* get() const noexcept { return f_; }
  explicit operator bool() const noexcept { return f_ != nullptr; }

 private:
  FILE* f_;
};

// Opens PATH with O_CREAT and O_TRUNC besides ACCESS, close-on-exec, mode 0644.
ownedfile::FileDescriptor create_truncated(const char* path, int access) noexcept;

// Writes all LENGTH bytes of DATA in one write; false when it fails or is
// short (errno ENOSPC then).
bool write_whole(int fd, const void* data, std::size_t length) noexcept;

}  // namespace procband

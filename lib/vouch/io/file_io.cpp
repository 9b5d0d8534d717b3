// Thin wrappers over the file system calls used by every reader of the
// library.  Each returns what the call returned and leaves errno as the call
// set it; the trace lines carry the wrapper's own name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/trace.h"
#include "vouch.h"

namespace {

using vouch::kDebugErrors;
using vouch::kDebugVerbose;

constexpr const char* kReadMismatch = "\n%s: Error reading %d bytes, actually read %d";

// Puts errno back, after the trace lines, to what the system call left.
class KeepErrno {
 public:
  KeepErrno() : saved_(errno) {}
  ~KeepErrno() { errno = saved_; }
  KeepErrno(const KeepErrno&) = delete;
  KeepErrno& operator=(const KeepErrno&) = delete;
  int value() const { return saved_; }

 private:
  int saved_;
};

// strerror text without the shared static buffer of strerror().
class ErrorText {
 public:
  explicit ErrorText(int error) : text_(strerror_r(error, buffer_, sizeof buffer_)) {}
  const char* c_str() const { return text_; }

 private:
  char buffer_[128];
  const char* text_;
};

int checked_read(const char* function, int fd, void* buffer, std::size_t size) {
  const ssize_t count = read(fd, buffer, size);
  KeepErrno keep;
  if (count < 0 || static_cast<std::size_t>(count) != size)
    cs_debug_print(kDebugErrors, kReadMismatch, function, static_cast<int>(size),
                   static_cast<int>(count));
  return static_cast<int>(count);
}

}  // namespace

extern "C" int cs_open(const char* path, int flags, mode_t mode) noexcept {
  cs_debug_print(kDebugVerbose, "\nOpening file %s with flags 0x%x", path, flags);
  const int fd = open(path, flags, mode);
  KeepErrno keep;
  if (fd < 0)
    cs_debug_print(kDebugErrors, "\n%s: Error opening file %s(%s)", __func__, path,
                   ErrorText(keep.value()).c_str());
  else
    cs_debug_print(kDebugVerbose, "\n%s: Opened file %s with fd=%d", __func__, path, fd);
  return fd;
}

extern "C" int cs_close(int fd) noexcept { return close(fd); }

extern "C" int cs_read(int fd, void* buffer, std::size_t size) noexcept {
  return checked_read(__func__, fd, buffer, size);
}

extern "C" int cs_read_until(int fd, void* buffer, int size) noexcept {
  if (size < 0) {
    // A negative size would reach read() as an enormous one.
    errno = EINVAL;
    KeepErrno keep;
    cs_debug_print(kDebugErrors, kReadMismatch, __func__, size, -1);
    return -1;
  }
  return checked_read(__func__, fd, buffer, static_cast<std::size_t>(size));
}

extern "C" int64_t cs_fd_get_size(int fd) noexcept {
  struct stat st;
  const int rc = fstat(fd, &st);
  KeepErrno keep;
  if (rc < 0) {
    cs_debug_print(kDebugErrors, "\n%s:fstat failed with error(%s)", __func__,
                   ErrorText(keep.value()).c_str());
    return rc;
  }
  if (S_ISDIR(st.st_mode)) {
    cs_debug_print(kDebugErrors, "\nError: Trying to find size of a directory");
    return -1;
  }
  cs_debug_print(kDebugVerbose, "\n%s:fstat succeeded", __func__);
  return st.st_size;
}

extern "C" int cs_lseek(int fd, int offset, int whence) noexcept {
  off_t position = lseek(fd, offset, whence);
  if (position > INT_MAX) {
    // The position cannot be told through an int result.
    errno = EOVERFLOW;
    position = -1;
  }
  KeepErrno keep;
  if (position < 0) cs_debug_print(kDebugErrors, "\n%s: Error while performing lseek", __func__);
  return static_cast<int>(position);
}

extern "C" void cs_fd_set_verbose(int, int) noexcept {}

extern "C" void cs_process_suspend(void) noexcept {}

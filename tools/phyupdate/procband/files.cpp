// The launcher's file helpers and its two file operations.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "messages.h"

namespace procband {

bool form_path(PathBuffer& path, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(path.data(), path.size(), format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, so a result equal to the buffer size is
  // already cut: a 128-byte buffer would hold 127 characters, not 128.
  return n >= 0 && static_cast<std::size_t>(n) < path.size();
}

ownedfile::FileDescriptor create_truncated(const char* path, int access) noexcept {
  return ownedfile::FileDescriptor(::open(path, access | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

bool write_whole(int fd, const void* data, std::size_t length) noexcept {
  const ssize_t n = ::write(fd, data, length);
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) == length) return true;
  errno = ENOSPC;  // a short write to a file: the device is full
  return false;
}

}  // namespace procband

// The old content is gone once the open succeeds, even if the write then fails. Null data or a
// zero length leaves an empty file, which is not an error.
extern "C" int procband_write_file(const char* path, const void* data, size_t length) noexcept {
  ownedfile::FileDescriptor fd = procband::create_truncated(path, O_WRONLY);
  if (!fd) return -1;
  if (data && length != 0 && !procband::write_whole(fd.get(), data, length)) return -1;
  return fd.close() ? 0 : -1;
}

extern "C" int procband_file_exists(const char* path) noexcept {
  struct stat st;
  // Every stat failure reads as absent, including a dangling link or a directory that may not be
  // searched.
  return ::stat(path, &st) == 0 ? 1 : 0;
}

extern "C" int procband_delete_file(const char* path) noexcept {
  if (::unlink(path) == 0) return 0;
  PROCBAND_SAY(kDeleteFailed, path, std::strerror(errno));
  return -1;
}

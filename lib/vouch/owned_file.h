// Opening files that lie in directories every local user can write (/tmp),
// so that no other user can plant or change what the library reads.
#pragma once

#include <unistd.h>

namespace vouch {

// Opens PATH for reading when it is a regular file owned by root or by this
// process's effective user and writable by neither group nor others; a
// symbolic link in the last component is not followed.  The descriptor, or
// -1 as for a file that cannot be opened.
int open_owned_file(const char* path);

// A descriptor closed when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace vouch

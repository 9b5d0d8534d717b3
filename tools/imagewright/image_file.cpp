/*
 * Reads a firmware image into memory, first checking through the open descriptor that it is a
 * non-empty regular file within the flash limit.
 */
#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "ownedfile/file_descriptor.h"

namespace imagewright {
namespace {

// A read may return fewer bytes than asked, hence the loop. End of file before size bytes, as when
// the file shrinks meanwhile, counts as failure.
bool readWhole(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int32_t readFailed(const char* path) {
  std::printf("Error: Failed to read source file '%s'\n", path);
  return kImageReadFailed;
}

}  // namespace

int32_t readImageFile(const char* path, std::vector<uint8_t>& image) {
  // Non-blocking, so that a FIFO's open does not wait for a writer.
  const ownedfile::FileDescriptor file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    std::printf("Error: Unable to open source file '%s'\n", path);
    return kImageOpenFailed;
  }
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
    return readFailed(path);
  uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size > kLargestFlashBytes) return kImageTooLarge;
  try {
    // The later resize back to size keeps the capacity, so the caller can append two trailer bytes
    // without a reallocation.
    image.assign(size + 2, 0);
  } catch (const std::bad_alloc&) {
    return readFailed(path);
  }
  if (!readWhole(file.get(), image.data(), size)) return readFailed(path);
  image.resize(size);
  return 0;
}

}  // namespace imagewright

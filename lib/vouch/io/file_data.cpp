// Positioned reads for the readers of signed files.
#include "file_data.h"

#include <unistd.h>

#include <cerrno>

#include "common/error_texts.h"
#include "common/trace.h"
#include "vouch.h"

namespace vouch {

// Repeats read() until the requested count, the end of the file or an error. read_exactly and
// read_file_data build on this and turn a short count into a failure, and code_sign_read_file_data
// is the C entry to the latter. The reads move the descriptor's own position, so consecutive calls
// continue where the last one stopped.
ssize_t read_fully(int fd, void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, static_cast<unsigned char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool read_exactly(int fd, void* buffer, std::uint64_t size) {
  const ssize_t n = read_fully(fd, buffer, size);
  return n >= 0 && static_cast<std::uint64_t>(n) == size;
}

int read_file_data(int fd, std::int64_t offset, void* buffer, std::size_t size) {
  static constexpr const char* kName = "code_sign_read_file_data";
  // Offset 0 does not rewind: after earlier reads, the caller must seek back itself to get the
  // first bytes.
  if (offset > 0 && lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    cs_debug_print(kDebugErrors, "%s: lseek failure", kName);
    return kFileReadFailure;
  }
  const ssize_t n = read_fully(fd, buffer, size);
  if (n < 0 || static_cast<std::size_t>(n) != size) {
    cs_debug_print(kDebugErrors,
                   "\n%s: File read failure. Actual bytes: %d, Bytes to read: %d, offset: %d",
                   kName, static_cast<int>(n), static_cast<int>(size), static_cast<int>(offset));
    return kFileReadFailure;
  }
  return kOk;
}

}  // namespace vouch

extern "C" int code_sign_read_file_data(int fd, int offset, void* buffer, unsigned size) noexcept {
  // A null buffer is accepted with size 0, because the read loop then never runs.
  if (!buffer && size > 0) return vouch::kInvalidParameter;
  return vouch::read_file_data(fd, offset, buffer, size);
}

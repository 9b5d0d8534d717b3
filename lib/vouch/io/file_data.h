// Positioned reads of a whole block from an open file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace vouch {

inline constexpr std::int64_t kCurrentPosition = 0;

// Reads up to SIZE bytes, going on after short reads until the end of the
// file; the count read, or -1 on an error (errno set).
ssize_t read_fully(int fd, void* buffer, std::size_t size);

// Reads exactly SIZE bytes (one read() moves at most 0x7ffff000 bytes, so
// it goes on after short reads); false on an error or an early end.
bool read_exactly(int fd, void* buffer, std::uint64_t size);

// Reads SIZE bytes at OFFSET (0 or less: where the file stands): 0, or
// 16 after the lines of code_sign_read_file_data on the errors class when
// the seek fails or fewer bytes come.
int read_file_data(int fd, std::int64_t offset, void* buffer, std::size_t size);

}  // namespace vouch

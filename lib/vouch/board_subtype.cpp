// Reading the board subtype name.
#include "board_subtype.h"

#include <fcntl.h>
#include <unistd.h>

namespace vouch {

// The zeroed array and a read one byte short of its size keep the name terminated; a failed open
// or read gives the empty name.
BoardSubtype read_board_subtype() {
  BoardSubtype name{};
  const int fd = open("/sys/bus/platform/devices/cpld/board_subtype", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return name;
  const ssize_t n = read(fd, name.data(), name.size() - 1);
  close(fd);
  if (n < 0) name[0] = 0;
  return name;
}

}  // namespace vouch

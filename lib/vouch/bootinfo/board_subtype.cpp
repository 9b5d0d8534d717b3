// Reading the board subtype name that the board CPLD driver publishes.
#include "board_subtype.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vouch.h"

extern "C" int platform_get_board_subtype_str(char* buffer, int size) noexcept {
  if (!buffer || size < 1) return -1;
  buffer[0] = '\0';
  const int fd = open("/sys/bus/platform/devices/cpld/board_subtype", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n;
  do {
    n = read(fd, buffer, static_cast<std::size_t>(size) - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n < 0) {
    buffer[0] = '\0';
    return -1;
  }
  buffer[n] = '\0';  // the name exactly as written, nothing stripped
  return 0;
}

namespace vouch {

BoardSubtype read_board_subtype() {
  BoardSubtype name{};
  platform_get_board_subtype_str(name.data(), static_cast<int>(name.size()));
  return name;
}

}  // namespace vouch

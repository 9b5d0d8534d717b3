// Is the boot loader signed with an LDWM (hash-based) envelope?  Some boards
// are known by their subtype name; on the others the boot loader published
// an LDWM envelope or it did not.
#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "ownedfile/owned_file.h"
#include "vouch.h"

extern "C" int cs_is_ldwm_bootloader(void) noexcept {
  char name[32] = {};
  platform_get_board_subtype_str(name, sizeof name);
  const std::string_view board(name);
  if (board.starts_with("PELLUCE")) return 0;
  for (std::string_view prefix : {"MORLA", "7QX", "7QY", "OXB"})
    if (board.starts_with(prefix)) return 1;
  const ownedfile::FileDescriptor fd(open("/proc/gastrelbifo/ldwm_envelope", O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  char head[10];
  return read(fd.get(), head, sizeof head) >= 1 ? 1 : 0;
}

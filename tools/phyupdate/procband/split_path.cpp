// Splits a path into directory and file name in one buffer.  libgen's
// basename and dirname cannot share a buffer: dirname("/b") writes its
// terminator over the file name.  Here the directory's terminator lands on a
// separator before the file name, and the two directories that would need a
// byte the buffer does not have ("/" and ".") are constants.
#include <string.h>

#include <cstring>

#include "messages.h"
#include "procband.h"

namespace {

constexpr char kRoot[] = "/";
constexpr char kCurrent[] = ".";

}  // namespace

extern "C" int procband_split_path(char* path, const char** dir, const char** file) noexcept {
  std::size_t len = std::strlen(path);
  // Trailing slashes belong to neither part; a path of slashes only is "/".
  while (len > 1 && path[len - 1] == '/') path[--len] = '\0';

  const char* name = kCurrent;  // basename of ""
  const char* parent = kCurrent;
  if (len == 1 && path[0] == '/') {
    name = kRoot;
  } else if (len > 0) {
    char* slash = static_cast<char*>(::memrchr(path, '/', len));
    if (!slash) {
      name = path;
    } else {
      name = slash + 1;
      std::size_t end = static_cast<std::size_t>(slash - path);
      while (end > 0 && path[end - 1] == '/') --end;
      if (end == 0) {
        parent = kRoot;
      } else {
        path[end] = '\0';  // a separator at or before `slash`
        parent = path;
      }
    }
  }

  if (name[1] == '\0' && (name[0] == '.' || name[0] == '/')) {
    PROCBAND_SAY(kPathNoDirAndFile);
    return -1;
  }
  *dir = parent;
  *file = name;
  return 0;
}

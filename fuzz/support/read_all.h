// Reading what a file or a descriptor holds, for a target's checks.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace fuzzsupport {

// Everything FD holds from its start (a memory file) or from where it is
// (a socket or a pipe) to its end.
inline std::string read_all(int fd) {
  lseek(fd, 0, SEEK_SET);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// The file's content, or nothing when it cannot be opened.
inline std::optional<std::string> read_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out = read_all(fd);
  close(fd);
  return out;
}

}  // namespace fuzzsupport

// What a call writes on standard output, caught on a memory file (the
// fuzzer's own standard output stays as it was).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "read_all.h"

namespace fuzzsupport {

template <class Fn>
std::string stdout_of(Fn fn) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = memfd_create("fuzz-stdout", MFD_CLOEXEC);
  if (saved < 0 || fd < 0 || dup2(fd, 1) < 0) std::abort();
  fn();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out = read_all(fd);
  close(fd);
  return out;
}

}  // namespace fuzzsupport

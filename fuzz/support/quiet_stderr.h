// Library failure lines on standard error (one per call a fuzzer makes fail
// on purpose) would flood the fuzzer's log: a call runs with standard error
// on /dev/null, or on a memory file when the target checks the lines.  The
// sanitizers' reports keep the fuzzer's own standard error (a copy taken
// once, before any call).
#pragma once

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "read_all.h"

namespace fuzzsupport {

// What FN writes on standard error.
template <class Fn>
std::string stderr_of(Fn fn) {
  static const int reports = [] {
    const int fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    return fd;
  }();
  const int fd = memfd_create("fuzz-stderr", MFD_CLOEXEC);
  if (fd < 0 || dup2(fd, 2) < 0) std::abort();
  fn();
  dup2(reports, 2);
  std::string out = read_all(fd);
  close(fd);
  return out;
}

}  // namespace fuzzsupport

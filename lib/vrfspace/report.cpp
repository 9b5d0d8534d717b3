// Failure lines on standard error.
#include "report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vrfspace {

// Gives error numbers a text and puts messages on standard error. report formats its line, while
// report_pieces only joins strings in a stack buffer; both hand the result to write_all. A failed
// write is dropped without telling the caller.
const char* err_text(int e) noexcept {
  const char* text = strerrordesc_np(e);
  return text ? text : "Unknown error";
}

namespace {

void write_all(const char* data, std::size_t len) noexcept {
  while (len > 0) {
    ssize_t n = write(STDERR_FILENO, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // After a partial write the loop goes on with the rest.
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void report(const char* fmt, ...) noexcept {
  char line[8192];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf returns the untruncated length: a 9000-character message is written as its first
  // 8191.
  std::size_t len = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n)
                                                                : sizeof line - 1;
  write_all(line, len);
}

void report_pieces(const char* const* pieces) noexcept {
  char line[1024];
  std::size_t len = 0;
  for (; *pieces; ++pieces) {
    for (const char* p = *pieces; *p && len < sizeof line; ++p) line[len++] = *p;
  }
  write_all(line, len);
}

}  // namespace vrfspace

// User-facing output: the unconditional trace line and the digest printer.
#include <cstdint>
#include <cstdarg>
#include <cstdio>

#include "vouch.h"

namespace {

constexpr std::size_t kTraceBufferSize = 1024;
constexpr unsigned kHashBytesPerLine = 16;
// Continuation lines line up under a 22-character label.
constexpr const char* kHashLineBreak = "\n                      ";

}  // namespace

extern "C" int cs_printf_trace(const char* format, ...) noexcept {
  char buffer[kTraceBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return std::printf("%s", buffer);
}

extern "C" void print_hash(const unsigned char* bytes, unsigned count) noexcept {
  for (unsigned i = 0; i < count; ++i) {
    cs_printf_trace("%02x", bytes[i]);
    if ((i + 1) % kHashBytesPerLine == 0) cs_printf_trace("%s", kHashLineBreak);
  }
}

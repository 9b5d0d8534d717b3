// The message sink: one line per message on the record's stream, flushed at
// once so that a line is out before anything else happens.
#include "messages.h"

#include <cstdarg>
#include <cstdio>

#include "procband.h"

namespace procband {
namespace {

constexpr char kMessagePrefix[] = "PROCBAND:   ERR: ";

}  // namespace

void say(const char* format, ...) noexcept {
  FILE* stream = procband_ctx.stream;
  if (!stream) return;
  std::fputs(kMessagePrefix, stream);
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  std::fputc('\n', stream);
  std::fflush(stream);
}

void say_text(const char* text) noexcept { say("%s", text); }

}  // namespace procband

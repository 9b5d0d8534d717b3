// Output of the library: the unconditional trace line, the debug classes and
// the digest printers.  Every line is formatted into a 1,024-byte buffer on
// the caller's stack, so a longer expansion is cut at 1,023 characters.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "trace.h"
#include "vouch.h"

extern "C" {
int32_t cs_debug_key = 0;
int32_t cs_debug_envelope = 0;
int32_t cs_debug_errors = 0;
int32_t cs_debug_verbose = 0;
int32_t cs_debug_show_cmd = 0;
int32_t cs_debug_revocation = 0;
int32_t cs_debug_install = 0;
}

namespace {

using vouch::DebugClass;

struct ClassFlag {
  DebugClass value;
  int32_t* flag;
};

constexpr ClassFlag kClassFlags[] = {
    {vouch::kDebugKey, &cs_debug_key},
    {vouch::kDebugEnvelope, &cs_debug_envelope},
    {vouch::kDebugErrors, &cs_debug_errors},
    {vouch::kDebugVerbose, &cs_debug_verbose},
    {vouch::kDebugShowCmd, &cs_debug_show_cmd},
    {vouch::kDebugRevocation, &cs_debug_revocation},
    {vouch::kDebugInstall, &cs_debug_install},
};

// One formatted line.
class TraceLine {
 public:
  TraceLine(const char* format, va_list args) { std::vsnprintf(text_, sizeof text_, format, args); }
  int print() const { return std::printf("%s", text_); }

 private:
  char text_[1024];
};

bool class_enabled(int value) {
  for (const ClassFlag& c : kClassFlags)
    if (c.value == value) return *c.flag != 0;
  return false;  // not one of the seven classes
}

constexpr unsigned kHashBytesPerLine = 16;
// Continuation lines line up under a 22-character label.
constexpr const char* kHashIndent = "                      ";
constexpr const char* kHashByte = "%02x";

// The digest layout: two hex digits a byte, and after every sixteenth byte
// a line break and the indent.
template <class Byte, class Break>
void lay_out_hash(const unsigned char* bytes, unsigned count, Byte byte, Break line_break) {
  for (unsigned i = 0; i < count; ++i) {
    byte(bytes[i]);
    if ((i + 1) % kHashBytesPerLine == 0) line_break();
  }
}

}  // namespace

extern "C" int cs_printf_trace(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  TraceLine line(format, args);
  va_end(args);
  return line.print();
}

extern "C" void cs_debug_print(int debug_class, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  TraceLine line(format, args);
  va_end(args);
  if (class_enabled(debug_class)) line.print();
}

extern "C" void cs_enable_debug_flag(int mask, int value) noexcept {
  for (const ClassFlag& c : kClassFlags)
    if (mask & c.value) *c.flag = value;
}

extern "C" void env_dummy_warning_mute_function(void) noexcept {
  cs_debug_print(vouch::kDebugVerbose, "\n");
  cs_debug_print(vouch::kDebugErrors, "\n");
}

extern "C" void print_hash(const unsigned char* bytes, unsigned count) noexcept {
  lay_out_hash(
      bytes, count, [](unsigned char b) { cs_printf_trace(kHashByte, b); },
      [] { cs_printf_trace("\n%s", kHashIndent); });
}

extern "C" void ttyprint_hash(const unsigned char* bytes, unsigned count) noexcept {
  lay_out_hash(
      bytes, count, [](unsigned char b) { std::printf(kHashByte, b); },
      [] {
        std::putchar('\n');
        std::printf("%s", kHashIndent);
      });
}

void vouch::print_labelled_hash(const char* label, const unsigned char* bytes, unsigned count,
                                bool terminal, bool flush) {
  if (terminal) {
    std::printf("%s", label);
    ttyprint_hash(bytes, count);
    std::putchar('\n');
  } else {
    cs_printf_trace("%s", label);
    print_hash(bytes, count);
    cs_printf_trace("\n");
  }
  if (flush) std::fflush(stdout);
}

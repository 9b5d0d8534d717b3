// The kernel's printf rules: %p prints a hashed value, %px the raw one,
// %pS a symbol, %pM/%pI4/%ph the kernel's extensions; a null %s prints
// "(null)" and a pointer into the first page "(efault)".  Numbers keep the C
// library's formatting.
#include <dlfcn.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core.h"

namespace {

// Expands a kernel-style format string into a std::string and then copies as much as fits into the
// caller's buffer. kernel_format walks the format, parses each conversion into a Conversion and
// fetches the matching argument. Integers are handed to the C library with a rebuilt specifier,
// while strings, characters and pointers are rendered here and padded by pad. format_pointer
// handles the letters after %p and tells the caller how many it used.
constexpr uint64_t kHashKey = 0x9e3779b97f4a7c15ULL;

// The mixing is fixed, so the same pointer prints the same value each time and log lines can be
// matched up. Only the upper 32 bits are kept, so the printed 16 digits start with eight zeros.
uint32_t hash_pointer(const void* p) {
  uint64_t v = reinterpret_cast<uint64_t>(p) ^ kHashKey;
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdULL;
  v ^= v >> 33;
  return static_cast<uint32_t>(v >> 32);
}

// -1 marks a width or precision that was not given, which differs from an explicit 0: "%.0s"
// prints nothing, "%s" the whole string.
struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  std::string length;
};

// Pads with spaces only, whatever the other flags say. Width 6 turns "ab" into four spaces and
// "ab", or "ab" and four spaces with the '-' flag. Longer text is never cut.
void pad(std::string& out, const std::string& s, const Conversion& sp) {
  const bool left = sp.flags.find('-') != std::string::npos;
  const size_t w = sp.width > 0 ? static_cast<size_t>(sp.width) : 0;
  if (!left && s.size() < w) out.append(w - s.size(), ' ');
  out += s;
  if (left && s.size() < w) out.append(w - s.size(), ' ');
}

// Uses the nearest symbol the dynamic loader knows at or below the address, so 0x10 bytes into foo
// gives "foo+0x10" when offset is set. Without a symbol the plain address is printed.
std::string symbol_name(const void* p, bool offset) {
  Dl_info info{};
  if (dladdr(p, &info) && info.dli_sname) {
    std::string s = info.dli_sname;
    if (offset) {
      s += uk::format("+0x%lx", static_cast<unsigned long>(
                                    reinterpret_cast<uintptr_t>(p) -
                                    reinterpret_cast<uintptr_t>(info.dli_saddr)));
    }
    return s;
  }
  return uk::format("0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
}

// Handles %p and its extensions; fmt points after the 'p'.  Returns the
// number of extension characters consumed.
size_t format_pointer(std::string& out, const char* fmt, const void* p, const Conversion& sp) {
  const char c = *fmt;
  auto raw = [&](uintptr_t v) { pad(out, uk::format("%016lx", static_cast<unsigned long>(v)), sp); };
  switch (c) {
    case 'x':
      raw(reinterpret_cast<uintptr_t>(p));
      return 1;
    case 'S':
    case 's':
    case 'B':
      pad(out, symbol_name(p, c != 's'), sp);
      return 1;
    case 'M':
    case 'm': {
      const auto* b = static_cast<const unsigned char*>(p);
      // Null is caught before any byte is read. The same holds for the other extensions that read
      // through the pointer.
      if (!p) { pad(out, "(null)", sp); return 1; }
      pad(out, c == 'M' ? uk::format("%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5])
                        : uk::format("%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4], b[5]),
          sp);
      return 1;
    }
    case 'I':
    case 'i':
      // Only the '4' form is handled. Another digit, as in %pI6, falls through to the hashed
      // output below, and kernel_format skips the leftover letters.
      if (fmt[1] == '4') {
        const auto* b = static_cast<const unsigned char*>(p);
        if (!p) { pad(out, "(null)", sp); return 2; }
        pad(out, c == 'I' ? uk::format("%u.%u.%u.%u", b[0], b[1], b[2], b[3])
                          : uk::format("%03u%03u%03u%03u", b[0], b[1], b[2], b[3]),
            sp);
        return 2;
      }
      break;
    // Here the width is the number of bytes to dump, not padding: 1 if absent, at most 64. Width 3
    // with "%*phC" on bytes de ad 01 gives "de:ad:01"; D separates with '-', N with nothing, and
    // the plain form with a space.
    case 'h': {
      const char sep = fmt[1] == 'C' ? ':' : fmt[1] == 'D' ? '-' : fmt[1] == 'N' ? '\0' : ' ';
      const size_t used = (fmt[1] == 'C' || fmt[1] == 'D' || fmt[1] == 'N') ? 2 : 1;
      const auto* b = static_cast<const unsigned char*>(p);
      const int n = sp.width < 0 ? 1 : std::min(sp.width, 64);
      if (!p) { out += "(null)"; return used; }
      for (int i = 0; i < n; ++i) {
        if (i && sep) out += sep;
        out += uk::format("%02x", b[i]);
      }
      return used;
    }
    default:
      break;
  }
  const uintptr_t v = reinterpret_cast<uintptr_t>(p);
  // Null and the top 4095 addresses, where the kernel encodes error codes, are printed unhashed
  // because they reveal no real address: -12 shows as fffffffffffffff4.
  if (v == 0 || v >= static_cast<uintptr_t>(-4095)) {
    raw(v);
  } else {
    raw(hash_pointer(p));
  }
  return 0;
}

// Each conversion must fetch exactly the argument type its length modifier names, or every later
// argument is read wrongly.
std::string kernel_format(const char* fmt, va_list ap) {
  std::string out;
  for (const char* f = fmt; *f;) {
    if (*f != '%') {
      out += *f++;
      continue;
    }
    ++f;
    if (*f == '%') {
      out += '%';
      ++f;
      continue;
    }
    Conversion sp;
    while (*f && std::strchr("-+ #0", *f)) sp.flags += *f++;
    if (*f == '*') {
      sp.width = va_arg(ap, int);
      // A negative '*' width means left-justify, as in C: -8 becomes the '-' flag and width 8.
      if (sp.width < 0) {
        sp.flags += '-';
        sp.width = -sp.width;
      }
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') sp.width = (sp.width < 0 ? 0 : sp.width * 10) + (*f++ - '0');
    }
    if (*f == '.') {
      ++f;
      // A '.' without digits counts as precision 0. A negative '*' precision stays negative and is
      // then treated as absent.
      sp.precision = 0;
      if (*f == '*') {
        sp.precision = va_arg(ap, int);
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') sp.precision = sp.precision * 10 + (*f++ - '0');
      }
    }
    while (*f && std::strchr("hlLqjzZt", *f)) sp.length += *f++;
    // At the end of the string f stays on the terminator, so a format ending in a lone '%' stops
    // the loop and prints nothing for it.
    const char conv = *f ? *f++ : '\0';
    // The specifier is rebuilt without its length modifier, because the value is widened to long
    // long and printed with "ll". For "%-5hhd" and 300, the value narrows to 44 and "%-5lld"
    // prints it followed by three spaces.
    std::string conv_text(1, '%');
    conv_text += sp.flags;
    if (sp.width >= 0) conv_text += std::to_string(sp.width);
    if (sp.precision >= 0) {
      conv_text += '.';
      conv_text += std::to_string(sp.precision);
    }
    char buf[128];
    switch (conv) {
      case 'd':
      case 'i': {
        long long v;
        if (sp.length == "ll" || sp.length == "L" || sp.length == "q") v = va_arg(ap, long long);
        else if (sp.length == "l" || sp.length == "z" || sp.length == "Z" || sp.length == "t" || sp.length == "j") v = va_arg(ap, long);
        else if (sp.length == "h") v = static_cast<short>(va_arg(ap, int));
        else if (sp.length == "hh") v = static_cast<signed char>(va_arg(ap, int));
        else v = va_arg(ap, int);
        std::snprintf(buf, sizeof buf, (conv_text + "lld").c_str(), v);
        out += buf;
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        // Short types arrive promoted to int size, so they are fetched as unsigned and then
        // narrowed: "%hx" of 0x12345 prints 2345.
        unsigned long long v;
        if (sp.length == "ll" || sp.length == "L" || sp.length == "q") v = va_arg(ap, unsigned long long);
        else if (sp.length == "l" || sp.length == "z" || sp.length == "Z" || sp.length == "t" || sp.length == "j") v = va_arg(ap, unsigned long);
        else if (sp.length == "h") v = static_cast<unsigned short>(va_arg(ap, unsigned));
        else if (sp.length == "hh") v = static_cast<unsigned char>(va_arg(ap, unsigned));
        else v = va_arg(ap, unsigned);
        std::snprintf(buf, sizeof buf, (conv_text + "ll" + conv).c_str(), v);
        out += buf;
        break;
      }
      case 'c': {
        const char ch = static_cast<char>(va_arg(ap, int));
        pad(out, std::string(1, ch), sp);
        break;
      }
      case 's': {
        // The pointer is checked before it is read. With a precision, strnlen stops the scan
        // there, so the string needs no terminator within that many bytes.
        const char* s = va_arg(ap, const char*);
        std::string text;
        if (!s) text = "(null)";
        else if (reinterpret_cast<uintptr_t>(s) < 4096) text = "(efault)";
        else text = sp.precision >= 0 ? std::string(s, strnlen(s, sp.precision)) : std::string(s);
        // This also cuts the placeholders: "%.3s" of a null pointer prints "(nu".
        if (sp.precision >= 0 && text.size() > static_cast<size_t>(sp.precision)) text.resize(sp.precision);
        pad(out, text, sp);
        break;
      }
      case 'p': {
        const void* p = va_arg(ap, const void*);
        f += format_pointer(out, f, p, sp);
        // As the kernel does, the rest of an extension's letters are skipped.
        while (std::isalnum(static_cast<unsigned char>(*f))) ++f;
        break;
      }
      case 'n':
        (void)va_arg(ap, void*);  // the kernel ignores %n
        break;
      case '\0':
        break;
      // An unknown conversion is echoed without its flags and width, and no argument is consumed:
      // "%5y" prints "%y".
      default:
        out += '%';
        out += conv;
        break;
    }
  }
  return out;
}

}  // namespace

// Returns the length of the full text, not of what was stored: "hello" with size 4 stores "hel"
// and a zero and returns 5. With size 0 buf is not touched. The arguments are walked through a
// copy, so the caller's va_list stays where it was.
extern "C" int uk_vsnprintf(char* buf, uk_size_t size, const char* fmt, va_list ap) {
  va_list cp;
  va_copy(cp, ap);
  std::string s = kernel_format(fmt, cp);
  va_end(cp);
  if (size) {
    const size_t n = std::min(s.size(), size - 1);
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
  }
  return static_cast<int>(s.size());
}

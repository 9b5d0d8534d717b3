// Fixed-width upper-case hexadecimal and literal text written into a caller's
// buffer, for the debug dumps.  Each returns the position after what it wrote.
#pragma once

#include <cstdint>
#include <string_view>

namespace merrow {

// `digits` hexadecimal digits of value, most significant first, with leading
// zeros.
inline char* putHex(char* out, std::uint32_t value, unsigned digits) noexcept {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (unsigned i = digits; i-- > 0;) *out++ = kDigits[(value >> (4 * i)) & 0xFu];
  return out;
}

inline char* putText(char* out, std::string_view s) noexcept {
  for (char c : s) *out++ = c;
  return out;
}

}  // namespace merrow

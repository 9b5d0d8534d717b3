// Base64 decoding (RFC 4648 alphabet).
#include <array>
#include <cstdint>

#include "vouch.h"

namespace {

// A character outside the alphabet ("=" included) has the value 64, which
// contributes no bits in any position of the formulas below.
constexpr std::uint8_t kNoBits = 64;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> v{};
  for (auto& x : v) x = kNoBits;
  for (int i = 0; i < 26; ++i) {
    v['A' + i] = static_cast<std::uint8_t>(i);
    v['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<std::uint8_t>(52 + i);
  v['+'] = 62;
  v['/'] = 63;
  return v;
}
constexpr auto kValues = make_values();

// The shortest text with a whole group; anything shorter decodes to nothing.
constexpr int kGroupChars = 4;

}  // namespace

extern "C" int cns_map_from_base64(const char* text, int length, char** out) noexcept {
  if (!text || length < kGroupChars) return 0;
  const int groups = length / kGroupChars;
  // Bytes of the last group: 3, or 2 / 1 when the text ends in one / two "=".
  int tail = 3;
  if (text[length - 1] == '=') tail = text[length - 2] == '=' ? 1 : 2;
  const int decoded = 3 * (groups - 1) + tail;
  if (!out || !*out) return decoded;

  char* cursor = *out;
  for (int g = 0; g < groups; ++g) {
    const auto* c = reinterpret_cast<const unsigned char*>(text + kGroupChars * g);
    const unsigned a = kValues[c[0]], b = kValues[c[1]];
    const int bytes = g + 1 < groups ? 3 : tail;
    *cursor++ = static_cast<char>((a << 2 | (b >> 4 & 0x03)) & 0xFF);
    if (bytes < 2) break;
    const unsigned cc = kValues[c[2]];
    *cursor++ = static_cast<char>((b << 4 | (cc >> 2 & 0x0F)) & 0xFF);
    if (bytes < 3) break;
    const unsigned d = kValues[c[3]];
    *cursor++ = static_cast<char>((cc << 6 | (d & 0x3F)) & 0xFF);
  }
  *out = cursor;
  return decoded;
}

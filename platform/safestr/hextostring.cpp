// Hexadecimal text of a byte string.
#include "hextostring.h"

extern "C" int hextostring(const uint8_t* data, char* text, size_t count, int /*flags*/) noexcept {
  if (!data || !text) return -1;
  constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    // The high nibble goes first: 0xA5 gives 'a', then '5'.
    text[2 * i] = kDigits[data[i] >> 4];
    text[2 * i + 1] = kDigits[data[i] & 0xF];
  }
  // With a count of 0 this is the only byte written.
  text[2 * count] = '\0';
  return 0;
}

/*
 * Steps through a byte string in fours, packing each group big-endian, so the format must take one
 * 32-bit integer.
 */
#include "word_dump.h"

#include "byte_order.h"
#include "vouch.h"

namespace vouch {

void print_words(const unsigned char* bytes, std::uint32_t length, const char* format) {
  for (std::uint32_t i = 0; i < length; i += 4) {
    unsigned char word[4] = {};
    for (std::uint32_t k = 0; k < 4 && i + k < length; ++k) word[k] = bytes[i + k];
    cs_printf_trace(format, be32(word));
  }
}

}  // namespace vouch

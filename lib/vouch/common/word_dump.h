// Dumps of byte strings as 32-bit big-endian words.
#pragma once

#include <cstdint>

namespace vouch {

// Prints LENGTH bytes as 32-bit big-endian words, each with FORMAT, through
// cs_printf_trace.  A last partial word takes zeros after the bytes: nothing
// past LENGTH is read.
void print_words(const unsigned char* bytes, std::uint32_t length, const char* format);

}  // namespace vouch

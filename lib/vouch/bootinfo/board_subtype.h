// The board subtype name that the board CPLD driver publishes.
#pragma once

#include <array>

namespace vouch {

// At most 31 bytes of the name and a zero byte.
using BoardSubtype = std::array<char, 32>;

// Reads the name from the CPLD platform device's attribute; the empty name
// when the file cannot be opened or read.
BoardSubtype read_board_subtype();

}  // namespace vouch

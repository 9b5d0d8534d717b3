// The LDWM envelope parser with the board subtype name given, so that its
// header-length rules can be driven without the CPLD device.
#pragma once

#include <cstdint>

#include "vouch.h"

namespace vouch {

int parse_ldwm_envelope(const unsigned char* start, std::uint32_t length,
                        code_sign_ldwm_envelope* envelope, const char* board_subtype);

}  // namespace vouch

// Blocks of the running-software display.
#pragma once

#include "vouch.h"

namespace vouch {

// The block of a boot loader signed with an LDWM envelope (INFO's envelope).
void print_ldwm_block(const code_sign_info& info);

}  // namespace vouch

// Names the library uses between its parts and does not export.
#pragma once

#include <cstdint>

#include "c_api.h"

C_API_BEGIN

// Moves the calling thread into the network namespace NAME: 0 or -errno; a
// failed switch prints "setns failed for NAME: TEXT".
std::int32_t switch_to_netns(const char* name) C_NOEXCEPT;

C_API_END

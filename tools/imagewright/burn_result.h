// The message for a burn's result, and the exit status of a result code.
#pragma once

#include <cstdint>

namespace imagewright {

void printBurnResult(int32_t result);

// The result as an exit status: codes 0 to 255 as they are, any other 255
// (so a failure never exits 0).
int exitStatus(int32_t result);

}  // namespace imagewright

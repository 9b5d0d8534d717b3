// The engine's one clock seam.  The build links the monotonic clock
// (flash_clock.cpp); tests link a virtual clock in its place.
#pragma once

#include <cstdint>

#include "c_api.h"

C_API_BEGIN
// Monotonic time in 100 ns ticks.
uint64_t flashTicks(void) C_NOEXCEPT;
// Calendar time in whole seconds, time(), for the time-outs kept in seconds.
uint64_t flashSeconds(void) C_NOEXCEPT;
// Spins until that many ticks have passed.
void busyWaitTicks(uint64_t ticks) C_NOEXCEPT;
void sleepMilliseconds(int milliseconds) C_NOEXCEPT;
C_API_END

namespace flash {
inline constexpr uint64_t kTicksPerSecond = 10'000'000;
}

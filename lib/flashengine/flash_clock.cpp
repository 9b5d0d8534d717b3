// The monotonic clock behind the engine's time-outs: a wall-clock step cannot
// end a wait early or stretch it.
#include <time.h>

#include "flashengine/clock.h"

uint64_t flashTicks(void) noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * flash::kTicksPerSecond +
         static_cast<uint64_t>(ts.tv_nsec) / 100;
}

uint64_t flashSeconds(void) noexcept { return static_cast<uint64_t>(time(nullptr)); }

void busyWaitTicks(uint64_t ticks) noexcept {
  const uint64_t start = flashTicks();
  while (flashTicks() - start < ticks) {
  }
}

void sleepMilliseconds(int milliseconds) noexcept {
  if (milliseconds <= 0) return;
  timespec ts{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

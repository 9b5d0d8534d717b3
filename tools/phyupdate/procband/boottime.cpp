// The boot-time clock the prerequisite deadlines and timer use: it keeps
// counting while the system is suspended.
#include <time.h>

#include <cerrno>
#include <cstring>

#include "messages.h"
#include "procband.h"

extern "C" int procband_boottime_now(void) noexcept {
  struct timespec now;
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
    PROCBAND_SAY(kBoottimeFailed, std::strerror(errno));
    return -1;
  }
  return static_cast<int>(now.tv_sec + (now.tv_nsec + 500000000L) / 1000000000L);
}

#include "macregs/virtual_sleep.h"

#include <time.h>

#include <atomic>
#include <cerrno>

namespace macregs {
namespace {

std::atomic<uint64_t> slept{0};

}  // namespace

uint64_t sleptNanoseconds() { return slept.load(); }

}  // namespace macregs

// Replaces the C library's nanosleep for the whole program: the same checks of
// the request, no real wait.
extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
  if (!request || request->tv_sec < 0 || request->tv_nsec < 0 ||
      request->tv_nsec >= 1000000000) {
    errno = EINVAL;
    return -1;
  }
  macregs::slept += static_cast<uint64_t>(request->tv_sec) * 1000000000u +
                    static_cast<uint64_t>(request->tv_nsec);
  if (remaining) *remaining = {0, 0};
  return 0;
}

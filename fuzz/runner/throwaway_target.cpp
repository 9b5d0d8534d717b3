// A throwaway fuzz target for the runner's own test: an input starting with
// "C" crashes, "L" leaks and "U" overflows a signed integer; anything else is
// fine.  Built with -DFAULT=0 it has no fault at all.  Built with
// -DCOVER_TMP=1 it covers /tmp as the targets with fixed paths there do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if COVER_TMP
#include "private_mounts.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (!fuzzsupport::cover_with_tmpfs(*argc, *argv, {"/tmp"})) std::abort();
  return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FAULT == 0 || size == 0) return 0;
  switch (data[0]) {
    case 'C':
      __builtin_trap();
    case 'L': {
      void* volatile block = std::malloc(64);
      std::memset(block, 0, 64);
      block = nullptr;
      break;
    }
    case 'U': {
      volatile int big = 0x7fffffff;
      volatile int sum = big + static_cast<int>(size);
      (void)sum;
      break;
    }
    default:
      break;
  }
  return 0;
}

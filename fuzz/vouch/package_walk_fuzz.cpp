// The file verification's header walk from the fuzzer: the input is the
// whole package file, walked to its envelope and verified in place.
#include <cstdint>

#include "quillet.h"
#include "verify/package_file_verify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vouch::verify_package_image(data, size, 0);
  if (quillet_outstanding_total() != 0) __builtin_trap();
  return 0;
}

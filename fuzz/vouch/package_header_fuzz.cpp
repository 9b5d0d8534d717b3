// Package files from the fuzzer, reached by a memory file's /proc/self/fd
// path as the header reader reaches a package, with nothing of the tracked
// allocator left behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "memory_file.h"
#include "quillet.h"
#include "vouch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* discard = [] {
    cs_enable_debug_flag(127, 1);
    return std::freopen("/dev/null", "w", stdout);
  }();
  (void)discard;
  fuzzsupport::MemoryFile file(data, size);
  if (!file.ok()) return 0;
  code_sign_envelope envelope;
  int32_t offset = 0;
  uint32_t length = 0;
  const int rc = code_sign_get_image_envelope(file.path().c_str(), &envelope, &offset, &length, 1);
  if (rc == 0 || rc == 54) cs_cleanup_signature_envelope(&envelope);
  if (quillet_outstanding_total() != 0) std::abort();
  return 0;
}

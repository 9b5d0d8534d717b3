// The show commands' blocks from the fuzzer: the input parsed as a
// signature envelope and shown by cs_show_envelope_info, and shown as the
// LDWM block of a boot loader; standard output is discarded and nothing of
// the tracked allocator may be left.
#include <cstdint>
#include <cstdio>

#include "quillet.h"
#include "report/software_display.h"
#include "vouch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) __builtin_trap();
  cs_enable_debug_flag(127, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto length = static_cast<uint32_t>(size);
  code_sign_envelope envelope{};
  cs_parse_signature_envelope(data, length, &envelope);
  cs_show_envelope_info(&envelope);
  cs_cleanup_signature_envelope(&envelope);
  const code_sign_info info{4, size % 2 ? "S1.0" : nullptr, data, length};
  vouch::print_ldwm_block(info);
  if (quillet_outstanding_total() != 0) __builtin_trap();
  return 0;
}

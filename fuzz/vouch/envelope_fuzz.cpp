// Signature envelopes from the fuzzer: parse, parse-and-verify, dump and
// clean up, with nothing of the tracked allocator left behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "quillet.h"
#include "vouch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* discard = [] {
    cs_enable_debug_flag(127, 1);  // every message is formatted and printed
    return std::freopen("/dev/null", "w", stdout);
  }();
  (void)discard;
  const auto length = static_cast<uint32_t>(size);
  code_sign_envelope envelope;
  cs_parse_signature_envelope(data, length, &envelope);
  cs_dump_envelope_content(&envelope);
  cs_cleanup_signature_envelope(&envelope);
  if (cs_parse_and_verify_signature_envelope(data, length, &envelope) == 0) {
    cs_dump_envelope_content(&envelope);
    cs_cleanup_signature_envelope(&envelope);
  }
  if (quillet_outstanding_total() != 0) std::abort();
  return 0;
}

// LDWM envelopes from the fuzzer.  The first byte gives the length of the
// board subtype name that follows it (cut to 31 bytes); the rest is the
// envelope.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "envelope/ldwm_envelope.h"
#include "quillet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* discard = [] {
    cs_enable_debug_flag(127, 1);
    return std::freopen("/dev/null", "w", stdout);
  }();
  (void)discard;
  if (size == 0) return 0;
  const size_t name_length = std::min<size_t>({data[0], size - 1, 31});
  const std::string board(reinterpret_cast<const char*>(data + 1), name_length);
  const uint8_t* envelope_bytes = data + 1 + name_length;
  const auto length = static_cast<uint32_t>(size - 1 - name_length);
  code_sign_ldwm_envelope envelope;
  vouch::parse_ldwm_envelope(envelope_bytes, length, &envelope, board.c_str());
  cs_cleanup_ldwm_signature_envelope(&envelope);
  if (quillet_outstanding_total() != 0) std::abort();
  return 0;
}

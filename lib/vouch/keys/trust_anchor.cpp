// The trust-anchor hooks.  A platform whose trust-anchor chip holds the
// verification keys replaces these weak definitions (a library loaded into
// the process, or the program itself, defines the same names); this system
// has no such keys.
#include <cstdint>

#include "common/trace.h"
#include "vouch.h"

extern "C" __attribute__((weak)) int cs_is_tessel_keys(void) noexcept {
  cs_debug_print(vouch::kDebugVerbose, "\nChecking for Tessel keys.... \n");
  cs_debug_print(vouch::kDebugVerbose, "STUBBED: returns FALSE\n");
  return 0;
}

extern "C" __attribute__((weak)) void* cs_read_tessel_whitelist_keys(std::uint16_t* length) noexcept {
  if (length) *length = 0;
  return nullptr;
}

extern "C" __attribute__((weak)) void* cs_read_tessel_rootkey(std::uint16_t* length) noexcept {
  if (length) *length = 0;
  return nullptr;
}

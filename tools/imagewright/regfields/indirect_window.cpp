/*
 * Forwards to the register access core: the busy getter masks bit 12 (0x1000) and shifts it down
 * to 0 or 1, while the other three move whole 32-bit words.
 */
#include "indirect_window.h"

extern "C" {

uint32_t indirectWindowBusyGet(MacRegisterContext* context) noexcept {
  return macBitRead(context, 0x4400, 0x1000, 12);
}

void indirectWindowWriteDataSet(MacRegisterContext* context, uint32_t value) noexcept {
  macRegWrite(context, 0x4404, value);
}

uint32_t indirectWindowReadDataGet(MacRegisterContext* context) noexcept {
  return macRegRead(context, 0x4408);
}

void indirectWindowCommandSet(MacRegisterContext* context, uint32_t value) noexcept {
  macRegWrite(context, 0x4400, value);
}

}  // extern "C"

// The logged MAC register entry points: the worker, then one log line,
// whatever the outcome.  The HW_API_ forms work on the default adapter and
// log its index.
#include "regbridge.h"

extern "C" {

// Narrow reads use the 32-bit line with the value zero-extended: 0xAB is logged as 000000AB. The
// upper bits that the worker also read do not appear.
uint8_t HW_Read8(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  uint8_t v = HW_Read8_Abstracted(adapter, port, reg);
  HW_Logging_Read32(adapter, port, reg, v);
  return v;
}

uint16_t HW_Read16(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  uint16_t v = HW_Read16_Abstracted(adapter, port, reg);
  HW_Logging_Read32(adapter, port, reg, v);
  return v;
}

// The log line does not mark failure: a rejected adapter is logged as FFFFFFFF, which a register
// may also hold. HW_ErrorFlag tells them apart.
uint32_t HW_Read32(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  uint32_t v = HW_Read32_Abstracted(adapter, port, reg);
  HW_Logging_Read32(adapter, port, reg, v);
  return v;
}

uint64_t HW_Read64(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  uint64_t v = HW_Read64_Abstracted(adapter, port, reg);
  HW_Logging_Read64(adapter, port, reg, v);
  return v;
}

// The worker reads the 32-bit register and merges the byte into it, but that inner read goes
// through the unlogged layer. The log therefore has one MW line with the caller's byte, not the
// merged word.
void HW_Write8(uint32_t adapter, uint32_t port, uint32_t reg, uint8_t value) noexcept {
  HW_Write8_Abstracted(adapter, port, reg, value);
  HW_Logging_Write32(adapter, port, reg, value);
}

void HW_Write16(uint32_t adapter, uint32_t port, uint32_t reg, uint16_t value) noexcept {
  HW_Write16_Abstracted(adapter, port, reg, value);
  HW_Logging_Write32(adapter, port, reg, value);
}

void HW_Write32(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t value) noexcept {
  HW_Write32_Abstracted(adapter, port, reg, value);
  HW_Logging_Write32(adapter, port, reg, value);
}

// Needs the 64-bit logger; the 32-bit one would cut off the upper half of the value.
void HW_Write64(uint32_t adapter, uint32_t port, uint32_t reg, uint64_t value) noexcept {
  HW_Write64_Abstracted(adapter, port, reg, value);
  HW_Logging_Write64(adapter, port, reg, value);
}

// The default adapter is looked up once and passed down, so the access and its log line name the
// same adapter even if the default changes in between.
uint8_t HW_API_Read8(uint32_t port, uint32_t reg) noexcept {
  return HW_Read8(HW_GetDefaultAdapter(), port, reg);
}

uint16_t HW_API_Read16(uint32_t port, uint32_t reg) noexcept {
  return HW_Read16(HW_GetDefaultAdapter(), port, reg);
}

uint32_t HW_API_Read32(uint32_t port, uint32_t reg) noexcept {
  return HW_Read32(HW_GetDefaultAdapter(), port, reg);
}

uint64_t HW_API_Read64(uint32_t port, uint32_t reg) noexcept {
  return HW_Read64(HW_GetDefaultAdapter(), port, reg);
}

void HW_API_Write8(uint32_t port, uint32_t reg, uint8_t value) noexcept {
  HW_Write8(HW_GetDefaultAdapter(), port, reg, value);
}

void HW_API_Write16(uint32_t port, uint32_t reg, uint16_t value) noexcept {
  HW_Write16(HW_GetDefaultAdapter(), port, reg, value);
}

void HW_API_Write32(uint32_t port, uint32_t reg, uint32_t value) noexcept {
  HW_Write32(HW_GetDefaultAdapter(), port, reg, value);
}

void HW_API_Write64(uint32_t port, uint32_t reg, uint64_t value) noexcept {
  HW_Write64(HW_GetDefaultAdapter(), port, reg, value);
}

}  // extern "C"

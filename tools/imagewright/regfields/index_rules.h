// The index rules of the indexed accessors: register arrays, packed entry
// families and per-bit getters.  Used by the generated accessors.
#pragma once

#include <cstdint>

#include "reg_context.h"

namespace regfields {

// Where a register access lands: register, field mask and shift.
struct FieldPlace {
  uint32_t reg;
  uint32_t mask;
  uint32_t shift;
};

// Element `index` of a register array: base + 4 * index in unsigned 32-bit
// arithmetic, with no bound (index -1 is base - 4).
constexpr uint32_t arrayElement(uint32_t base, int32_t index) {
  return base + 4u * static_cast<uint32_t>(index);
}

struct EntryLane {
  uint32_t mask;
  uint32_t shift;
};

// A packed entry family: entry i lies in register first + 4 * (i div
// lanesPerRegister), in lane i mod lanesPerRegister.
struct EntryFamily {
  uint32_t first;
  uint32_t entries;
  uint32_t lanesPerRegister;
  EntryLane lanes[4];
};

// Any index outside 0..entries-1, negative ones included, selects register
// 0x0000 with mask 0 and shift 0: the getter reads 0x0000 and returns 0, the
// setter writes back what it read there.
constexpr FieldPlace entryPlace(const EntryFamily& family, int32_t index) {
  uint32_t i = static_cast<uint32_t>(index);
  if (i >= family.entries) return {0, 0, 0};
  const EntryLane& lane = family.lanes[i % family.lanesPerRegister];
  return {family.first + 4u * (i / family.lanesPerRegister), lane.mask, lane.shift};
}

// Bit lsb + index of a field, taken modulo 32 (so the shift handed to the core
// is always below 32 and index -1 on a field at bit 0 names bit 31); a bit
// outside the field has mask 0 and reads as 0.
constexpr FieldPlace perBitPlace(uint32_t reg, uint32_t fieldMask, uint32_t lsb, int32_t index) {
  uint32_t bit = (lsb + static_cast<uint32_t>(index)) % 32u;
  return {reg, (1u << bit) & fieldMask, bit};
}

inline void fieldWrite(MacRegisterContext* context, FieldPlace place, uint32_t value) {
  macBitWrite(context, place.reg, place.mask, place.shift, value);
}

inline uint32_t fieldRead(MacRegisterContext* context, FieldPlace place) {
  return macBitRead(context, place.reg, place.mask, place.shift);
}

}  // namespace regfields

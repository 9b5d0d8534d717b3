// The index rules of the indexed accessors: register arrays, packed entry
// families (packed field arrays) and per-bit (one-bit view) getters.  Used by
// the generated accessors.  Every rule works on the index as an unsigned
// 32-bit number, so a negative index of a signed-index accessor is a large one.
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

// Element `index` of a register array: base + stride * index in unsigned
// 32-bit arithmetic, with no bound (index 0xFFFFFFFF is base - stride).
constexpr uint32_t arrayElement(uint32_t base, uint32_t stride, uint32_t index) {
  return base + stride * index;
}

struct EntryLane {
  uint32_t mask;
  uint32_t shift;
};

constexpr uint32_t kMaxLanes = 16;

// A packed entry family or packed field array: entry i lies in register
// first + 4 * (i div lanesPerRegister), in lane i mod lanesPerRegister.
struct EntryFamily {
  uint32_t first;
  uint32_t entries;
  uint32_t lanesPerRegister;
  EntryLane lanes[kMaxLanes];
};

// Any index outside 0..entries-1 selects register 0 (MAC 0x0000, or 0x000 of
// the indirect space) with mask 0 and shift 0: the getter reads register 0 and
// returns 0, the setter writes back what it read there.
constexpr FieldPlace entryPlace(const EntryFamily& family, uint32_t index) {
  if (index >= family.entries) return {0, 0, 0};
  const EntryLane& lane = family.lanes[index % family.lanesPerRegister];
  return {family.first + 4u * (index / family.lanesPerRegister), lane.mask, lane.shift};
}

// Bit lsb + index of a field, taken modulo 32 (so the shift handed to the core
// is always below 32 and the pattern repeats every 32 indices); a bit outside
// the field has mask 0 and reads as 0.
constexpr FieldPlace perBitPlace(uint32_t reg, uint32_t fieldMask, uint32_t lsb, uint32_t index) {
  uint32_t bit = (lsb + index) % 32u;
  return {reg, (1u << bit) & fieldMask, bit};
}

inline void fieldWrite(MacRegisterContext* context, FieldPlace place, uint32_t value) {
  macBitWrite(context, place.reg, place.mask, place.shift, value);
}

inline uint32_t fieldRead(MacRegisterContext* context, FieldPlace place) {
  return macBitRead(context, place.reg, place.mask, place.shift);
}

inline void indirectFieldWrite(MacRegisterContext* context, FieldPlace place, uint32_t value) {
  indirectBitWrite(context, place.reg, place.mask, place.shift, value);
}

inline uint32_t indirectFieldRead(MacRegisterContext* context, FieldPlace place) {
  return indirectBitRead(context, place.reg, place.mask, place.shift);
}

}  // namespace regfields

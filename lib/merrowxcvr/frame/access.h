// Register access under the kind selection, and the read-modify-write helper.
// Every hook call of the library for a register goes through here.
#pragma once

#include <cstdint>

#include "kinds.h"
#include "merrowxcvr.h"

namespace merrow {

// A PHY register: MMD, register number, and the families it exists on.
struct Register {
  std::uint8_t mmd;
  std::uint16_t reg;
  KindSet kinds = kAllFamilies;
};

// Who an access is for: the kind tested against the register's set, and the
// MDIO address handed to the hooks.  Usually both come from one handle; a gang
// boot load tests the gang port's kind while addressing each PHY by its own.
struct Target {
  std::uint32_t kind;
  std::uint32_t phyAddress;

  static constexpr Target of(const ZQ_PortHandle& h) { return {h.kind, h.phyAddress}; }
};

// The register's value, or 0 when the access is skipped for the target's kind.
std::uint16_t regRead(Target t, const Register& r) noexcept;
// Writes the low 16 bits of value; nothing when skipped.
void regWrite(Target t, const Register& r, std::uint32_t value) noexcept;

// Reads the register, replaces the bits under mask with those of value and
// writes the whole register back.  Returns the value written.
std::uint16_t regUpdate(Target t, const Register& r, std::uint16_t mask,
                        std::uint16_t value) noexcept;
// The same, but the write is skipped when the bits already hold the value.
// Returns whether it wrote.
bool regUpdateIfDiffers(Target t, const Register& r, std::uint16_t mask,
                        std::uint16_t value) noexcept;

inline std::uint16_t regRead(const ZQ_PortHandle& h, const Register& r) noexcept {
  return regRead(Target::of(h), r);
}
inline void regWrite(const ZQ_PortHandle& h, const Register& r, std::uint32_t value) noexcept {
  regWrite(Target::of(h), r, value);
}
inline std::uint16_t regUpdate(const ZQ_PortHandle& h, const Register& r, std::uint16_t mask,
                               std::uint16_t value) noexcept {
  return regUpdate(Target::of(h), r, mask, value);
}
inline bool regUpdateIfDiffers(const ZQ_PortHandle& h, const Register& r, std::uint16_t mask,
                               std::uint16_t value) noexcept {
  return regUpdateIfDiffers(Target::of(h), r, mask, value);
}

}  // namespace merrow

/*
 * Gates each MDIO access by the register's kind set, so callers need no kind checks of their own.
 */
#include "access.h"

namespace merrow {

std::uint16_t regRead(Target t, const Register& r) noexcept {
  // A skipped read looks the same as a register that holds 0.
  if (!r.kinds.contains(t.kind)) return 0;
  return static_cast<std::uint16_t>(ZQ_API_MDIO_Read(t.phyAddress, r.mmd, r.reg));
}

void regWrite(Target t, const Register& r, std::uint32_t value) noexcept {
  if (!r.kinds.contains(t.kind)) return;
  ZQ_API_MDIO_Write(t.phyAddress, r.mmd, r.reg, value & 0xFFFFu);
}

std::uint16_t regUpdate(Target t, const Register& r, std::uint16_t mask,
                        std::uint16_t value) noexcept {
  const std::uint16_t old = regRead(t, r);
  const auto next = static_cast<std::uint16_t>((old & ~mask) | (value & mask));
  regWrite(t, r, next);
  return next;
}

bool regUpdateIfDiffers(Target t, const Register& r, std::uint16_t mask,
                        std::uint16_t value) noexcept {
  const std::uint16_t old = regRead(t, r);
  // Value bits outside the mask are ignored: 0x4001 with mask 0x4000 and value 0 writes 0x0001.
  if ((old & mask) == (value & mask)) return false;
  regWrite(t, r, static_cast<std::uint16_t>((old & ~mask) | (value & mask)));
  return true;
}

}  // namespace merrow

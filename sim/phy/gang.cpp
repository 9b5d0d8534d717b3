/*
 * Decodes a PHY's gang address afresh from its registers each call.
 */
#include "simphy/gang.h"

#include "zq_types.h"

namespace simphy {

std::optional<std::uint32_t> gangAddress(const Phy& phy) {
  using namespace gang;
  if (!(phy.peek(kMmd, kMode) & kModeBit)) return std::nullopt;
  // Bits 8:4 hold it here: 0x0050 gives address 5.
  if (phy.family() == ZQ_TARVO) return (phy.peek(kMmd, kFieldTarvo) >> 4) & 0x1Fu;
  return phy.peek(kMmd, kField) & 0x1Fu;
}

}  // namespace simphy

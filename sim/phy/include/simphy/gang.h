// Gang loading: one MDIO address to which several PHYs answer at once, so a
// boot image crosses the bus once for all of them.
//
// The model's rule (the PHY's own documentation leaves open which of its
// bits open the gang): a PHY answers writes to the gang address held in its
// gang field -- 1E.C447 bits 4:0, on TARVO 1E.C440 bits 8:4 -- while its
// 1E.C471 bit 6 is set.  It keeps answering at its own address.  The gang
// takes writes only: a read at an address that only the gang answers is a
// rule break (Bus::mdioRead).
#pragma once

#include <cstdint>
#include <optional>

#include "simphy/phy.h"

namespace simphy {

namespace gang {
constexpr std::uint32_t kMmd = 0x1E;
constexpr std::uint32_t kMode = 0xC471, kFieldTarvo = 0xC440, kField = 0xC447;
constexpr std::uint16_t kModeBit = 0x0040;
}  // namespace gang

// The gang address the PHY answers at, if its gang is open.
std::optional<std::uint32_t> gangAddress(const Phy& phy);

}  // namespace simphy

// ZQ_API_GetLinkPartnerStatus: what the link partner advertised, in the
// order of the autonegotiation control record.
#include <array>

#include "autoneg_group.h"

namespace merrow {
namespace {

using Partner = ZQ_LinkPartnerStatus;

constexpr Register kTenGigStatus{0x07, 0x0021};       // 10GBASE-T AN status
constexpr Register kPartnerAbility{0x07, 0x0013};     // base page abilities in bits 11:5
constexpr Register kEeePartnerAbility2{0x07, 0x003F, kUlmaToDova};
constexpr Register kAn41{0x07, 0x0041, kUlmaToDova};
constexpr Register kAnVendorE820{0x07, 0xE820};
constexpr Register kAnVendorE823{0x07, 0xE823};  // the partner's information bytes
constexpr Register kAnVendorE833{0x07, 0xE833, kKeshOnly};  // the group in bits 8:1

constexpr std::uint16_t kTenGigAbility = 0x0800;  // 7.0021 bit 11

constexpr AbilityTable<Partner> kAbilities{{
    {&Partner::lpAbility10Half, 5},
    {&Partner::lpAbility10Full, 6},
    {&Partner::lpAbility100Half, 7},
    {&Partner::lpAbility100Full, 8},
    {&Partner::lpPause, 10},
    {&Partner::lpAsymPause, 11},
}};

// 7.0021, 7.003F, 7.0041 in that order.
constexpr GroupTable<Partner> kGroup{{
    {&Partner::lpAbility2G5, 0, 5, 1},
    {&Partner::lpAbility5G, 0, 6, 2},
    {&Partner::lpEee2G5, 1, 0, 3},
    {&Partner::lpEee5G, 1, 1, 4},
    {&Partner::lpFastRetrain2G5, 0, 3, 5},
    {&Partner::lpFastRetrain5G, 0, 4, 6},
    {&Partner::lp41Bit3, 2, 3, 8},
    {&Partner::lp41Bit2, 2, 2, 7},
}};

// 7.E820: 1000BASE-T full and half, bit 13, the vendor pair, and bit 2 which
// says 7.E823 holds the partner's information bytes.
constexpr std::uint16_t k1000Full = 0x8000;
constexpr std::uint16_t k1000Half = 0x4000;
constexpr std::uint16_t kE820Bit13 = 0x2000;
constexpr std::uint16_t kE820Bit11 = 0x0800;
constexpr std::uint16_t kE820Bit10 = 0x0400;
constexpr std::uint16_t kInfoPresent = 0x0004;

constexpr std::uint32_t bit(std::uint16_t v, std::uint16_t mask) { return (v & mask) ? 1u : 0u; }

}  // namespace
}  // namespace merrow

using namespace merrow;

// The reserved field is never written.  A kind above 4 reads nothing, gets 0
// in the abilities and keeps the group, the vendor pair and the information.
extern "C" ZQ_ReturnCode ZQ_API_GetLinkPartnerStatus(const ZQ_PortHandle* port,
                                                     ZQ_LinkPartnerStatus* status) noexcept {
  const ZQ_PortHandle& h = *port;
  Partner& s = *status;
  const std::uint16_t v0021 = regRead(h, kTenGigStatus);
  s.lpAbility10G = bit(v0021, kTenGigAbility);
  const std::uint16_t v0013 = regRead(h, kPartnerAbility);
  fillAbilities(s, kAbilities, v0013);

  const std::uint16_t e820 = regRead(h, kAnVendorE820);
  s.lpAbility1000Half = bit(e820, k1000Half);
  s.lpAbility1000Full = bit(e820, k1000Full);
  s.lpE820Bit13 = bit(e820, kE820Bit13);
  if (!isPhyFamily(h.kind)) return ZQ_SUCCESS;
  s.lpInfoPresent = bit(e820, kInfoPresent);

  if (kUlmaToDova.contains(h.kind)) {
    s.lpE820Bit11 = bit(e820, kE820Bit11);
    s.lpE820Bit10 = bit(e820, kE820Bit10);
    const std::uint16_t v003F = regRead(h, kEeePartnerAbility2);
    const std::uint16_t v0041 = regRead(h, kAn41);
    fillGroupIeee(s, kGroup, {v0021, v003F, v0041});
  } else if (h.kind == ZQ_KESH) {
    s.lpE820Bit11 = bit(e820, kE820Bit11);
    s.lpE820Bit10 = bit(e820, kE820Bit10);
    fillGroupKesh(s, kGroup, regRead(h, kAnVendorE833));
  } else {
    s.lpE820Bit11 = s.lpE820Bit10 = 0;
    clearGroup(s, kGroup);
  }

  if (s.lpInfoPresent) {
    const std::uint16_t info = regRead(h, kAnVendorE823);
    s.lpInfoHigh = static_cast<std::uint8_t>(info >> 8);
    s.lpInfoLow = static_cast<std::uint8_t>(info);
  }
  return ZQ_SUCCESS;
}

// ZQ_API_GetAutonegotiationControl and ZQ_API_SetAutonegotiationControl:
// what the PHY advertises and how it negotiates.  Set only writes the
// configuration; it takes effect at the next autonegotiation restart.
#include <array>

#include "autoneg_group.h"
#include "configuration.h"
#include "control1.h"

namespace merrow {
namespace {

using Control = ZQ_AutonegotiationControl;

constexpr Register kAdvertisement{0x07, 0x0010};    // base page abilities in bits 11:5
constexpr Register kTenGigControl{0x07, 0x0020};    // 10GBASE-T AN control
constexpr Register kEeeAdvertisement2{0x07, 0x003E, kUlmaToDova};
constexpr Register kAn40{0x07, 0x0040, kUlmaToDova};
constexpr Register kAnVendorE410{0x07, 0xE410, kKeshOnly};  // the group in bits 8:1
constexpr Register kAnVendorC400{0x07, 0xC400};
constexpr Register kShortReach{0x01, 0x0083};  // bit 0

// 7.0010 bits 11:5; a Set writes bit 9 (100BASE-T4) as 0.
constexpr AbilityTable<Control> kAbilities{{
    {&Control::advertise10Half, 5},
    {&Control::advertise10Full, 6},
    {&Control::advertise100Half, 7},
    {&Control::advertise100Full, 8},
    {&Control::advertisePause, 10},
    {&Control::advertiseAsymPause, 11},
}};
constexpr std::uint16_t kAbilityField = 0x0FE0;

// 7.0020, 7.003E, 7.0040 in that order.
constexpr GroupTable<Control> kGroup{{
    {&Control::advertise2G5, 0, 7, 1},
    {&Control::advertise5G, 0, 8, 2},
    {&Control::eee2G5, 1, 0, 3},
    {&Control::eee5G, 1, 1, 4},
    {&Control::fastRetrain2G5, 0, 5, 5},
    {&Control::fastRetrain5G, 0, 6, 6},
    {&Control::an40Bit3, 2, 3, 8},
    {&Control::an40Bit2, 2, 2, 7},
}};
// Indexes into the value list that Get hands to fillGroupIeee and into the register numbers in
// kGroup; all three must keep the same order.
constexpr std::uint8_t kIn0020 = 0, kIn003E = 1, kIn0040 = 2;

// 7.0020 bits 15:14 (master-slave), 13 (port type), 12 (10G ability).
constexpr std::uint16_t kManualMasterSlave = 0x8000;
// Has meaning only while kManualMasterSlave is set; masterSlaveOf ignores it otherwise.
constexpr std::uint16_t kForceMaster = 0x4000;
constexpr std::uint16_t kMultiPort = 0x2000;
constexpr std::uint16_t kTenGigAbility = 0x1000;
enum : std::uint32_t { kAutomatic = 0, kMaster = 1, kSlave = 2 };

// 7.C400: 1000BASE-T full and half, the vendor pair, bit 4 and bits 3:0.
constexpr std::uint16_t k1000Full = 0x8000;
constexpr std::uint16_t k1000Half = 0x4000;
constexpr std::uint16_t kC400Bit11 = 0x0800;
constexpr std::uint16_t kC400Bit10 = 0x0400;
constexpr std::uint16_t kC400Bit4 = 0x0010;
constexpr std::uint16_t kC400Low4 = 0x000F;
// Bits a Set keeps as read: TARVO has no vendor pair, so keeps bits 11:10.
constexpr std::uint16_t kC400Kept = 0x33E0;
// Differs from kC400Kept by 0x0C00, which is bits 11:10. Both masks drop bits 15:14 and 4:0, which
// Set rebuilds from the caller's fields.
constexpr std::uint16_t kC400KeptTarvo = 0x3FE0;

constexpr std::uint16_t kC410LowMode = 0x0003;

// 7.0000 bit 12 enables autonegotiation; 1.0000 bits 13 and 6 select the
// PMA speed, 01 being 100 Mb/s.
constexpr std::uint16_t kAnEnable = 0x1000;
constexpr std::uint16_t kSpeedSelect13 = 0x2000;
constexpr std::uint16_t kSpeedSelect6 = 0x0040;
// kAnOffOther is what Get reports for autonegotiation off at a speed other than 100 Mb/s; as a Set
// value it writes nothing.
enum : std::uint32_t { kAnOn = 0, kAnOff100M = 1, kAnOffOther = 2 };

constexpr std::uint32_t bit(std::uint16_t v, std::uint16_t mask) { return (v & mask) ? 1u : 0u; }
// Any non-zero field counts as set, not just 1.
constexpr std::uint16_t flag(std::uint32_t field, std::uint16_t mask) { return field ? mask : 0; }

std::uint32_t masterSlaveOf(std::uint16_t v0020) {
  if (!(v0020 & kManualMasterSlave)) return kAutomatic;
  return (v0020 & kForceMaster) ? kMaster : kSlave;
}

// Automatic clears only the manual bit and leaves the force bit as read: 0xC000 becomes 0x4000,
// which masterSlaveOf still reports as automatic. An unknown mode leaves both bits unchanged.
std::uint16_t withMasterSlave(std::uint16_t v, std::uint32_t mode) {
  switch (mode) {
    case kAutomatic: return v & ~kManualMasterSlave;
    case kMaster: return v | kManualMasterSlave | kForceMaster;
    case kSlave: return (v | kManualMasterSlave) & ~kForceMaster;
    default: return v;
  }
}

// Replaces only the group's own bits, so the neighbours that share the register keep the value
// read.
std::uint16_t withBits(std::uint16_t v, GroupBits b) {
  return static_cast<std::uint16_t>((v & ~b.mask) | b.value);
}

// The speed bits are looked at only when autonegotiation is off. With both in the mask, 0x2000
// reads as 100 Mb/s, while 0x2040 and 0x0000 read as kAnOffOther.
std::uint32_t readAutonegotiationMode(const ZQ_PortHandle& h) noexcept {
  if (regRead(h, kAnControl) & kAnEnable) return kAnOn;
  const std::uint16_t pma = regRead(h, kPmaControl1);
  return (pma & (kSpeedSelect13 | kSpeedSelect6)) == kSpeedSelect13 ? kAnOff100M : kAnOffOther;
}

void writeAutonegotiationMode(const ZQ_PortHandle& h, std::uint32_t mode) noexcept {
  switch (mode) {
    case kAnOn:
      // The reset bit is in the mask but not in the value, so it goes out as 0 and changing the
      // mode cannot start a reset.
      regUpdate(h, kAnControl, kControl1Reset | kAnEnable, kAnEnable);
      break;
    case kAnOff100M:
      // Autonegotiation is switched off before the speed is forced.
      regUpdate(h, kAnControl, kControl1Reset | kAnEnable, 0);
      regUpdate(h, kPmaControl1, kControl1Reset | kSpeedSelect13 | kSpeedSelect6,
                kSpeedSelect13);
      break;
    // kAnOffOther lands here too, so setting back a mode that Get returned leaves a speed this API
    // cannot name as it was.
    default:
      break;
  }
}

}  // namespace
}  // namespace merrow

using namespace merrow;

// Kinds above 4 read nothing: their fields come from reads of 0, except the
// family group and the vendor pair, which stay as they were.
extern "C" ZQ_ReturnCode ZQ_API_GetAutonegotiationControl(const ZQ_PortHandle* port,
                                                          ZQ_AutonegotiationControl* control) noexcept {
  const ZQ_PortHandle& h = *port;
  Control& c = *control;
  const std::uint16_t v0010 = regRead(h, kAdvertisement);
  fillAbilities(c, kAbilities, v0010);
  const std::uint16_t c400 = regRead(h, kAnVendorC400);
  c.advertise1000Half = bit(c400, k1000Half);
  c.advertise1000Full = bit(c400, k1000Full);
  const std::uint16_t v0020 = regRead(h, kTenGigControl);

  if (kUlmaToDova.contains(h.kind)) {
    c.c400Bit11 = bit(c400, kC400Bit11);
    c.c400Bit10 = bit(c400, kC400Bit10);
    const std::uint16_t v003E = regRead(h, kEeeAdvertisement2);
    const std::uint16_t v0040 = regRead(h, kAn40);
    // The braces must follow kIn0020, kIn003E, kIn0040, because kGroup picks its register by
    // position.
    fillGroupIeee(c, kGroup, {v0020, v003E, v0040});
  } else if (h.kind == ZQ_KESH) {
    c.c400Bit11 = bit(c400, kC400Bit11);
    c.c400Bit10 = bit(c400, kC400Bit10);
    fillGroupKesh(c, kGroup, regRead(h, kAnVendorE410));
  } else if (h.kind == ZQ_TARVO) {
    // TARVO has neither the vendor pair nor the group, so the fields are zeroed rather than left
    // with the caller's old contents.
    c.c400Bit11 = c.c400Bit10 = 0;
    clearGroup(c, kGroup);
  }

  c.c400Bit4 = bit(c400, kC400Bit4);
  c.c400Low4 = c400 & kC400Low4;
  c.advertise10G = bit(v0020, kTenGigAbility);
  c.shortReach = regRead(h, kShortReach) & 1u;
  c.masterSlave = masterSlaveOf(v0020);
  c.multiPort = bit(v0020, kMultiPort);
  const std::uint16_t lowMode = regRead(h, kAnVendorC410) & kC410LowMode;
  // A register value of 3 has no field value: the caller's c410LowMode then stays as it was before
  // the call.
  if (lowMode != kC410LowMode) c.c410LowMode = lowMode;
  c.autonegotiationMode = readAutonegotiationMode(h);
  return ZQ_SUCCESS;
}

// A kind above 4 makes no access: every step below is skipped for it.
extern "C" ZQ_ReturnCode ZQ_API_SetAutonegotiationControl(
    const ZQ_PortHandle* port, const ZQ_AutonegotiationControl* control) noexcept {
  const ZQ_PortHandle& h = *port;
  const Control& c = *control;

  std::uint16_t abilities = 0;
  // For example, advertise10Full, advertise100Full and advertisePause give 0x0040 | 0x0100 |
  // 0x0400 = 0x0540.
  for (const auto& a : kAbilities) abilities |= flag(c.*a.field, 1u << a.bit);
  regUpdateIfDiffers(h, kAdvertisement, kAbilityField, abilities);

  // Kept in a local after the write below, since ULMA to DOVA add their group bits to this same
  // value and write the register again.
  std::uint16_t v0020 = regRead(h, kTenGigControl);
  v0020 = static_cast<std::uint16_t>((v0020 & ~kTenGigAbility) | flag(c.advertise10G, kTenGigAbility));
  v0020 = withMasterSlave(v0020, c.masterSlave);
  // Only exactly 1 selects multi-port; unlike the fields that go through flag(), any other
  // non-zero value clears the bit.
  v0020 = static_cast<std::uint16_t>((v0020 & ~kMultiPort) | (c.multiPort == 1 ? kMultiPort : 0));
  regWrite(h, kTenGigControl, v0020);

  regUpdateIfDiffers(h, kShortReach, 0x0001, flag(c.shortReach, 0x0001));
  // Only 1 and 2 pass through; anything else, 3 included, is written as 0.
  const std::uint16_t lowMode = c.c410LowMode == 1 || c.c410LowMode == 2 ? c.c410LowMode : 0;
  regUpdateIfDiffers(h, kAnVendorC410, kC410LowMode, lowMode);

  std::uint16_t c400 = regRead(h, kAnVendorC400);
  const std::uint16_t kept = h.kind == ZQ_TARVO ? kC400KeptTarvo : kC400Kept;
  // On KESH to DOVA a register reading 0xFFFF is first cut to 0x33E0; advertise1000Full alone then
  // makes it 0xB3E0, before the vendor pair is added.
  c400 = static_cast<std::uint16_t>(
      (c400 & kept) | flag(c.advertise1000Full, k1000Full) | flag(c.advertise1000Half, k1000Half) |
      flag(c.c400Bit4, kC400Bit4) | (c.c400Low4 & kC400Low4));
  // On TARVO bits 11:10 have already come through the kept mask, so the caller's two fields are
  // ignored there.
  if (h.kind != ZQ_TARVO)
    c400 |= flag(c.c400Bit11, kC400Bit11) | flag(c.c400Bit10, kC400Bit10);

  if (kUlmaToDova.contains(h.kind)) {
    const std::uint16_t v003E = regRead(h, kEeeAdvertisement2);
    const std::uint16_t v0040 = regRead(h, kAn40);
    // Builds on the value already written above, so the 10G ability, master-slave and port type
    // choices survive the second write.
    v0020 = withBits(v0020, groupBitsIeee(c, kGroup, kIn0020));
    regWrite(h, kEeeAdvertisement2, withBits(v003E, groupBitsIeee(c, kGroup, kIn003E)));
    regWrite(h, kAn40, withBits(v0040, groupBitsIeee(c, kGroup, kIn0040)));
    regWrite(h, kTenGigControl, v0020);
  } else if (h.kind == ZQ_KESH) {
    const GroupBits group = groupBitsKesh(c, kGroup);
    // The mask covers bits 8:1 (0x01FE), so a zero field clears its bit and the rest of the
    // register is kept.
    regUpdate(h, kAnVendorE410, group.mask, group.value);
  }
  regWrite(h, kAnVendorC400, c400);

  // Comes last, so the advertisement registers already hold their new values when autonegotiation
  // is switched on or off.
  writeAutonegotiationMode(h, c.autonegotiationMode);
  return ZQ_SUCCESS;
}

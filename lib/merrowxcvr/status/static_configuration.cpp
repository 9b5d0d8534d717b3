// ZQ_API_GetStaticConfiguration: the PHY's identity, firmware version and
// the setting bits that do not change while it runs.  Each field or group of
// bits takes a read of its own, in the record's order, except that the two
// PHY XS groups come before the pairs that copy from them.
#include <array>

#include "control/configuration.h"
#include "counter_pair.h"
#include "frame/bit_order.h"
#include "xs_c441.h"

namespace merrow {
namespace {

constexpr Register kFirmwareVersion{0x1E, 0x0020};  // bits 15:8 major, 7:0 minor
constexpr Register kC885{0x1E, 0xC885};
constexpr Register kPhyId1{0x01, 0x0002};  // OUI bits 3:18
constexpr Register kPhyId2{0x01, 0x0003};  // OUI bits 19:24, model 9:4, revision 3:0
constexpr Register kC840{0x1E, 0xC840};
constexpr Register kC451{0x1E, 0xC451};
constexpr Register kXsC440{0x04, 0xC440, kTarvoOnly};
constexpr Register kPmaE400{0x01, 0xE400};
constexpr Register kXsE410{0x04, 0xE410};
constexpr Register kXsE411{0x04, 0xE411};
constexpr Register kXsC442{0x04, 0xC442};
constexpr Register kXsC443{0x04, 0xC443};
const Register& kC441 = kCounterOrderControl;  // 1E.C441

// Where a field is read, and the fixed value the other PHY families report.
// A kind above 4 leaves such a field as the caller had it.
struct PerKind {
  KindSet readOn;
  std::uint32_t otherFamilies;
};
constexpr PerKind kC840Bit7Rule{{ZQ_TARVO, ZQ_KESH, ZQ_ULMA}, 1};
constexpr PerKind kTarvoOnlyElse0{kTarvoOnly, 0};
constexpr PerKind kTarvoKeshElse0{kTarvoKesh, 0};
constexpr PerKind kC410CodeRule{kTarvoKesh, 5};

// KESH's 7.C410 bits 15:13 as c410Code; TARVO reports bits 15:14 as they are.
constexpr std::array<std::uint8_t, 8> kC410CodeKesh{0, 5, 1, 4, 2, 5, 3, 5};

constexpr std::uint32_t bit(std::uint16_t v, unsigned n) { return (v >> n) & 1u; }

template <typename T, typename Decode>
void perKind(const ZQ_PortHandle& h, T& field, const PerKind& rule, const Register& r,
             Decode decode) noexcept {
  if (rule.readOn.contains(h.kind))
    field = static_cast<T>(decode(regRead(h, r)));
  else if (isPhyFamily(h.kind))
    field = static_cast<T>(rule.otherFamilies);
}

// The OUI as the identifier registers hold it, 22 bits from 1.0002 and
// 1.0003 bits 15:10, with the bit order of each of its bytes reversed.
constexpr std::uint32_t ouiOf(std::uint16_t id1, std::uint16_t id2) {
  return reverseBitsInBytes(std::uint32_t{id1} << 6 | id2 >> 10);
}
static_assert(ouiOf(0x0000, 0xFC00) == 0xFC && ouiOf(0x1234, 0x5678) == 0x20B1A8);

// Kind 0 reads 1E.C885 once; the others take bits 3:0 from a first read and
// bits 7:4 from a second.
std::uint8_t readC885Low(const ZQ_PortHandle& h) noexcept {
  const std::uint16_t first = regRead(h, kC885);
  if (h.kind == ZQ_TARVO) return static_cast<std::uint8_t>(first);
  const std::uint16_t second = regRead(h, kC885);
  return static_cast<std::uint8_t>((first & 0x0F) | (second & 0xF0));
}

// Kinds 1 to 4: bit 13 clear; kind 0: bits 14:13 binary 10.
std::uint32_t c840Code13(std::uint32_t kind, std::uint16_t c840) {
  if (kind == ZQ_TARVO) return ((c840 >> 13) & 3u) == 2 ? 1 : 0;
  return bit(c840, 13) ? 0 : 1;
}

// Kinds 0 and 1 read 4.C441; kinds 2 to 4 take the code from 1E.031F.
void readXsC441Code(const ZQ_PortHandle& h, std::uint32_t& code) noexcept {
  if (kTarvoKesh.contains(h.kind))
    code = xsC441Code(regRead(h, kXsC441));
  else if (kUlmaToDova.contains(h.kind))
    code = counterSelectCode(regRead(h, kCounterSelect));
}

// The PHY XS flag is bit 11 on kinds 2 to 4 and bit 10 on kinds 0 and 1.
void readXsFlag(const ZQ_PortHandle& h, std::uint32_t& flag, const Register& r) noexcept {
  if (isPhyFamily(h.kind)) flag = bit(regRead(h, r), kUlmaToDova.contains(h.kind) ? 11 : 10);
}

ZQ_StaticXsGroup xsGroup(std::uint16_t v) {
  return {static_cast<std::uint8_t>((v >> 8) & 3u),  static_cast<std::uint8_t>((v >> 10) & 3u),
          static_cast<std::uint8_t>((v >> 12) & 3u), static_cast<std::uint8_t>((v >> 14) & 3u),
          bit(v, 4), bit(v, 5), bit(v, 6), bit(v, 7)};
}

void readXsGroup(const ZQ_PortHandle& h, ZQ_StaticXsGroup& group, const Register& r) noexcept {
  if (kTarvoKesh.contains(h.kind))
    group = xsGroup(regRead(h, r));
  else if (isPhyFamily(h.kind))
    group = ZQ_StaticXsGroup{};
}

// Kind 0 reads the pair from bits 14, 15, 12 and 13 of its own register;
// kinds 1 to 4 copy it from the group read before.
void readXsPair(const ZQ_PortHandle& h, ZQ_StaticXsPair& pair, const Register& r,
                const ZQ_StaticXsGroup& group) noexcept {
  if (h.kind == ZQ_TARVO) {
    const std::uint16_t v = regRead(h, r);
    pair = {static_cast<std::uint8_t>(bit(v, 14)), static_cast<std::uint8_t>(bit(v, 15)),
            bit(v, 12), bit(v, 13)};
  } else if (isPhyFamily(h.kind)) {
    pair = {group.code0, group.code1, group.flag0, group.flag1};
  }
}

std::uint32_t c410Code(std::uint32_t kind, std::uint16_t c410) {
  return kind == ZQ_TARVO ? c410 >> 14 : kC410CodeKesh[(c410 >> 13) & 7u];
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_GetStaticConfiguration(const ZQ_PortHandle* port,
                                                       ZQ_StaticConfiguration* config) noexcept {
  const ZQ_PortHandle& h = *port;
  ZQ_StaticConfiguration& s = *config;
  const bool family = isPhyFamily(h.kind);
  const auto bitOf = [](unsigned n) { return [n](std::uint16_t v) { return bit(v, n); }; };

  s.firmwareMajor = static_cast<std::uint8_t>(regRead(h, kFirmwareVersion) >> 8);
  s.firmwareMinor = static_cast<std::uint8_t>(regRead(h, kFirmwareVersion));
  if (family) s.c885Low = readC885Low(h);
  const std::uint16_t id1 = regRead(h, kPhyId1);
  s.oui = ouiOf(id1, regRead(h, kPhyId2));
  s.modelNumber = static_cast<std::uint8_t>((regRead(h, kPhyId2) >> 4) & 0x3Fu);
  s.revisionNumber = static_cast<std::uint8_t>(regRead(h, kPhyId2) & 0xFu);

  if (family) s.c840Code13 = c840Code13(h.kind, regRead(h, kC840));
  perKind(h, s.c840Bit7, kC840Bit7Rule, kC840, bitOf(7));
  std::uint32_t* const c840Bits[] = {&s.c840Bit0, &s.c840Bit1, &s.c840Bit2,
                                     &s.c840Bit3, &s.c840Bit4, &s.c840Bit5};
  for (unsigned n = 0; n < 6; ++n) *c840Bits[n] = bit(regRead(h, kC840), n);

  readXsC441Code(h, s.xsC441Code);
  perKind(h, s.xsC441Field, kTarvoKeshElse0, kXsC441, xsC441Field);
  if (family) s.xsC441FieldCopy = s.xsC441Field;
  s.c451Low = regRead(h, kC451) & 0xFFu;
  perKind(h, s.xsC440Bit12, kTarvoOnlyElse0, kXsC440, bitOf(12));
  s.c441Bit4 = bit(regRead(h, kC441), 4);
  s.c441Bit3 = bit(regRead(h, kC441), 3);
  s.c441Bit14 = bit(regRead(h, kC441), 14);
  s.c441Bit13 = bit(regRead(h, kC441), 13);
  s.pmaE400Bit0 = bit(regRead(h, kPmaE400), 0);
  readXsFlag(h, s.xsE411Flag, kXsE411);
  readXsFlag(h, s.xsC443Flag, kXsC443);
  perKind(h, s.xsE411Bit11, kTarvoKeshElse0, kXsE411, bitOf(11));
  perKind(h, s.xsC443Bit11, kTarvoKeshElse0, kXsC443, bitOf(11));

  readXsGroup(h, s.e410Group, kXsE410);
  readXsGroup(h, s.c442Group, kXsC442);
  readXsPair(h, s.e411Pair, kXsE411, s.e410Group);
  readXsPair(h, s.c443Pair, kXsC443, s.c442Group);

  const auto bits3to2 = [](std::uint16_t v) { return (v >> 2) & 3u; };
  perKind(h, s.xsE410Bits3to2, kTarvoKeshElse0, kXsE410, bits3to2);
  perKind(h, s.xsC442Bits3to2, kTarvoKeshElse0, kXsC442, bits3to2);
  s.xsE410Bit1 = bit(regRead(h, kXsE410), 1);
  s.xsC442Bit1 = bit(regRead(h, kXsC442), 1);
  perKind(h, s.c410Code, kC410CodeRule, kAnVendorC410,
          [&](std::uint16_t v) { return c410Code(h.kind, v); });
  return ZQ_SUCCESS;
}

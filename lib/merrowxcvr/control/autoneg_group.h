// The 2.5 and 5 Gb/s abilities and their companions ("the family group"):
// ULMA, PIRN and DOVA keep them in three IEEE registers, KESH in bits 1 to 8
// of one vendor register, TARVO nowhere.  One table per record says where
// each field lives in either place.
#pragma once

#include <array>
#include <cstdint>

#include "frame/access.h"

namespace merrow {

inline constexpr KindSet kKeshOnly{ZQ_KESH};

// Where one field of the group lives: bit `ieeeBit` of the IEEE register
// `ieeeRegister` (an index into the record's three registers) on kinds 2 to
// 4, and bit `keshBit` of the vendor register on KESH.
template <typename Record>
struct GroupBit {
  std::uint32_t Record::*field;
  std::uint8_t ieeeRegister;
  std::uint8_t ieeeBit;
  std::uint8_t keshBit;
};

template <typename Record>
using GroupTable = std::array<GroupBit<Record>, 8>;

// The IEEE registers of the group, read in this order.
using IeeeGroupValues = std::array<std::uint16_t, 3>;

template <typename Record>
void fillGroupIeee(Record& r, const GroupTable<Record>& t, const IeeeGroupValues& v) {
  for (const auto& b : t) r.*b.field = (v[b.ieeeRegister] >> b.ieeeBit) & 1u;
}

template <typename Record>
void fillGroupKesh(Record& r, const GroupTable<Record>& t, std::uint16_t v) {
  for (const auto& b : t) r.*b.field = (v >> b.keshBit) & 1u;
}

template <typename Record>
void clearGroup(Record& r, const GroupTable<Record>& t) {
  for (const auto& b : t) r.*b.field = 0;
}

// The bits the group sets in IEEE register `reg`, and the mask of its bits
// there (each non-zero field counts as 1).
struct GroupBits {
  std::uint16_t mask = 0;
  std::uint16_t value = 0;
};

template <typename Record>
GroupBits groupBitsIeee(const Record& r, const GroupTable<Record>& t, std::uint8_t reg) {
  GroupBits out;
  for (const auto& b : t) {
    if (b.ieeeRegister != reg) continue;
    out.mask |= static_cast<std::uint16_t>(1u << b.ieeeBit);
    if (r.*b.field) out.value |= static_cast<std::uint16_t>(1u << b.ieeeBit);
  }
  return out;
}

template <typename Record>
GroupBits groupBitsKesh(const Record& r, const GroupTable<Record>& t) {
  GroupBits out;
  for (const auto& b : t) {
    out.mask |= static_cast<std::uint16_t>(1u << b.keshBit);
    if (r.*b.field) out.value |= static_cast<std::uint16_t>(1u << b.keshBit);
  }
  return out;
}

// The base page technology abilities (7.0010 for the PHY, 7.0013 for the
// partner): one field per bit of bits 11:5, bit 9 (100BASE-T4) left out.
template <typename Record>
struct AbilityBit {
  std::uint32_t Record::*field;
  std::uint8_t bit;
};

template <typename Record>
using AbilityTable = std::array<AbilityBit<Record>, 6>;

template <typename Record>
void fillAbilities(Record& r, const AbilityTable<Record>& t, std::uint16_t v) {
  for (const auto& a : t) r.*a.field = (v >> a.bit) & 1u;
}

}  // namespace merrow

// Which PHY families a register exists on.  Every register access is made or
// skipped by testing the kind it is made for against the register's set;
// kinds above 4 name no family and are never in a set.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "zq_types.h"

namespace merrow {

class KindSet {
 public:
  constexpr KindSet(std::initializer_list<ZQ_DeviceFamily> kinds) {
    for (ZQ_DeviceFamily k : kinds) bits_ |= 1u << k;
    if (bits_ & ~kFamilyBits) throw "only the PHY families 0 to 4 have registers";
  }
  constexpr bool contains(std::uint32_t kind) const {
    return kind < 32 && ((bits_ >> kind) & 1u) != 0;
  }

 private:
  static constexpr std::uint32_t kFamilyBits = 0x1F;
  std::uint32_t bits_ = 0;
};

inline constexpr KindSet kAllFamilies{ZQ_TARVO, ZQ_KESH, ZQ_ULMA, ZQ_PIRN, ZQ_DOVA};
inline constexpr KindSet kTarvoOnly{ZQ_TARVO};
inline constexpr KindSet kTarvoKesh{ZQ_TARVO, ZQ_KESH};
inline constexpr KindSet kKeshToDova{ZQ_KESH, ZQ_ULMA, ZQ_PIRN, ZQ_DOVA};
inline constexpr KindSet kUlmaToDova{ZQ_ULMA, ZQ_PIRN, ZQ_DOVA};

// Whether the kind names one of the PHY families (0 to 4).
constexpr bool isPhyFamily(std::uint32_t kind) { return kind <= ZQ_DOVA; }

}  // namespace merrow

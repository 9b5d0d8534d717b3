// 4.C441 of TARVO and KESH: the PHY XS setting whose fields choose which
// counters the PHY keeps and which generator bit the packet generator uses;
// the static configuration reports them.
#pragma once

#include <cstdint>

#include "frame/access.h"

namespace merrow {

inline constexpr Register kXsC441{0x04, 0xC441, kTarvoKesh};

// Bits 15:14 with bit 5: 0 gives 3, 1 gives 1 (2 when bit 5 is set), 2 gives
// 0, 3 gives 4.  It selects counter set A of the 10G status.
constexpr std::uint32_t xsC441Code(std::uint16_t c441) {
  switch (c441 >> 14) {
    case 0: return 3;
    case 1: return (c441 & 0x0020) ? 2 : 1;
    case 2: return 0;
    default: return 4;
  }
}

// Bits 8:6, limited to 2.  It selects counter set B of the 10G status and the
// packet generator's bit for mode 1.
constexpr std::uint32_t xsC441Field(std::uint16_t c441) {
  const std::uint32_t field = (c441 >> 6) & 0x7u;
  return field > 2 ? 2 : field;
}

// 1E.031F of ULMA, PIRN and DOVA takes the place of 4.C441 bits 15:14 there:
// any of its bits 2:0 set gives code 4, none code 0.
inline constexpr Register kCounterSelect{0x1E, 0x031F, kUlmaToDova};

constexpr std::uint32_t counterSelectCode(std::uint16_t c31f) { return (c31f & 0x7u) ? 4 : 0; }

}  // namespace merrow

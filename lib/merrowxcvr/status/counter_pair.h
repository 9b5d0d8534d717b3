// Two-register counters: a 32-bit count as a low register and a high register
// that may be cut to a few bits.  The PHY latches the second word read when
// the first is read, in the order 1E.C441 bit 13 selects: high word first
// when it is set, low word first otherwise.  Reading in the other order gives
// a torn value.
#pragma once

#include <cstdint>

#include "frame/access.h"

namespace merrow {

struct CounterPair {
  Register low;
  Register high;
  std::uint16_t highMask;  // the bits of the high register that count
};

enum class WordOrder : std::uint8_t { LowFirst, HighFirst };

inline constexpr Register kCounterOrderControl{0x1E, 0xC441};
inline constexpr std::uint16_t kHighWordFirstBit = 0x2000;

// Reads 1E.C441 and takes the order of its bit 13.
WordOrder readWordOrder(const ZQ_PortHandle& h) noexcept;

// low | (high & highMask) << 16, the two reads in `order`.
std::uint32_t readCounter(const ZQ_PortHandle& h, const CounterPair& p, WordOrder order) noexcept;

}  // namespace merrow

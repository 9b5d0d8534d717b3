// The line-side counters of a 10GBASE-T-family connection in MMD 3: the two
// PCS counters and the histogram bins, read by the 10G connection status and
// by the transmit phase statistics.
#pragma once

#include <array>

#include "counter_pair.h"

namespace merrow {

inline constexpr CounterPair kPcsCounterE820{{0x03, 0xE820}, {0x03, 0xE821}, 0xFFFF};
inline constexpr CounterPair kPcsCounterE810{{0x03, 0xE810}, {0x03, 0xE811}, 0x003F};

// Bins 1 to 5: two registers each.
inline constexpr std::array<CounterPair, 5> kHistogramBins{{
    {{0x03, 0xE840}, {0x03, 0xE841}, 0xFFFF},
    {{0x03, 0xE842}, {0x03, 0xE843}, 0xFFFF},
    {{0x03, 0xE844}, {0x03, 0xE845}, 0xFFFF},
    {{0x03, 0xE846}, {0x03, 0xE847}, 0xFFFF},
    {{0x03, 0xE848}, {0x03, 0xE849}, 0xFFFF},
}};

// Bins 6 to 8: one register each, at different places on TARVO and KESH.
inline constexpr std::array<Register, 3> kHistogramBinsTarvoKesh{
    {{0x03, 0xE850, kTarvoKesh}, {0x03, 0xE851, kTarvoKesh}, {0x03, 0xE852, kTarvoKesh}}};
inline constexpr std::array<Register, 3> kHistogramBinsUlmaToDova{
    {{0x03, 0xE84A, kUlmaToDova}, {0x03, 0xE84B, kUlmaToDova}, {0x03, 0xE84C, kUlmaToDova}}};

// The PCS counters and histogram bins 1 to 8 (bins 6 to 8 are one 16-bit
// register each).
struct LineCounts {
  std::uint32_t pcsCounterE820;
  std::uint32_t pcsCounterE810;
  std::array<std::uint32_t, 8> bins;
};

// Reads 3.E820/E821, 3.E810/E811 and bins 1 to 5, each pair in `order`,
// then bins 6 to 8 at the kind's places.
LineCounts readLineCounts(const ZQ_PortHandle& h, WordOrder order) noexcept;

}  // namespace merrow

/*
 * Joins two 16-bit register reads into one count, in a word order that callers fetch first and
 * pass in.
 */
#include "counter_pair.h"

namespace merrow {

WordOrder readWordOrder(const ZQ_PortHandle& h) noexcept {
  return (regRead(h, kCounterOrderControl) & kHighWordFirstBit) ? WordOrder::HighFirst
                                                                : WordOrder::LowFirst;
}

std::uint32_t readCounter(const ZQ_PortHandle& h, const CounterPair& p, WordOrder order) noexcept {
  std::uint32_t low, high;
  if (order == WordOrder::HighFirst) {
    high = regRead(h, p.high);
    low = regRead(h, p.low);
  } else {
    low = regRead(h, p.low);
    high = regRead(h, p.high);
  }
  // Masking comes before the shift: high 0xFFFF under 0x03FF with low 1 gives 0x03FF0001.
  return low | (high & p.highMask) << 16;
}

}  // namespace merrow

/*
 * Gathers two PCS counters and eight histogram bins into one record, using the word order the
 * caller fetched.
 */
#include "line_counters.h"

namespace merrow {

LineCounts readLineCounts(const ZQ_PortHandle& h, WordOrder order) noexcept {
  LineCounts c{};
  c.pcsCounterE820 = readCounter(h, kPcsCounterE820, order);
  c.pcsCounterE810 = readCounter(h, kPcsCounterE810, order);
  for (std::size_t i = 0; i < kHistogramBins.size(); ++i)
    c.bins[i] = readCounter(h, kHistogramBins[i], order);
  const auto& narrow =
      kTarvoKesh.contains(h.kind) ? kHistogramBinsTarvoKesh : kHistogramBinsUlmaToDova;
  // Single registers have no word order; bin 6 lands at index 5, behind the wide bins.
  for (std::size_t i = 0; i < narrow.size(); ++i)
    c.bins[kHistogramBins.size() + i] = regRead(h, narrow[i]);
  return c;
}

}  // namespace merrow

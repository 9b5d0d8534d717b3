// Paired rounds for benchmarks that compare two sides on a shared host: each
// round measures both sides back to back (the side that goes first
// alternates), so a slow spell of the machine lands on both figures of the
// same round.  What is printed is the median and the range of the per-round
// ratios, not the best round of each side.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

struct Spread {
  double median = 0, low = 0, high = 0;
};

inline Spread spread_of(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.low = values.front();
  s.high = values.back();
  return s;
}

// The per-round figures of both sides and their ratios (ours / theirs).
struct Paired {
  std::vector<double> ours, theirs, ratios;

  Spread ratio() const { return spread_of(ratios); }
  Spread our_figure() const { return spread_of(ours); }
  Spread their_figure() const { return spread_of(theirs); }

  // "0.97 (0.93-1.01)": the median ratio and its range over the rounds.
  const char* ratio_text(char* buf, size_t size) const {
    const Spread s = ratio();
    std::snprintf(buf, size, "%.2f (%.2f-%.2f)", s.median, s.low, s.high);
    return buf;
  }
};

// Runs ROUNDS rounds of OURS() and THEIRS(), each returning one figure of its
// side (a time or a rate, alike for both), ours first in even rounds.
template <class Ours, class Theirs>
Paired paired_rounds(int rounds, Ours&& ours, Theirs&& theirs) {
  Paired p;
  for (int r = 0; r < rounds; ++r) {
    double a, b;
    if (r % 2 == 0) {
      a = ours();
      b = theirs();
    } else {
      b = theirs();
      a = ours();
    }
    p.ours.push_back(a);
    p.theirs.push_back(b);
    p.ratios.push_back(b != 0 ? a / b : 0);
  }
  return p;
}

}  // namespace bench

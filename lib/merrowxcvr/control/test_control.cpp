// The code maps of the firmware test control register, read both ways.
#include <array>

#include "test_control.h"

namespace merrow {
namespace {

// Indexed by ZQ_TestRate 0-5.
constexpr std::array<std::uint16_t, 6> kRateCodeByRate{0, 3, 5, 4, 2, 1};
// Indexed by ZQ_FWManagedLoopbackMode 0-12.
constexpr std::array<std::uint16_t, 13> kModeCodeByMode{0, 1, 2, 3, 4, 5, 9, 10, 20, 11, 12, 16, 17};

// The value at which `table` holds `code`, or `otherwise`.
template <std::size_t N>
constexpr std::int32_t indexOf(const std::array<std::uint16_t, N>& table, std::uint16_t code,
                               std::int32_t otherwise) {
  // The first match wins, so the reverse lookup is exact only while no code appears twice in a
  // table.
  for (std::size_t i = 0; i < N; ++i)
    if (table[i] == code) return static_cast<std::int32_t>(i);
  return otherwise;
}

// Every code reads back as the value it was written from.
constexpr bool roundTrips() {
  // A duplicated code fails here: were rate 5 also given code 2, the search would stop at index 4.
  for (std::size_t r = 0; r < kRateCodeByRate.size(); ++r)
    if (indexOf(kRateCodeByRate, kRateCodeByRate[r], -1) != static_cast<std::int32_t>(r))
      return false;
  for (std::size_t m = 0; m < kModeCodeByMode.size(); ++m)
    if (indexOf(kModeCodeByMode, kModeCodeByMode[m], -1) != static_cast<std::int32_t>(m))
      return false;
  return true;
}
// Checked at compile time, so a table edit that repeats a code does not build.
static_assert(roundTrips());

}  // namespace

std::uint16_t rateCodeOf(ZQ_TestRate rate) noexcept {
  // The signed cast lets the range check catch negative enum values before they index the table.
  const auto r = static_cast<std::int32_t>(rate);
  return r >= 0 && r < static_cast<std::int32_t>(kRateCodeByRate.size()) ? kRateCodeByRate[r] : 0;
}

ZQ_TestRate testRateOf(std::uint16_t rateCode) noexcept {
  return static_cast<ZQ_TestRate>(indexOf(kRateCodeByRate, rateCode, ZQ_TestRateOther));
}

std::uint16_t loopbackModeCodeOf(ZQ_FWManagedLoopbackMode mode) noexcept {
  const auto m = static_cast<std::int32_t>(mode);
  return m >= 0 && m < static_cast<std::int32_t>(kModeCodeByMode.size()) ? kModeCodeByMode[m] : 0;
}

// Code 20 gives mode 8; code 6 is in no entry and gives ZQ_FWLoopbackUnknown.
ZQ_FWManagedLoopbackMode loopbackModeOf(std::uint16_t modeCode) noexcept {
  return static_cast<ZQ_FWManagedLoopbackMode>(
      indexOf(kModeCodeByMode, modeCode, ZQ_FWLoopbackUnknown));
}

ZQ_TestRate readTestRate(std::uint32_t kind, std::uint16_t c444) noexcept {
  // The field starts at bit 0, so masking alone yields the code.
  return testRateOf(c444 & testControlLayout(kind).rateMask);
}

std::uint16_t withTestRate(std::uint32_t kind, std::uint16_t c444, ZQ_TestRate rate) noexcept {
  const std::uint16_t mask = testControlLayout(kind).rateMask;
  // The code is masked as well because on TARVO bit 2 is G0: code 5 (5G) unmasked would switch
  // that generator bit on. Masked it is stored as 1, which reads back as the 100M rate.
  return static_cast<std::uint16_t>((c444 & ~mask) | (rateCodeOf(rate) & mask));
}

}  // namespace merrow

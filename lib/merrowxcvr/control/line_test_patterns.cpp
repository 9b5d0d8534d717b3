// The line test pattern getters and setters.  Every setter first clears all
// three test modes (so at most one is ever active), waits while the
// connection code is in a transitional value, then sets the pattern asked
// for.  The polls of the clearing steps, the connection wait and the first
// poll of a 10G pattern with a frequency are noted and reported at the end;
// the last poll of each setter returns at once.
#include <array>

#include "frame/busy_poll.h"
#include "line_test.h"
#include "status/connection.h"

namespace merrow {
namespace {

constexpr Register kMultiRateSelector{0x01, 0xC412, kKeshToDova};  // bits 15:14

// 10G patterns 0-11: the test mode, and the transmitter test frequency that
// test mode 4 comes with.
struct TenGigPattern {
  std::uint16_t mode;
  std::uint16_t frequency;  // 0: none
};
constexpr std::array<TenGigPattern, 12> kTenGigPatterns{{
    {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {4, 2},
    {4, 4}, {4, 5}, {4, 6}, {5, 0}, {6, 0}, {7, 0},
}};
// The pattern whose poll allows the long bound.
constexpr std::int32_t kLongPollPattern = 3;

std::int32_t tenGigPatternOf(std::uint16_t value) noexcept {
  const std::uint16_t mode = (value & kTenGigModeMask) >> kTenGigModeShift;
  const std::uint16_t frequency = (value & kTestFrequencyMask) >> kTestFrequencyShift;
  for (std::size_t p = 0; p < kTenGigPatterns.size(); ++p) {
    const TenGigPattern& t = kTenGigPatterns[p];
    if (t.mode == mode && (mode != 4 || t.frequency == frequency))
      return static_cast<std::int32_t>(p);
  }
  return 0;  // test mode 4 with a frequency of no pattern
}

// Connection codes that the setters wait out: 6 for every setter, and for
// the 10G setter also 0 and 31.
bool transitionalForAll(std::uint32_t code) { return code == 6; }
bool transitionalFor10G(std::uint32_t code) { return code == 0 || code == 6 || code == 31; }

// Steps shared by the setters: clear the three test modes, each with a noted
// poll, then read 7.C810 back to back while its code is transitional.  A PHY
// without link keeps code 0 for ever, so that wait is bounded like the long
// busy poll (3000000 ticks from its first read) and a wait that runs out
// counts as a noted time-out: the setter still sets its pattern and reports
// 101.  A kind above 4 reads no code and does not wait.
template <typename Transitional>
void clearAndSettle(const ZQ_PortHandle& h, RememberedTimeout& polls,
                    Transitional transitional) noexcept {
  regUpdateIfDiffers(h, kTenGigTestMode, kTenGigModeMask, 0);
  polls.note(waitWhileBusy(h));
  regUpdateIfDiffers(h, kLowRateTestMode, kOneGigModeMask, 0);
  polls.note(waitWhileBusy(h));
  regUpdateIfDiffers(h, kLowRateTestMode, kHundredMegModeMask, 0);
  polls.note(waitWhileBusy(h));
  if (!isPhyFamily(h.kind)) return;
  polls.note(pollRegister(h, kConnectionStatus, kLongBusyPollBound, [&](std::uint16_t c810) {
    return !transitional(connectionCode(c810));
  }));
}

// Writes `value` into the field unless it holds it, then polls; the poll's
// result.
ZQ_ReturnCode setField(const ZQ_PortHandle& h, const Register& r, std::uint16_t mask,
                       std::uint16_t value, std::clock_t bound = kBusyPollBound) noexcept {
  regUpdateIfDiffers(h, r, mask, value);
  return waitWhileBusy(h, bound);
}

// The 1G and 100M setters: the shared steps, then the test mode field of
// 1D.C501 (`mask`, from bit `shift`) set to a pattern of 0 to `last`.
ZQ_ReturnCode setLowRatePattern(const ZQ_PortHandle& h, std::int32_t pattern, std::int32_t last,
                                std::uint16_t mask, unsigned shift) noexcept {
  RememberedTimeout polls;
  clearAndSettle(h, polls, transitionalForAll);
  if (pattern < 0 || pattern > last) return polls.resultOr();
  const auto mode = static_cast<std::uint16_t>(pattern << shift);
  if (setField(h, kLowRateTestMode, mask, mode) == ZQ_BUSY_TIMEOUT) return ZQ_BUSY_TIMEOUT;
  return polls.resultOr();
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_Get10G_LineTestPattern(const ZQ_PortHandle* port,
                                                       std::int32_t* pattern) noexcept {
  *pattern = tenGigPatternOf(regRead(*port, kTenGigTestMode));
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_GetZQRate_LineTestPattern(const ZQ_PortHandle* port,
                                                          std::int32_t* pattern,
                                                          std::int32_t* selector) noexcept {
  *pattern = tenGigPatternOf(regRead(*port, kTenGigTestMode));
  *selector = regRead(*port, kMultiRateSelector) >> 14;
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_Get1G_LineTestPattern(const ZQ_PortHandle* port,
                                                      std::int32_t* pattern) noexcept {
  const std::int32_t mode = (regRead(*port, kLowRateTestMode) & kOneGigModeMask) >> kOneGigModeShift;
  *pattern = mode <= 4 ? mode : 0;
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_Get100M_LineTestPattern(const ZQ_PortHandle* port,
                                                        std::int32_t* pattern) noexcept {
  *pattern = regRead(*port, kLowRateTestMode) & kHundredMegModeMask;
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_Set10G_LineTestPattern(const ZQ_PortHandle* port,
                                                       std::int32_t pattern) noexcept {
  const ZQ_PortHandle& h = *port;
  RememberedTimeout polls;
  clearAndSettle(h, polls, transitionalFor10G);
  if (pattern < 0 || pattern >= static_cast<std::int32_t>(kTenGigPatterns.size()))
    return polls.resultOr();  // the test modes stay cleared

  // Pattern 0 too: it finds the field cleared above, writes nothing and polls.
  const TenGigPattern& p = kTenGigPatterns[static_cast<std::size_t>(pattern)];
  const auto mode = static_cast<std::uint16_t>(p.mode << kTenGigModeShift);
  if (p.frequency == 0) {
    const std::clock_t bound = pattern == kLongPollPattern ? kLongBusyPollBound : kBusyPollBound;
    if (setField(h, kTenGigTestMode, kTenGigModeMask, mode, bound) == ZQ_BUSY_TIMEOUT)
      return ZQ_BUSY_TIMEOUT;
  } else {
    polls.note(setField(h, kTenGigTestMode, kTenGigModeMask, mode));
    const auto frequency = static_cast<std::uint16_t>(p.frequency << kTestFrequencyShift);
    if (setField(h, kTenGigTestMode, kTestFrequencyMask, frequency) == ZQ_BUSY_TIMEOUT)
      return ZQ_BUSY_TIMEOUT;
  }
  return polls.resultOr();
}

extern "C" ZQ_ReturnCode ZQ_API_SetZQRate_LineTestPattern(const ZQ_PortHandle* port,
                                                          std::int32_t pattern,
                                                          std::int32_t selector) noexcept {
  const auto value = static_cast<std::uint16_t>(selector == 1 || selector == 2 ? selector : 0);
  regUpdateIfDiffers(*port, kMultiRateSelector, 0xC000, static_cast<std::uint16_t>(value << 14));
  return ZQ_API_Set10G_LineTestPattern(port, pattern);
}

extern "C" ZQ_ReturnCode ZQ_API_Set1G_LineTestPattern(const ZQ_PortHandle* port,
                                                      std::int32_t pattern) noexcept {
  return setLowRatePattern(*port, pattern, 4, kOneGigModeMask, kOneGigModeShift);
}

extern "C" ZQ_ReturnCode ZQ_API_Set100M_LineTestPattern(const ZQ_PortHandle* port,
                                                        std::int32_t pattern) noexcept {
  return setLowRatePattern(*port, pattern, 3, kHundredMegModeMask, 0);
}

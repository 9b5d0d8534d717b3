// The connection code and rate code of 7.C810 and 7.C800 as one state.
#include <array>

#include "connection.h"
#include "control/chip_control.h"

namespace merrow {
namespace {

using State = ZQ_ConnectionState;
using RateRow = std::array<State, 8>;  // indexed by the rate code 0-7

constexpr RateRow every(State s) { return {s, s, s, s, s, s, s, s}; }

// By rate code: none, 100M, 1G, 10G, 2.5G, 5G, none, none.
constexpr RateRow byRate(State at100M, State at1G, State at10G, State at2G5, State at5G) {
  return {ZQ_Invalid, at100M, at1G, at10G, at2G5, at5G, ZQ_Invalid, ZQ_Invalid};
}

// Connection codes 0 to 9; every code above is invalid.
constexpr std::array<RateRow, 10> kStateByCode{{
    every(ZQ_Code0),
    every(ZQ_Code1),
    byRate(ZQ_Code2At100M, ZQ_Code2At1G, ZQ_Code2At10G, ZQ_Code2At2G5, ZQ_Code2At5G),
    byRate(ZQ_Code3At100M, ZQ_Code3At1G, ZQ_Code3At10G, ZQ_Code3At2G5, ZQ_Code3At5G),
    byRate(ZQ_Connected100M, ZQ_Connected1G, ZQ_Connected10G, ZQ_Connected2G5, ZQ_Connected5G),
    every(ZQ_Code5),
    every(ZQ_Code6),
    every(ZQ_Code7),
    every(ZQ_Code8),
    byRate(ZQ_Code9At100M, ZQ_Code9At1G, ZQ_Invalid, ZQ_Invalid, ZQ_Invalid),
}};

}  // namespace

ChipHold readChipHold(const ZQ_PortHandle& h) noexcept {
  const bool hardReset = regRead(h, kChipControlTarvo) & kHardResetBit;
  const bool softReset = regRead(h, kChipControl) & kSoftResetBit;
  if (hardReset || softReset) return ChipHold::Reset;
  const std::uint16_t first = regRead(h, kProcessorControl);
  const std::uint16_t second = regRead(h, kProcessorControl);
  if ((first & kProcessorHoldBit) && (second & kProcessorRunBit)) return ChipHold::ProcessorHeld;
  return ChipHold::Running;
}

Connection readConnection(const ZQ_PortHandle& h) noexcept {
  const std::uint16_t c800 = regRead(h, kRateStatus);
  const std::uint16_t c810 = regRead(h, kConnectionStatus);
  return {c800, c810, rateCode(h.kind, c800), connectionCode(c810)};
}

ZQ_ConnectionState connectionState(std::uint32_t code, std::uint32_t rate) noexcept {
  if (code >= kStateByCode.size() || rate >= 8) return ZQ_Invalid;
  return kStateByCode[code][rate];
}

}  // namespace merrow

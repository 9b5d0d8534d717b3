// The connection as the PHY reports it: the rate code in 7.C800 bits 3:1 and
// the connection code in 7.C810 bits 13:9, and what follows from them.
#pragma once

#include <cstdint>

#include "frame/access.h"

namespace merrow {

inline constexpr Register kRateStatus{0x07, 0xC800};        // bits 3:1 rate, bit 0 full duplex
inline constexpr Register kConnectionStatus{0x07, 0xC810};  // bits 13:9 connection code
inline constexpr std::uint16_t kFullDuplexBit = 0x0001;

// Rate codes.  0, 6 and 7 name no rate.
enum RateCode : std::uint32_t {
  kRate100M = 1,
  kRate1G = 2,
  kRate10G = 3,
  kRate2G5 = 4,
  kRate5G = 5,
};

// Connection codes with a meaning of their own.
inline constexpr std::uint32_t kCodeConnected = 4;
inline constexpr std::uint32_t kCodeConnectedLowRate = 9;  // 1G and 100M only

// The rate code through the kind's mask: TARVO has only bits 2:1 of 7.C800,
// so it never shows codes 4 and 5.
constexpr std::uint32_t rateCode(std::uint32_t kind, std::uint16_t c800) {
  return (c800 >> 1) & (kind == ZQ_TARVO ? 0x3u : 0x7u);
}

constexpr std::uint32_t connectionCode(std::uint16_t c810) { return (c810 >> 9) & 0x1Fu; }

// Connected at a 10GBASE-T-family rate: 10G, 5G or 2.5G; TARVO 10G only.
constexpr bool is10GValid(std::uint32_t kind, std::uint32_t code, std::uint32_t rate) {
  if (code != kCodeConnected) return false;
  if (rate == kRate10G) return true;
  return kind != ZQ_TARVO && (rate == kRate2G5 || rate == kRate5G);
}

struct Connection {
  std::uint16_t c800;
  std::uint16_t c810;
  std::uint32_t rate;  // through the kind's mask
  std::uint32_t code;
};

// Whether the PHY is in reset or its processor is held, the two states that
// come before any connection state.
enum class ChipHold : std::uint8_t { Running, Reset, ProcessorHeld };

// Reset: 1E.0000 bit 15 set, on TARVO also bit 14 (read first, once for
// each bit).  Otherwise held: 1E.C001 bit 0 set on a first read and bit 6 on
// a second.  A kind above 4 reads nothing and runs.
ChipHold readChipHold(const ZQ_PortHandle& h) noexcept;

// Reads 7.C800, then 7.C810.
Connection readConnection(const ZQ_PortHandle& h) noexcept;

// The connection state of a connection code and a masked rate code.
ZQ_ConnectionState connectionState(std::uint32_t code, std::uint32_t rate) noexcept;

}  // namespace merrow

// The IEEE 802.3 clause 45 control 1 registers of the PMA/PMD, PCS and PHY XS
// (1.0000, 3.0000, 4.0000) and the AN control register 7.0000: bit 15 resets
// the device and is always written as 0 here; the loopback bits are PMA bit
// 0, PCS and PHY XS bit 14.
#pragma once

#include "frame/access.h"

namespace merrow {

inline constexpr Register kPmaControl1{0x01, 0x0000};
inline constexpr Register kPcsControl1{0x03, 0x0000};
inline constexpr Register kPhyXsControl1{0x04, 0x0000};
inline constexpr Register kAnControl{0x07, 0x0000};

inline constexpr std::uint16_t kControl1Reset = 0x8000;
inline constexpr std::uint16_t kPmaLoopback = 0x0001;
inline constexpr std::uint16_t kPcsLoopback = 0x4000;
inline constexpr std::uint16_t kPhyXsLoopback = 0x4000;

// Reads the register and writes it back with the reset bit clear and the
// loopback bit `loopback` set or clear.
inline void writeLoopback(const ZQ_PortHandle& h, const Register& r, std::uint16_t loopback,
                          bool on) noexcept {
  regUpdate(h, r, kControl1Reset | loopback, on ? loopback : 0);
}

}  // namespace merrow

// One step of the library's CRC-16 (ZQ_CRC16Table).
#pragma once

#include <cstdint>

#include "merrowxcvr.h"

namespace merrow {

inline std::uint16_t crc16Update(std::uint16_t crc, std::uint8_t byte) noexcept {
  return static_cast<std::uint16_t>((crc << 8) ^ ZQ_CRC16Table[((crc >> 8) ^ byte) & 0xFF]);
}

}  // namespace merrow

// calculateCRC over the CRC-16 table the flash engine steps through
// (ZQ_CRC16Table, defined with the engine and exported from here).
#include <span>

#include "crc16.h"
#include "merrowxcvr.h"

extern "C" std::uint16_t calculateCRC(const std::uint8_t* data, std::uint32_t start,
                                      std::uint32_t end) noexcept {
  if (start >= end) return 0;
  return flash::crc16(std::span<const std::uint8_t>(data + start, end - start));
}

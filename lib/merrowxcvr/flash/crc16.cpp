// calculateCRC over the CRC-16 table the flash engine steps through
// (ZQ_CRC16Table, defined with the engine and exported from here).
#include "flashengine/crc16.h"
#include "merrowxcvr.h"

extern "C" std::uint16_t calculateCRC(const std::uint8_t* data, std::uint32_t start,
                                      std::uint32_t end) noexcept {
  return flash::crc16Range(data, start, end);
}

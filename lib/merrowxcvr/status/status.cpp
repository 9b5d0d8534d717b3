// ZQ_API_GetStatus: the level in 1E.C820 and the 64-byte block the firmware
// keeps in processor memory, read only while the firmware runs and the
// connection is in one of the states in which it keeps the block.
#include <algorithm>
#include <array>
#include <cstring>

#include "connection.h"

namespace merrow {
namespace {

constexpr Register kLevel{0x1E, 0xC820};       // bits 15:8, signed
constexpr Register kLevelValid{0x1E, 0xC821};  // bit 0
constexpr std::int16_t kNoLevel = -100;

constexpr std::uint32_t kBlockAddress = 0x3FFE0200;
constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kTextBytes = 61;  // block bytes 0 to 60

// Connection codes in which the firmware keeps the block.
constexpr std::uint32_t kFirstBlockCode = 2;
constexpr std::uint32_t kLastBlockCode = 11;

bool blockReadable(const ZQ_PortHandle& h) noexcept {
  if (readChipHold(h) != ChipHold::Running) return false;
  const std::uint32_t code = connectionCode(regRead(h, kConnectionStatus));
  return code >= kFirstBlockCode && code <= kLastBlockCode;
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_GetStatus(const ZQ_PortHandle* port, ZQ_Status* status) noexcept {
  const ZQ_PortHandle& h = *port;
  ZQ_Status& s = *status;
  s.c820HighByte = kNoLevel;
  if (regRead(h, kLevelValid) & 0x0001)
    s.c820HighByte = static_cast<std::int8_t>(regRead(h, kLevel) >> 8);

  if (!blockReadable(h)) {
    s.blockText[0] = '\0';  // the rest of the text stays as it was
    s.blockByte62 = s.blockByte63 = s.blockByte61 = 0;
    s.blockValid = 0;
    return ZQ_SUCCESS;
  }
  std::array<std::uint8_t, kBlockSize> block{};
  ZQ_API_MemoryRead(&h, block.data(), kBlockSize, kBlockAddress);
  static_assert(sizeof s.blockText == kTextBytes + 1);
  std::memcpy(s.blockText, block.data(), kTextBytes);
  // A terminator only where the text has none of its own; otherwise the last
  // byte keeps what the caller had there.
  if (std::find(block.begin(), block.begin() + kTextBytes, 0) == block.begin() + kTextBytes)
    s.blockText[kTextBytes] = '\0';
  s.blockByte62 = block[62];
  s.blockByte63 = block[63];
  s.blockByte61 = block[61];
  s.blockValid = 1;
  return ZQ_SUCCESS;
}

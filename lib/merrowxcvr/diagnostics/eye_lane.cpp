// Receive eye of the system-side SERDES lanes.  Each lane has a block of
// 8-bit registers in PIF device 0x1C at 0x2000 x its physical lane; every
// write-back carries only the low 8 bits of what was read.
#include <array>

#include "eye_steps.h"

namespace merrow {
namespace {

// Two bits per logical lane L (bits 2L+1:2L): the physical lane is L plus
// this offset, modulo 4.
constexpr Register kLaneMap{0x03, 0xC4F0, kKeshToDova};
constexpr unsigned kLanes = 4;
constexpr std::uint32_t kLaneStride = 0x2000;

// Lane registers.
constexpr std::uint16_t kStart = 0x1F, kDone = 0x20, kXPosition = 0x21, kYPosition = 0x22,
                        kValueHigh = 0x25, kValueLow = 0x26;
constexpr std::uint16_t kStartBit = 0x04, kDoneBit = 0x04;
// Shared registers: the word count's high and low byte, and the horizontal
// reference.
constexpr PifRegister kWordCountHigh{kEyeDevice, 0x8096};
constexpr PifRegister kWordCountLow{kEyeDevice, 0x8097};
constexpr PifRegister kReference{kEyeDevice, 0x827F};

constexpr unsigned kDonePolls = 51;

// The bracket: Begin clears 0x57 bit 0, 0x56 bits 7 and 6 and 0x27 bit 2;
// End sets the first three back (0x27 stays as Begin left it).
constexpr std::array<EyeStep, 4> kBegin{{
    {0x57, 0xFE, 0x00}, {0x56, 0x7F, 0x00}, {0x56, 0xBF, 0x00}, {0x27, 0xFB, 0x00}}};
constexpr std::array<EyeStep, 3> kEnd{{
    {0x57, 0xFF, 0x01}, {0x56, 0xFF, 0x80}, {0x56, 0xFF, 0x40}}};

// The measurement size per unit of word count, by system interface mode;
// -1 for the modes without a factor.
constexpr std::array<int, 12> kModeFactor{32, 32, 32, 10, 10, 20, 10, 32, -1, -1, 10, -1};

constexpr std::uint32_t low8(std::uint32_t v) { return v & 0xFFu; }

std::uint32_t laneBase(const ZQ_PortHandle& h, std::uint8_t lane) noexcept {
  if (!kKeshToDova.contains(h.kind) || lane >= kLanes) return 0;
  const unsigned offset = (regRead(h, kLaneMap) >> (2 * lane)) & 0x3u;
  return kLaneStride * ((lane + offset) % kLanes);
}

int modeFactor(const ZQ_PortHandle& h) noexcept {
  ZQ_ConnectionStatus status{};
  status.sysIntfMode = ZQ_SysIntfNone;
  ZQ_API_GetConnectionStatus(&h, &status);
  const auto mode = static_cast<std::uint32_t>(status.sysIntfMode);
  return mode < kModeFactor.size() ? kModeFactor[mode] : 0;
}

// Starts the measurement and waits for its done bit.
ZQ_ReturnCode measure(const ZQ_PortHandle& h, std::uint32_t base) noexcept {
  if (const ZQ_ReturnCode rc = runEyeStep(h, base, {kStart, 0xFF, kStartBit})) return rc;
  for (unsigned poll = 1;; ++poll) {
    std::uint32_t done = 0;
    if (const ZQ_ReturnCode rc = pifRead(h, {kEyeDevice, base + kDone}, done)) return rc;
    if (done & kDoneBit) break;
    if (poll == kDonePolls) return ZQ_EYE_TIMEOUT;
  }
  return runEyeStep(h, base, {kStart, 0xFF & ~kStartBit, 0});
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_BeginSERDESRxEyeDiagram(const ZQ_PortHandle* port,
                                                        std::uint8_t lane) noexcept {
  if (lane >= kLanes) return ZQ_EYE_BAD_LANE;
  return runEyeSteps(*port, laneBase(*port, lane), kBegin);
}

extern "C" ZQ_ReturnCode ZQ_API_EndSERDESRxEyeDiagram(const ZQ_PortHandle* port,
                                                      std::uint8_t lane) noexcept {
  if (lane >= kLanes) return ZQ_EYE_BAD_LANE;
  return runEyeSteps(*port, laneBase(*port, lane), kEnd);
}

extern "C" ZQ_ReturnCode ZQ_API_GetSERDESRxEyeMeasurement(const ZQ_PortHandle* port,
                                                          std::uint8_t lane, std::uint8_t x,
                                                          std::uint8_t y, std::uint16_t* value,
                                                          std::uint16_t* size) noexcept {
  const ZQ_PortHandle& h = *port;
  if (lane >= kLanes) return ZQ_EYE_BAD_LANE;
  if (x > 31 || y > 63) return ZQ_EYE_BAD_COORDINATE;
  const std::uint32_t base = laneBase(h, lane);
  const int factor = modeFactor(h);
  if (factor < 0) return ZQ_EYE_NO_MODE_FACTOR;

  std::uint32_t low = 0, high = 0;
  if (const ZQ_ReturnCode rc = pifRead(h, kWordCountLow, low)) return rc;
  if (const ZQ_ReturnCode rc = pifRead(h, kWordCountHigh, high)) return rc;
  const std::uint32_t words = low8(high) << 8 | low8(low);
  if (words == 0) return ZQ_EYE_SCALE_ZERO;
  *size = static_cast<std::uint16_t>(words * static_cast<std::uint32_t>(factor));

  // Vertical: rows 0-31 count down from 63, rows 32-63 up from 0.
  const std::uint32_t yField = y < 32 ? 63u - y : y - 32u;
  if (const ZQ_ReturnCode rc = pifUpdate(h, {kEyeDevice, base + kYPosition},
                                         [&](std::uint32_t v) { return yField | (v & 0xC0u); }))
    return rc;
  std::uint32_t reference = 0;
  if (const ZQ_ReturnCode rc = pifRead(h, kReference, reference)) return rc;
  const std::uint32_t xField = low8(x - reference + 47u);
  if (const ZQ_ReturnCode rc = pifUpdate(h, {kEyeDevice, base + kXPosition},
                                         [&](std::uint32_t v) { return xField | (v & 0x80u); }))
    return rc;

  if (const ZQ_ReturnCode rc = measure(h, base)) return rc;
  std::uint32_t v = 0;
  if (const ZQ_ReturnCode rc = pifRead(h, {kEyeDevice, base + kValueLow}, v)) return rc;
  *value = static_cast<std::uint16_t>(low8(v));
  if (const ZQ_ReturnCode rc = pifRead(h, {kEyeDevice, base + kValueHigh}, v)) return rc;
  *value = static_cast<std::uint16_t>(*value + (low8(v) << 8));
  return ZQ_SUCCESS;
}

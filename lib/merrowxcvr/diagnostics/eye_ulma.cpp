// The eye measurement of kinds 2 to 4: Begin, one point, End.
#include "eye_ulma.h"

#include <array>

#include "frame/waits.h"

namespace merrow {
namespace {

constexpr std::uint16_t kControl = 0x0028, kResult = 0x002A, kOffset = 0x0038, kPhase = 0x0094;
constexpr std::uint32_t kPhaseShift = 1, kOffsetShift = 8;
// The masks clear just bits 8:1 and 14:8, so moving the phase or offset leaves eye mode bits 0 and
// 15 as they stand.
constexpr std::uint16_t kKeepOutsidePhase = 0xFE01, kKeepOutsideOffset = 0x80FF;

// Changes mode and control bits but neither field, so the phase and offset ulmaBegin has just read
// stay in force.
constexpr std::array<EyeStep, 5> kEnterEyeMode{{
    {kPhase, 0xFFFF, 0x0001},
    {kControl, 0xFEFF, 0x0000},
    {kControl, 0xFFFF, 0x0200},
    {kControl, 0xFFFF, 0x0001},
    {kOffset, 0xFFFF, 0x8000},
}};
constexpr std::array<EyeStep, 2> kPulseColumn{{
    {kControl, 0xFFFF, 0x0100},
    {kControl, 0xFEFF, 0x0000},
}};

// Phase 129 becomes 0x0102: its top bit lands in register bit 8.
constexpr EyeStep phaseStep(std::uint32_t phase) {
  return {kPhase, kKeepOutsidePhase, static_cast<std::uint16_t>((phase & 0xFFu) << kPhaseShift)};
}
constexpr EyeStep offsetStep(std::uint32_t offset) {
  return {kOffset, kKeepOutsideOffset,
          static_cast<std::uint16_t>((offset & 0x7Fu) << kOffsetShift)};
}

}  // namespace

ZQ_ReturnCode ulmaBegin(const ZQ_PortHandle& h, UlmaSaved& saved) noexcept {
  std::uint32_t v = 0;
  if (const ZQ_ReturnCode rc = pifRead(h, {kEyeDevice, kPhase}, v)) return rc;
  // The cast to 8 bits does the masking: after the shift it leaves register bits 8:1.
  saved.phase = static_cast<std::uint8_t>(v >> kPhaseShift);
  if (const ZQ_ReturnCode rc = pifRead(h, {kEyeDevice, kOffset}, v)) return rc;
  saved.offset = static_cast<std::uint8_t>((v >> kOffsetShift) & 0x7Fu);
  return runEyeSteps(h, 0, kEnterEyeMode);
}

ZQ_ReturnCode ulmaEnd(const ZQ_PortHandle& h, std::uint8_t phase, std::uint8_t offset) noexcept {
  // Both settings go back before their mode bits are cleared. Control bits 0, 8 and 9 end up clear
  // whatever they held earlier, since UlmaSaved has no place for them.
  const std::array<EyeStep, 10> steps{{
      phaseStep(phase),
      {kPhase, 0xFFFE, 0x0000},
      offsetStep(offset),
      {kOffset, 0x7FFF, 0x0000},
      {kControl, 0xFFFF, 0x0100},
      {kControl, 0xFDFF, 0x0000},
      {kControl, 0xFFFF, 0x0200},
      {kControl, 0xFDFF, 0x0000},
      {kControl, 0xFEFF, 0x0000},
      {kControl, 0xFFFE, 0x0000},
  }};
  ZQ_ReturnCode last = ZQ_SUCCESS;
  // No early return: a failed restore must not keep the later steps from clearing the mode bits.
  for (const EyeStep& s : steps)
    if (const ZQ_ReturnCode rc = runEyeStep(h, 0, s)) last = rc;
  return last;
}

ZQ_ReturnCode ulmaSetColumn(const ZQ_PortHandle& h, unsigned x) noexcept {
  // Column 64 is phase 0; the columns below it count up from there, those
  // above it on from 129.
  const unsigned phase = x > 64 ? x + 64 : 64 - x;
  // Column 0 gives phase 64, column 63 gives 1, 65 gives 129 and 127 gives 191: bit 7 tells the
  // side, the low bits the distance from column 64.
  if (const ZQ_ReturnCode rc = runEyeStep(h, 0, phaseStep(phase))) return rc;
  return runEyeSteps(h, 0, kPulseColumn);
}

ZQ_ReturnCode ulmaSetRow(const ZQ_PortHandle& h, std::uint8_t savedOffset, unsigned y) noexcept {
  // Adding 96 is subtracting 32 in the 7-bit field, where offsetStep drops the carry: with 10
  // saved, row 40 gives 146, stored as 18, and row 0 wraps to 106.
  return runEyeStep(h, 0, offsetStep(savedOffset + y + 96u));
}

ZQ_ReturnCode ulmaSample(const ZQ_PortHandle& h, std::uint16_t& value) noexcept {
  std::uint32_t v = 0;
  // Callers arrive straight from moving the phase or offset, so this wait separates that write
  // from the first read.
  wait(h, Wait::EyeStep);
  if (const ZQ_ReturnCode rc = pifRead(h, {kEyeDevice, kResult}, v)) return rc;
  wait(h, Wait::EyeStep);
  if (const ZQ_ReturnCode rc = pifRead(h, {kEyeDevice, kResult}, v)) return rc;
  value = static_cast<std::uint16_t>(v);
  return ZQ_SUCCESS;
}

}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_ULMA_BeginSERDESRxEyeDiagram(const ZQ_PortHandle* port,
                                                             std::uint8_t* savedPhase,
                                                             std::uint8_t* savedOffset) noexcept {
  if (!kUlmaEyeKinds.contains(port->kind)) return ZQ_FAILED;
  UlmaSaved saved;
  const ZQ_ReturnCode rc = ulmaBegin(*port, saved);
  // Handed out even when rc is a failure, because eye mode may be partly entered and the End call
  // needs both values.
  if (saved.phase) *savedPhase = *saved.phase;
  if (saved.offset) *savedOffset = *saved.offset;
  return rc;
}

extern "C" ZQ_ReturnCode ZQ_API_ULMA_EndSERDESRxEyeDiagram(const ZQ_PortHandle* port,
                                                           std::uint8_t savedPhase,
                                                           std::uint8_t savedOffset) noexcept {
  if (!kUlmaEyeKinds.contains(port->kind)) return ZQ_FAILED;
  return ulmaEnd(*port, savedPhase, savedOffset);
}

extern "C" ZQ_ReturnCode ZQ_API_ULMA_GetSERDESRxEyeMeasurement(const ZQ_PortHandle* port,
                                                               std::uint8_t savedOffset,
                                                               std::uint8_t y, std::uint8_t x,
                                                               std::uint16_t* value,
                                                               std::uint16_t* size) noexcept {
  const ZQ_PortHandle& h = *port;
  if (!kUlmaEyeKinds.contains(h.kind)) return ZQ_FAILED;
  // Larger columns would alias: 200 would give phase 264, cut to 8, the same as column 56.
  if (y > 63 || x >= 128) return ZQ_EYE_BAD_COORDINATE;
  if (const ZQ_ReturnCode rc = ulmaSetColumn(h, x)) return rc;
  // Rows are relative to savedOffset, so it must be the value Begin returned, not the offset of
  // the last point.
  if (const ZQ_ReturnCode rc = ulmaSetRow(h, savedOffset, y)) return rc;
  *size = 0xFFFF;
  return ulmaSample(h, *value);
}

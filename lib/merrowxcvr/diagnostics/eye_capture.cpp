// The whole eye of kinds 2 to 4 in one call: Begin, every point of the grid
// column by column, End.  The rows of a column are walked up and down in
// turn, so that the offset moves little from one column to the next.
#include "eye_ulma.h"

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_ULMA_CaptureSERDESRxEyeDiagram(
    const ZQ_PortHandle* port, std::uint16_t* values, std::uint32_t* codes,
    std::uint8_t xCapacity, std::uint8_t yCapacity, std::uint8_t xStep, std::uint8_t yStep,
    std::uint8_t* xPoints, std::uint8_t* yPoints, std::uint16_t* size) noexcept {
  const ZQ_PortHandle& h = *port;
  if (!kUlmaEyeKinds.contains(h.kind)) return ZQ_FAILED;
  // A step of 0 makes no grid.
  if (xStep == 0 || yStep == 0) {
    *xPoints = 0;
    *yPoints = 0;
    return ZQ_EYE_BAD_COORDINATE;
  }
  const unsigned columns = (xStep + 127u) / xStep, rows = (yStep + 63u) / yStep;
  *xPoints = static_cast<std::uint8_t>(columns);
  *yPoints = static_cast<std::uint8_t>(rows);
  if (columns > xCapacity || rows > yCapacity) return ZQ_EYE_BAD_COORDINATE;

  UlmaSaved saved;
  if (const ZQ_ReturnCode rc = ulmaBegin(h, saved)) {
    // Put back what Begin may have changed; before it read both settings it
    // had written nothing.
    if (saved.phase && saved.offset) ulmaEnd(h, *saved.phase, *saved.offset);
    return rc;
  }
  *size = 0xFFFF;

  ZQ_ReturnCode failure = ZQ_SUCCESS;
  bool ascending = true;
  const unsigned topRow = 63 - 63 % yStep;
  for (unsigned x = 0; x < 128; x += xStep) {
    const std::size_t column = std::size_t{x / xStep} * yCapacity;
    if (const ZQ_ReturnCode rc = ulmaSetColumn(h, x)) {
      for (unsigned row = 0; row < rows; ++row) codes[column + row] = rc;
      failure = rc;
      continue;
    }
    for (unsigned i = 0; i < rows; ++i) {
      const unsigned y = ascending ? i * yStep : topRow - i * yStep;
      const std::size_t at = column + y / yStep;
      ZQ_ReturnCode rc = ulmaSetRow(h, *saved.offset, y);
      if (rc == ZQ_SUCCESS) rc = ulmaSample(h, values[at]);
      codes[at] = static_cast<std::uint32_t>(rc);
      if (rc != ZQ_SUCCESS) failure = rc;
    }
    ascending = !ascending;
  }
  const ZQ_ReturnCode end = ulmaEnd(h, *saved.phase, *saved.offset);
  return failure != ZQ_SUCCESS ? failure : end;
}

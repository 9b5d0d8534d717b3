// Collecting the cable diagnostics' results: the basic test from its
// registers, TDR, noise and RFI from the result blocks in processor memory.
#include <array>

#include "cable_diags.h"
#include "frame/waits.h"

namespace merrow {
namespace {

constexpr Register kPairCodes{0x1E, 0xC800};
constexpr std::array<Register, 4> kPairValues{{
    {0x1E, 0xC801}, {0x1E, 0xC803}, {0x1E, 0xC805}, {0x1E, 0xC807}}};
// Pairs A to D: position of the 3-bit pair code in 1E.C800.
constexpr std::array<unsigned, 4> kPairCodeShift{12, 8, 4, 0};

// Pair status by pair and code: codes 4-7 are the statuses 1-4; codes 1-3
// name the pair 1, 2 or 3 places on in the order A, B, C, D, reported as 5-8
// for A-D.
constexpr std::array<std::array<std::uint8_t, 8>, 4> kPairStatus{{
    {0, 6, 7, 8, 1, 2, 3, 4},
    {0, 7, 8, 5, 1, 2, 3, 4},
    {0, 8, 5, 6, 1, 2, 3, 4},
    {0, 5, 6, 7, 1, 2, 3, 4},
}};

constexpr unsigned kLastPart = 3;
constexpr std::uint8_t kRfiPart = 5;
constexpr std::array<ZQ_ReturnCode, kLastPart> kPartStored{
    ZQ_CABLE_DIAG_PART1_STORED, ZQ_CABLE_DIAG_PART2_STORED, ZQ_CABLE_DIAG_PART3_STORED};

// The first part whose fetched flag is 0, or 4 when all are fetched.
template <typename Part, std::size_t N>
unsigned nextPart(const Part (&parts)[N]) noexcept {
  unsigned p = 0;
  while (p < N && parts[p].fetched != 0) ++p;
  return p;
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_GetBasicCableDiagsResults(const ZQ_PortHandle* port,
                                                          ZQ_BasicCableDiagsResults* results) noexcept {
  const ZQ_PortHandle& h = *port;
  if (regRead(h, kDiagControl) & kDiagRunning) return ZQ_CABLE_DIAG_NO_RESULTS;
  for (unsigned p = 0; p < 4; ++p) {
    ZQ_BasicCablePairResult& r = results->pair[p];
    r.status = kPairStatus[p][(regRead(h, kPairCodes) >> kPairCodeShift[p]) & 0x7u];
    r.firstValue = regRead(h, kPairValues[p]) >> 8;
    r.secondValue = regRead(h, kPairValues[p]) & 0xFFu;
  }
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_GetTDRCableDiagsResults(const ZQ_PortHandle* port,
                                                        ZQ_TDRCableDiagsResults* results) noexcept {
  const ZQ_PortHandle& h = *port;
  if (regRead(h, kDiagControl) & kDiagPartRequest) return ZQ_CABLE_DIAG_NO_RESULTS;
  const unsigned part = nextPart(results->part);
  if (part > kLastPart) return ZQ_CABLE_DIAG_ALL_FETCHED;
  const ResultBlock b = readResultBlock(h);
  if (const ZQ_ReturnCode rc = checkResultBlock(b, ZQ_TDR_VALUES, static_cast<std::uint8_t>(part)))
    return rc;
  ZQ_TDRCableDiagsPart& stored = results->part[part];
  stored.fetched = 1;
  for (unsigned i = 0; i < 4; ++i) {
    readResultArray(h, b, i, stored.array[i].values);
    stored.array[i].count = b.length;
  }
  if (part == kLastPart) return ZQ_SUCCESS;
  regUpdateIfDiffers(h, kDiagControl, kDiagPartRequest, kDiagPartRequest);
  wait(h, Wait::TdrSettle);
  return kPartStored[part];
}

extern "C" ZQ_ReturnCode ZQ_API_GetNoisePSDCableDiagsResults(
    const ZQ_PortHandle* port, std::uint32_t mode, ZQ_NoisePSDCableDiagsResults* results) noexcept {
  const ZQ_PortHandle& h = *port;
  const std::uint16_t control = regRead(h, kDiagControl);
  if (control & kDiagPartRequest) return ZQ_CABLE_DIAG_NO_RESULTS;
  const unsigned part = nextPart(results->part);
  if (part > kLastPart) return ZQ_CABLE_DIAG_ALL_FETCHED;
  const ResultBlock b = readResultBlock(h);
  if (const ZQ_ReturnCode rc = checkResultBlock(b, ZQ_PSD_VALUES, static_cast<std::uint8_t>(part)))
    return rc;
  const std::uint8_t measured = mode ? 1 : 0;
  if (b.mode != measured) return ZQ_NOISE_MODE_MISMATCH;
  results->mode = measured;
  ZQ_NoisePSDCableDiagsPart& stored = results->part[part];
  stored.fetched = 1;
  readResultArray(h, b, 0, stored.values);
  stored.count = b.length;
  if (part == kLastPart) return ZQ_SUCCESS;
  // The next part is asked for from the value read at the start.
  regWrite(h, kDiagControl,
           (control & ~kDiagSelection) | selectionBits(noiseTest(mode)) | kDiagPartRequest);
  wait(h, Wait::Sample);
  return kPartStored[part];
}

extern "C" ZQ_ReturnCode ZQ_API_GetRFIPSDCableDiagsResults(const ZQ_PortHandle* port,
                                                           ZQ_RFIPSDCableDiagsResults* results) noexcept {
  const ZQ_PortHandle& h = *port;
  if (regRead(h, kDiagControl) & kDiagPartRequest) return ZQ_CABLE_DIAG_NO_RESULTS;
  const ResultBlock b = readResultBlock(h);
  if (const ZQ_ReturnCode rc = checkResultBlock(b, ZQ_PSD_VALUES, kRfiPart)) return rc;
  readResultArray(h, b, 0, results->values);
  results->count = b.length;
  return ZQ_SUCCESS;
}

// ZQ_API_GetTxPhaseStatistics: the connection measured at eight transmit
// phase steps.  The phase is set by the PHY's firmware from three records
// appended to its list in processor memory and taken at a processor restart;
// every measurement renegotiates the link and reads the counters the PHY
// gathered over one interval.
#include <algorithm>
#include <array>
#include <span>

#include "control/chip_control.h"
#include "frame/busy_poll.h"
#include "frame/waits.h"
#include "status/connection.h"
#include "status/counter_pair.h"
#include "status/line_counters.h"

namespace merrow {
namespace {

constexpr std::uint32_t kSteps = ZQ_TX_PHASE_STEPS;
constexpr std::int32_t kMaxRepetitions = ZQ_TX_PHASE_MAX_REPETITIONS;

// The firmware's list: from kListBase on, ended by two zero bytes at the
// 16-bit little-endian offset stored at kListEnd.
constexpr std::uint32_t kListBase = 0x3FFE0000;
constexpr std::uint32_t kListEnd = 0x3FFE028C;
constexpr std::uint32_t kListLimit = 0xE7E;  // the furthest the end may move

constexpr std::uint32_t kTemplateSize = 32;
using Template = std::array<std::uint8_t, kTemplateSize>;
constexpr std::uint32_t kMaskAt = 2, kStepValueAt = 8;

// Three records; the phase mask (bytes 2, 3) and the step value (8, 9) are
// filled in per call and per step.
constexpr Template record(std::uint8_t type) {
  return {0x03, type, 0x00, 0x00, 0x84, 0x00, 0x11, 0xC4, 0x00, 0x00, 0xFF,
          0xFF, 0xA8, 0x01, 0x24, 0x00, 0x01, 0x00, 0x01, 0x00, 0x30, 0x00,
          0x30, 0x00, 0x30, 0x00, 0x65, 0x00, 0x00, 0x00, 0x7F, 0x00};
}
constexpr std::array<Template, 3> kTemplates{record(0x23), record(0x31), record(0x32)};

// Per step (45 degrees each): the value written into the records, and the
// value KESH and ULMA then show in 1.C142.
struct Step {
  std::uint16_t value;
  std::uint16_t confirmed;
};
constexpr std::array<Step, kSteps> kStepTable{{
    {0xD104, 0xC840},
    {0xF594, 0xEA62},
    {0x1A24, 0x0C84},
    {0x3EB4, 0x2EA6},
    {0x4344, 0x40C8},
    {0x67D4, 0x62EA},
    {0x8864, 0x840C},
    {0xACF4, 0xA62E},
}};

constexpr Register kPhaseShiftCount{0x1E, 0xC471};  // bits 5:0 while bit 6 is set
constexpr std::uint16_t kPhaseShiftCountSet = 0x0040;
constexpr Register kPhaseShiftDefault{0x1E, 0xC84E};  // bits 7:0
constexpr Register kPhaseConfirm{0x01, 0xC142, {ZQ_KESH, ZQ_ULMA}};
constexpr KindSet kConfirmingKinds{ZQ_KESH, ZQ_ULMA};
constexpr Register kLinkMetric{0x1E, 0xC884};  // bits 7:0
constexpr std::uint16_t kMinLinkMetric = 80;
constexpr Register kMasterSlaveControl{0x07, 0x0020};
constexpr std::uint16_t kManualMasterSlave = 0x8000, kMasterValue = 0x4000;
constexpr Register kMasterSlaveStatus{0x07, 0x0021};
constexpr std::uint16_t kResolvedMaster = 0x4000;
constexpr std::uint16_t kProcessorReset = 0x8000;

constexpr Register kCounterE808{0x03, 0xE808, kKeshToDova};
constexpr std::array<Register, 2> kHistogramBins9And10{
    {{0x03, 0xE84D, kUlmaToDova}, {0x03, 0xE84E, kUlmaToDova}}};
constexpr std::array<Register, 4> kSnrMargin{
    {{0x01, 0x0085}, {0x01, 0x0086}, {0x01, 0x0087}, {0x01, 0x0088}}};
constexpr std::array<Register, 4> kMinMargin{
    {{0x01, 0x0089}, {0x01, 0x008A}, {0x01, 0x008B}, {0x01, 0x008C}}};

using Bytes2 = std::array<std::uint8_t, 2>;

constexpr Bytes2 le16(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

constexpr std::uint32_t fromLe16(Bytes2 b) { return b[0] | std::uint32_t{b[1]} << 8; }

void memWrite(const ZQ_PortHandle& h, std::uint32_t address,
              std::span<const std::uint8_t> bytes) noexcept {
  ZQ_API_MemoryWrite(&h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), address);
}

Bytes2 memRead2(const ZQ_PortHandle& h, std::uint32_t address) noexcept {
  Bytes2 b{};
  ZQ_API_MemoryRead(&h, b.data(), 2, address);
  return b;
}

void holdProcessor(const ZQ_PortHandle& h) noexcept {
  regUpdate(h, kProcessorControl, kProcessorHoldBit | kProcessorRunBit,
            kProcessorHoldBit | kProcessorRunBit);
}

// Reset pulse, then run: the firmware takes up its list again.
void restartProcessor(const ZQ_PortHandle& h) noexcept {
  const std::uint16_t v = regRead(h, kProcessorControl);
  regWrite(h, kProcessorControl, v | kProcessorReset);
  wait(h, Wait::Tick);
  regWrite(h, kProcessorControl, (v & ~(kProcessorReset | kProcessorHoldBit)) | kProcessorRunBit);
  wait(h, Wait::PhaseRelease);
}

void clearRunBit(const ZQ_PortHandle& h) noexcept {
  regUpdate(h, kProcessorControl, kProcessorRunBit, 0);
}

struct LinkCheck {
  bool valid;
  std::uint16_t metric;
};

// Connected at a 10GBASE-T-family rate, and the link metric.
LinkCheck checkConnection(const ZQ_PortHandle& h) noexcept {
  const Connection c = readConnection(h);
  const bool valid = is10GValid(h.kind, c.code, c.rate);
  return {valid, static_cast<std::uint16_t>(regRead(h, kLinkMetric) & 0xFFu)};
}

// The counters the PHY gathered since they were last read; into `r`.
void readCounters(const ZQ_PortHandle& h, ZQ_TxPhaseStatistics& r) noexcept {
  const WordOrder order = readWordOrder(h);
  const LineCounts c = readLineCounts(h, order);
  r.pcsCounterE820 = c.pcsCounterE820;
  r.pcsCounterE810 = c.pcsCounterE810;
  const std::array<std::uint32_t*, 8> bins{&r.bin1, &r.bin2, &r.bin3, &r.bin4,
                                           &r.bin5, &r.bin6, &r.bin7, &r.bin8};
  for (std::size_t i = 0; i < bins.size(); ++i) *bins[i] = c.bins[i];
  r.bin9 = regRead(h, kHistogramBins9And10[0]);
  r.bin10 = regRead(h, kHistogramBins9And10[1]);
  r.counterE808 = regRead(h, kCounterE808);
}

std::int16_t offsetBinary(std::uint16_t v) { return static_cast<std::int16_t>(v ^ 0x8000); }

// Whether 1.C142 shows the step's value within five reads, 3000 apart.
bool phaseConfirmed(const ZQ_PortHandle& h, const Step& step) noexcept {
  constexpr int kReads = 5;
  for (int i = 0; i < kReads; ++i) {
    if (i > 0) wait(h, Wait::PhaseRecheck);
    if (regRead(h, kPhaseConfirm) == step.confirmed) return true;
  }
  wait(h, Wait::PhaseRecheck);
  return false;
}

// One renegotiation at the step and, when the link comes back, one record.
void measure(const ZQ_PortHandle& h, std::int32_t mode, std::int32_t repetition,
             ZQ_TxPhaseStatistics& r) noexcept {
  const std::uint16_t master = (mode != 1 && (repetition & 1)) ? kMasterValue : 0;
  regUpdate(h, kMasterSlaveControl, kManualMasterSlave | kMasterValue, kManualMasterSlave | master);
  const ZQ_ReturnCode restarted = ZQ_API_RestartAutonegotiation(&h);
  wait(h, Wait::PhaseRestart);
  if (restarted != ZQ_SUCCESS) {
    r.result = ZQ_TXPHASE_LINK_DOWN;
    return;
  }
  constexpr int kChecks = 5;
  LinkCheck link = checkConnection(h);
  for (int i = 1; i < kChecks && !link.valid; ++i) {
    wait(h, Wait::PhaseSettle);
    link = checkConnection(h);
  }
  if (!link.valid) {
    wait(h, Wait::PhaseSettle);
    r.result = ZQ_TXPHASE_LINK_DOWN;
    return;
  }
  if (link.metric < kMinLinkMetric) {
    r.result = ZQ_TXPHASE_LINK_DOWN;
    return;
  }
  r.result = ZQ_SUCCESS;
  r.measured = 1;
  r.linkMetric = link.metric;
  r.slave = (regRead(h, kMasterSlaveStatus) & kResolvedMaster) ? 0 : 1;
  ZQ_TxPhaseStatistics dropped{};
  readCounters(h, dropped);
  wait(h, Wait::PhaseRestart);
  readCounters(h, r);
  const std::array<std::int16_t*, 4> snr{&r.snrMarginA, &r.snrMarginB, &r.snrMarginC,
                                         &r.snrMarginD};
  const std::array<std::int16_t*, 4> min{&r.minMarginA, &r.minMarginB, &r.minMarginC,
                                         &r.minMarginD};
  for (std::size_t i = 0; i < snr.size(); ++i) {
    *snr[i] = offsetBinary(regRead(h, kSnrMargin[i]));
    *min[i] = offsetBinary(regRead(h, kMinMargin[i]));
  }
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_GetTxPhaseStatistics(const ZQ_PortHandle* port, std::int32_t mode,
                                                     std::int32_t repetitions,
                                                     ZQ_TxPhaseStatistics* results) noexcept {
  const ZQ_PortHandle& h = *port;
  if (repetitions > kMaxRepetitions || !kKeshToDova.contains(h.kind)) return ZQ_FAILED;

  // The phase mask: bit n of 32 (n up to 255 comes from the PHY; the power
  // is taken modulo 32), its low 16 bits stored.
  std::uint32_t n;
  if (regRead(h, kPhaseShiftCount) & kPhaseShiftCountSet)
    n = regRead(h, kPhaseShiftCount) & 0x3Fu;
  else
    n = regRead(h, kPhaseShiftDefault) & 0xFFu;
  const Bytes2 mask = le16(1u << (n & 31));

  const Bytes2 savedEnd = memRead2(h, kListEnd);
  const std::uint32_t e0 = fromLe16(savedEnd);
  const std::uint32_t size = mode == 0 ? 12 : kTemplateSize;
  const std::uint32_t e1 = e0 + 3 * size;
  if (e1 > kListLimit) return ZQ_TXPHASE_NO_ROOM;

  const LinkCheck before = checkConnection(h);
  if (!before.valid || before.metric < kMinLinkMetric) return ZQ_TXPHASE_BAD_STATE;

  constexpr Bytes2 kTerminator{0, 0};
  std::array<Template, 3> records = kTemplates;
  for (std::uint32_t s = 0; s < kSteps; ++s) {
    holdProcessor(h);
    const Bytes2 value = le16(kStepTable[s].value);
    for (Template& t : records) std::copy(value.begin(), value.end(), t.begin() + kStepValueAt);
    if (s == 0) {
      memWrite(h, kListEnd, le16(e1));
      const std::uint32_t back = fromLe16(memRead2(h, kListEnd));
      memWrite(h, kListBase + e1, kTerminator);
      if (back != e1) {
        // The list stays as it was: the end offset and its terminator go
        // back, and no record is written over the terminator.
        memWrite(h, kListEnd, savedEnd);
        memRead2(h, kListEnd);
        memWrite(h, kListBase + e0, kTerminator);
        restartProcessor(h);
        clearRunBit(h);
        return ZQ_TXPHASE_CHECK_WRITE;
      }
      for (std::uint32_t i = 0; i < records.size(); ++i) {
        std::copy(mask.begin(), mask.end(), records[i].begin() + kMaskAt);
        memWrite(h, kListBase + e0 + i * size, std::span(records[i]).first(size));
      }
    } else {
      for (std::uint32_t i = 0; i < records.size(); ++i)
        memWrite(h, kListBase + e0 + i * size + kStepValueAt, value);
    }
    restartProcessor(h);

    const bool good = !kConfirmingKinds.contains(h.kind) || phaseConfirmed(h, kStepTable[s]);
    for (std::int32_t r = 0; r < repetitions; ++r) {
      ZQ_TxPhaseStatistics& record = results[s * kMaxRepetitions + r];
      record.phaseDegrees = static_cast<std::uint16_t>(45 * s);
      if (!good) {
        record.result = ZQ_TXPHASE_STEP_MISMATCH;
        continue;
      }
      measure(h, mode, r, record);
    }
  }

  // Automatic MASTER-SLAVE configuration again; bit 14 stays as it is.
  regUpdateIfDiffers(h, kMasterSlaveControl, kManualMasterSlave, 0);
  holdProcessor(h);
  memWrite(h, kListEnd, savedEnd);
  memRead2(h, kListEnd);
  memWrite(h, kListBase + e0, kTerminator);
  restartProcessor(h);
  clearRunBit(h);

  const ZQ_ReturnCode restarted = ZQ_API_RestartAutonegotiation(&h);
  wait(h, Wait::PhaseRestart);
  const bool back = checkConnection(h).valid;
  if (restarted == ZQ_SUCCESS && back) return ZQ_SUCCESS;
  // Not back: one more reset pulse (the other bits of 1E.C001 as they are),
  // then a last check.
  const std::uint16_t v = regRead(h, kProcessorControl);
  regWrite(h, kProcessorControl, v | kProcessorReset);
  wait(h, Wait::Tick);
  regWrite(h, kProcessorControl, v & ~kProcessorReset);
  wait(h, Wait::PhaseRelease);
  return checkConnection(h).valid ? ZQ_SUCCESS : ZQ_TXPHASE_LINK_DOWN;
}

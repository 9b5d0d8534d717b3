/*
 * Plays the PHY firmware that runs cable diagnostics. A host write to the control register starts
 * a test, and further reads of that register move it along until the results appear in registers
 * or in a block of processor memory. TDR and noise results come in four parts: the first when the
 * run ends, the others each on request. Results must be set before the read that delivers them.
 */
#include "simphy/cable_diags.h"

#include <cstdio>

#include "simphy/violations.h"

namespace simphy {

namespace {
constexpr std::uint16_t kRunning = 0x0010, kPartRequest = 0x8000, kSelection = 0x6000;

std::uint16_t without(std::uint16_t v, std::uint16_t bits) {
  return static_cast<std::uint16_t>(v & ~bits);
}
}  // namespace

// Both hooks hold this, so the object must stay in place as long as the PHY can be accessed.
CableDiagFirmware::CableDiagFirmware(Phy& phy, BusyScript& busy) : phy_(phy), busy_(busy) {
  phy_.onWrite(kMmd, kControl, [this](std::uint16_t v) { write(v); });
  phy_.onRead(kMmd, kControl, [this](std::uint16_t stored) { return read(stored); });
}

void CableDiagFirmware::setBasic(std::uint16_t pairCodes, std::array<std::uint16_t, 4> values) {
  pair_codes_ = pairCodes;
  pair_values_ = values;
}

void CableDiagFirmware::setTdrPart(unsigned part, std::array<std::vector<std::uint16_t>, 4> arrays,
                                   CableBlockAnomaly anomaly) {
  tdr_.at(part) = Part{{arrays.begin(), arrays.end()}, anomaly};
}

void CableDiagFirmware::setNoisePart(unsigned part, std::vector<std::uint16_t> values,
                                     CableBlockAnomaly anomaly) {
  noise_.at(part) = Part{{std::move(values)}, anomaly};
}

void CableDiagFirmware::setRfi(std::vector<std::uint16_t> values, CableBlockAnomaly anomaly) {
  rfi_ = Part{{std::move(values)}, anomaly};
}

void CableDiagFirmware::write(std::uint16_t value) {
  const std::uint16_t old = phy_.peek(kMmd, kControl);
  if (running_ != Test::None) {
    // Repeating the running bit with an unchanged selection is accepted quietly; another selection
    // is a violation. Neither restarts the test.
    if ((value & kRunning) && ((value ^ old) & kSelection)) {
      char what[96];
      std::snprintf(what, sizeof what,
                    "PHY %02X: 1E.C470 <- 0x%04X starts a cable diagnostic while one runs",
                    phy_.address(), value);
      phy_.violations().add(what);
    }
    // The running bit is the firmware's until the test ends.
    phy_.poke(kMmd, kControl, static_cast<std::uint16_t>(value | kRunning));
    return;
  }
  phy_.poke(kMmd, kControl, value);
  if (value & kRunning) {
    static constexpr Test kSelected[] = {Test::Tdr, Test::Rfi, Test::Noise0, Test::Noise1};
    // 0x0010 selects Basic. With the request bit set, bits 14:13 index the table: 0xA010 gives 1,
    // Rfi, and 0xE010 gives 3, Noise1.
    running_ = (value & kPartRequest) ? kSelected[(value & kSelection) >> 13] : Test::Basic;
    reads_left_ = run_reads_;
    delivering_ = Test::None;
    part_requested_ = false;
    next_part_ = 0;
    parts_laid_ = 0;
    ++starts_;
    busy_.armAtNextPoll(start_busy_);
    return;
  }
  // Only a change of the request bit from 0 to 1 asks for a part; layPart() clears the bit so that
  // the next request can be seen.
  if (delivering_ != Test::None && !(old & kPartRequest) && (value & kPartRequest)) {
    part_requested_ = true;
    reads_left_ = part_reads_;
  }
}

std::uint16_t CableDiagFirmware::read(std::uint16_t stored) {
  if (running_ == Test::None && !part_requested_) return stored;
  // With a count of two, two reads return the stored value and the third does the work.
  if (reads_left_ > 0) {
    --reads_left_;
    return stored;
  }
  if (running_ != Test::None) {
    finishRun();
  } else {
    part_requested_ = false;
    layPart(partOf(delivering_, next_part_), next_part_,
            delivering_ == Test::Noise1 ? 1 : 0);
    // The run's end laid part 0, so three requests bring the count to 4 and close the delivery.
    if (++next_part_ == 4) delivering_ = Test::None;
  }
  // The stored argument predates the bits just cleared, so the register is fetched again.
  return phy_.peek(kMmd, kControl);
}

void CableDiagFirmware::finishRun() {
  const Test t = running_;
  running_ = Test::None;
  phy_.poke(kMmd, kControl, without(phy_.peek(kMmd, kControl), kRunning));
  switch (t) {
    case Test::Basic:
      phy_.poke(kMmd, kPairCodes, pair_codes_);
      for (unsigned p = 0; p < 4; ++p) phy_.poke(kMmd, kPairValues[p], pair_values_[p]);
      break;
    case Test::Rfi:
      layPart(rfi_, kRfiPart, 0);
      break;
    default:  // TDR and noise: four parts, the first now
      delivering_ = t;
      layPart(partOf(t, 0), 0, t == Test::Noise1 ? 1 : 0);
      next_part_ = 1;
      break;
  }
}

// Both noise tests share the same parts; only the mode byte in the block tells them apart.
const CableDiagFirmware::Part& CableDiagFirmware::partOf(Test t, unsigned number) const {
  return t == Test::Tdr ? tdr_[number] : noise_[number];
}

// Writes a four-byte header (part, mode, length low byte first), then the arrays as little-endian
// words. A length of 300 is stored as 0x2C, 0x01. The first array sets the length unless the
// anomaly overrides it, and each array is cut or padded with zeros to fit.
void CableDiagFirmware::layPart(const Part& p, std::uint8_t number, std::uint8_t mode) {
  const std::size_t natural = p.arrays.empty() ? 0 : p.arrays.front().size();
  const std::uint16_t length = p.anomaly.length.value_or(static_cast<std::uint16_t>(natural));
  const std::uint32_t address = kBlockBase + kBlockStride * number;
  ProcessorMemory& m = phy_.memory();
  m.setByte(address, p.anomaly.part.value_or(number));
  m.setByte(address + 1, p.anomaly.mode.value_or(mode));
  m.setByte(address + 2, static_cast<std::uint8_t>(length));
  m.setByte(address + 3, static_cast<std::uint8_t>(length >> 8));
  std::uint32_t at = address + 4;
  for (const auto& array : p.arrays)
    for (std::size_t i = 0; i < length; ++i, at += 2) {
      const std::uint16_t v = i < array.size() ? array[i] : 0;
      m.setByte(at, static_cast<std::uint8_t>(v));
      m.setByte(at + 1, static_cast<std::uint8_t>(v >> 8));
    }
  phy_.poke(kMmd, kAddressHigh, static_cast<std::uint16_t>(address >> 16));
  phy_.poke(kMmd, kAddressLow, static_cast<std::uint16_t>(address));
  phy_.poke(kMmd, kControl, without(phy_.peek(kMmd, kControl), kPartRequest));
  ++parts_laid_;
}

}  // namespace simphy

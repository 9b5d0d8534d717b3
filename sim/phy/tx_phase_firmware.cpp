/*
 * Plays the firmware that answers a phase step in register 1.C142. A restart from RAM makes it
 * search processor memory for three matching records that end at the list's end, so they must be
 * written before the restart. A known step value leaves a pending register value, which the read
 * callback releases after a set number of reads; otherwise the idle value returns at once. The
 * destructor removes both callbacks because they hold this object's address.
 */
#include "simphy/tx_phase_firmware.h"

#include "simphy/processor.h"

namespace simphy {
namespace {

constexpr std::uint32_t kMmd = 0x01, kPhase = 0xC142;

// Step value and the 1.C142 value that follows it, 45 degrees a step.
struct Step {
  std::uint16_t value;
  std::uint16_t c142;
};
constexpr std::array<Step, TxPhaseFirmware::kSteps> kStepTable{{
    {0xD104, 0xC840},
    {0xF594, 0xEA62},
    {0x1A24, 0x0C84},
    {0x3EB4, 0x2EA6},
    {0x4344, 0x40C8},
    {0x67D4, 0x62EA},
    {0x8864, 0x840C},
    {0xACF4, 0xA62E},
}};

constexpr std::array<std::uint8_t, 3> kRecordType{0x23, 0x31, 0x32};
constexpr std::array<std::uint8_t, 4> kRecordTag{0x84, 0x00, 0x11, 0xC4};

}  // namespace

TxPhaseFirmware::TxPhaseFirmware(Phy& phy, std::uint16_t idle) : phy_(phy), idle_(idle) {
  confirm_on_.fill(1);
  phy_.poke(kMmd, kPhase, idle_);
  phy_.onRead(kMmd, kPhase, [this](std::uint16_t stored) {
    ++c142_reads_;
    ++reads_since_restart_;
    // A due_ of 0 means the step is never confirmed; 1 lets the first read after the restart show
    // it. The peek is needed because stored was fetched before the poke.
    if (pending_ && due_ != 0 && reads_since_restart_ >= due_) {
      phy_.poke(kMmd, kPhase, *pending_);
      pending_.reset();
      return phy_.peek(kMmd, kPhase);
    }
    return stored;
  });
  restarts_listener_ = phy_.processor().onRestart([this](std::uint16_t value) {
    if (value & Processor::kRunFromRam) restarted();
  });
}

TxPhaseFirmware::~TxPhaseFirmware() {
  phy_.onRead(kMmd, kPhase, nullptr);
  phy_.processor().removeRestartListener(restarts_listener_);
}

std::uint16_t TxPhaseFirmware::read16(std::uint32_t address) const {
  const ProcessorMemory& m = phy_.memory();
  return static_cast<std::uint16_t>(m.byte(address) | m.byte(address + 1) << 8);
}

bool TxPhaseFirmware::recordsAt(std::uint32_t end, std::uint32_t size) const {
  // Guards the unsigned subtraction below: with 12-byte records the list must end at 36 or later.
  if (end < 3 * size) return false;
  const ProcessorMemory& m = phy_.memory();
  const std::uint32_t first = kListBase + end - 3 * size;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t r = first + i * size;
    if (m.byte(r) != 0x03 || m.byte(r + 1) != kRecordType[i]) return false;
    for (std::uint32_t k = 0; k < kRecordTag.size(); ++k)
      if (m.byte(r + 4 + k) != kRecordTag[k]) return false;
    // All three records must carry the same step value as the first.
    if (read16(r + 8) != read16(first + 8)) return false;
  }
  return true;
}

void TxPhaseFirmware::restarted() {
  reads_since_restart_ = 0;
  pending_.reset();
  Seen seen{read16(kListEnd), 0, std::nullopt, 0, 0};
  // The size is not given anywhere in the list, so 12 is tried first and then 32.
  for (std::uint32_t size : {12u, 32u})
    if (recordsAt(seen.listEnd, size)) {
      seen.recordSize = size;
      break;
    }
  if (seen.recordSize) {
    const std::uint32_t first = kListBase + seen.listEnd - 3 * seen.recordSize;
    seen.stepValue = read16(first + 8);
    seen.mask = read16(first + 2);
    for (std::size_t s = 0; s < kStepTable.size(); ++s)
      if (kStepTable[s].value == seen.stepValue) seen.step = s;
  }
  seen_.push_back(seen);
  if (!seen.step) {
    phy_.poke(kMmd, kPhase, idle_);
    return;
  }
  pending_ = kStepTable[*seen.step].c142;
  due_ = confirm_on_[*seen.step];
}

}  // namespace simphy

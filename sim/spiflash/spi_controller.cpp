/*
 * Turns register-style transfer requests into byte shifts on an SPI part. A transfer with kHold
 * leaves the part selected, so later transfers continue the same command until one without kHold,
 * or reset, ends it. transfer does not test for busy itself; accept_start makes that check and
 * records the violation.
 */
#include "spiflash/spi_controller.h"

#include <cstdio>

namespace flashsim {

using namespace command1;

namespace {

// CRC-16 with the high bit first: from a crc of 0, byte 0x01 gives 0x1021.
uint16_t crc16_step(uint16_t crc, uint8_t byte) {
  crc ^= static_cast<uint16_t>(byte << 8);
  for (int i = 0; i < 8; ++i)
    crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  return crc;
}

}  // namespace

SpiController::SpiController(SimContext& context, SpiPart& part, uint32_t busy_reads,
                             ControllerNames names)
    : ctx_(context), part_(part), busy_reads_(busy_reads), names_(names) {}

bool SpiController::busy() const {
  return ctx_.faults.stuck_busy || (ctx_.faults.busy_until_reset && !reset_seen_) ||
         busy_reads_left_ > 0 || shifting();
}

// Samples busy before counting down, so busy_reads_ of 2 makes two polls report busy. busy()
// itself uses up no poll, which lets accept_start test it freely.
bool SpiController::read_busy() {
  const bool b = busy();
  if (busy_reads_left_ > 0) --busy_reads_left_;
  if (b) ++ctx_.counters.busy_interface_reads;
  return b;
}

void SpiController::command_written(uint32_t old, uint32_t value) {
  // Only a 0 to 1 change of kCrc restarts the sum; rewriting the bit while set keeps it running.
  if ((value & kCrc) && !(old & kCrc)) {
    crc_enabled_ = true;
    crc_ = 0;
  }
}

bool SpiController::accept_start() {
  if (!busy()) return true;
  char text[80];
  std::snprintf(text, sizeof text, "%s start while bit 8 (busy) is set", names_.command);
  ctx_.violate(Rule::transfer_while_busy, text);
  return false;
}

// Returns the number of bytes shifted, or 0 if refused. A count of 0x0413 means 3 address, 1 dummy
// and 4 data bytes, so 9 with the opcode.
uint64_t SpiController::transfer(uint32_t command, uint32_t count, uint32_t address,
                                 uint32_t tx) {
  const unsigned address_bytes = count & 0x3, dummy_bytes = (count >> 4) & 0x7,
                 data_bytes = (count >> 8) & 0x7;
  if (data_bytes > 4) {
    char text[80];
    std::snprintf(text, sizeof text, "%s = 0x%04X asks for %u data bytes", names_.count, count,
                  data_bytes);
    ctx_.violate(Rule::data_count, text);
    return 0;
  }
  busy_reads_left_ = busy_reads_;
  previous_rx_ = rx_;
  uint64_t shifted = 0;
  // In a held command the opcode, address and dummy bytes have already gone out, so only data
  // follows.
  if (!open_) {
    part_.select();
    part_.shift(static_cast<uint8_t>(command & 0xFF));
    for (unsigned i = address_bytes; i > 0; --i)
      part_.shift(static_cast<uint8_t>((address & 0xFFFFFF) >> (8 * (i - 1))));
    for (unsigned i = 0; i < dummy_bytes; ++i) part_.shift(0);
    shifted = 1 + address_bytes + dummy_bytes;
    open_ = true;
  }
  if (command & kWrite) {
    for (unsigned i = 0; i < data_bytes; ++i) part_.shift(static_cast<uint8_t>(tx >> (8 * i)));
    // Data goes out low byte first but enters the CRC high byte first: 0x11223344 is shifted as 44
    // 33 22 11 and summed as 11 22 33 44.
    if (crc_enabled_ && data_bytes == 4)
      for (int i = 3; i >= 0; --i) crc_ = crc16_step(crc_, static_cast<uint8_t>(tx >> (8 * i)));
  } else if (data_bytes > 0) {
    uint32_t rx = 0;
    for (unsigned i = 0; i < data_bytes; ++i) rx |= uint32_t{part_.shift(0xFF)} << (8 * i);
    rx_ = rx;
  }
  shifted += data_bytes;
  if (!(command & kHold)) {
    part_.deselect();
    open_ = false;
  }
  return shifted;
}

void SpiController::reset() {
  reset_seen_ = true;
  busy_reads_left_ = 0;
  busy_until_ns_ = 0;
  // Releasing the part ends a held command, so the next transfer starts with an opcode again.
  if (open_) {
    part_.deselect();
    open_ = false;
  }
  crc_enabled_ = false;
  crc_ = 0;
}

}  // namespace flashsim

#include "macflash/mac_flash.h"

#include <cstdio>

namespace flashsim {

using namespace mac;

namespace {

uint16_t crc16_step(uint16_t crc, uint8_t byte) {
  crc ^= static_cast<uint16_t>(byte << 8);
  for (int i = 0; i < 8; ++i)
    crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  return crc;
}

}  // namespace

MacFlash::MacFlash(SimContext& context, SpiPart& part, MacFlashConfig config)
    : ctx_(context), part_(part), config_(config) {}

bool MacFlash::interface_busy() const {
  return ctx_.faults.stuck_busy || (ctx_.faults.busy_until_reset && !reset_seen_) ||
         busy_reads_left_ > 0;
}

uint32_t MacFlash::read32(uint32_t offset) {
  ++ctx_.counters.reg_reads;
  ctx_.clock.advance(config_.bus_ns);
  uint32_t value = 0;
  if (offset == kCommand) {
    value = regs_[kCommand / 4] & ~(kCmdStart | kCmdBusy);
    if (interface_busy()) value |= kCmdBusy;
    if (busy_reads_left_ > 0) --busy_reads_left_;
  } else if (offset == kCrc) {
    value = crc_;
  } else if (offset == kData) {
    value = rx_data_;
  } else if (offset < sizeof regs_ && offset % 4 == 0) {
    value = regs_[offset / 4];
  } else if (auto it = other_regs_.find(offset); it != other_regs_.end()) {
    value = it->second;
  }
  ctx_.trace("R %04X %08X", offset, value);
  return value;
}

void MacFlash::write32(uint32_t offset, uint32_t value) {
  ++ctx_.counters.reg_writes;
  ctx_.clock.advance(config_.bus_ns);
  ctx_.trace("W %04X %08X", offset, value);
  // The interface reset: 0x0438 = 0x3FFFF, 0x053C = 0x10, 0x053C = 0.
  if (offset == kResetA) reset_step_ = value == 0x3FFFF ? 1 : 0;
  else if (offset == kResetB && reset_step_ == 1 && value == 0x10) reset_step_ = 2;
  else if (offset == kResetB && reset_step_ == 2 && value == 0) {
    reset_step_ = 0;
    interface_reset();
  } else if (offset == kResetB) reset_step_ = 0;

  if (offset >= sizeof regs_ || offset % 4 != 0) {
    other_regs_[offset] = value;
    return;
  }
  if (offset == kCommand) {
    uint32_t old = regs_[kCommand / 4];
    if ((value & kCmdCrc) && !(old & kCmdCrc)) {
      crc_enabled_ = true;
      crc_ = 0;
    }
    regs_[kCommand / 4] = value & 0xFFFF & ~(kCmdStart | kCmdBusy);
    if (value & kCmdStart) start_transfer(value);
    return;
  }
  regs_[offset / 4] = value;
}

bool MacFlash::check_bracket() {
  uint32_t clock = regs_[kClock / 4];
  bool clock_on = config_.variant == MacVariant::kind5 ? (clock & 0x100) && (clock & 0xFF)
                                                       : (clock & 0x1FF) != 0;
  const char* why = nullptr;
  if (config_.variant == MacVariant::kind5 && !(regs_[kControl / 4] & 0x2))
    why = "0x0538 bit 1 is clear (control not taken)";
  else if (!clock_on)
    why = "the interface clock (0x0534) is off";
  else if (config_.require_halt && regs_[kProcessor / 4] != 1)
    why = "the PHY processor is not halted (0x0404 != 1)";
  if (!why) return true;
  ctx_.violate(Rule::outside_bracket, why);
  return false;
}

void MacFlash::charge_spi_bytes(uint64_t n) {
  uint32_t clock = regs_[kClock / 4];
  uint32_t divider = config_.variant == MacVariant::kind5 ? clock & 0xFF : clock & 0x1FF;
  if (divider == 0) divider = 1;
  uint64_t byte_ns = 8ull * 1'000'000'000ull * divider / config_.spi_base_hz;
  ctx_.clock.advance(n * byte_ns);
}

void MacFlash::crc_feed(uint8_t byte) { crc_ = crc16_step(crc_, byte); }

void MacFlash::start_transfer(uint32_t command) {
  ++ctx_.counters.transfers;
  if (interface_busy()) {
    ctx_.violate(Rule::transfer_while_busy, "0x0100 start while bit 8 (busy) is set");
    return;
  }
  if (!check_bracket()) return;
  uint32_t count = regs_[kCount / 4];
  unsigned address_bytes = count & 0x3, dummy_bytes = (count >> 4) & 0x7,
           data_bytes = (count >> 8) & 0x7;
  if (data_bytes > 4) {
    char text[64];
    std::snprintf(text, sizeof text, "0x0530 = 0x%04X asks for %u data bytes", count, data_bytes);
    ctx_.violate(Rule::data_count, text);
    return;
  }
  busy_reads_left_ = config_.busy_reads;
  uint64_t shifted = 0;
  if (!open_) {
    part_.select();
    part_.shift(static_cast<uint8_t>(command & 0xFF));
    uint32_t address = regs_[kAddress / 4] & 0xFFFFFF;
    for (unsigned i = address_bytes; i > 0; --i)
      part_.shift(static_cast<uint8_t>(address >> (8 * (i - 1))));
    for (unsigned i = 0; i < dummy_bytes; ++i) part_.shift(0);
    shifted = 1 + address_bytes + dummy_bytes;
    open_ = true;
  }
  uint32_t tx = regs_[kData / 4];
  if (command & kCmdWrite) {
    for (unsigned i = 0; i < data_bytes; ++i) part_.shift(static_cast<uint8_t>(tx >> (8 * i)));
    if (crc_enabled_ && data_bytes == 4)
      for (int i = 3; i >= 0; --i) crc_feed(static_cast<uint8_t>(tx >> (8 * i)));
  } else if (data_bytes > 0) {
    uint32_t rx = 0;
    for (unsigned i = 0; i < data_bytes; ++i) rx |= uint32_t{part_.shift(0xFF)} << (8 * i);
    rx_data_ = rx;
  }
  shifted += data_bytes;
  charge_spi_bytes(shifted);
  if (!(command & kCmdHold)) {
    part_.deselect();
    open_ = false;
  }
}

void MacFlash::interface_reset() {
  ctx_.trace("interface reset");
  reset_seen_ = true;
  busy_reads_left_ = 0;
  if (open_) {
    part_.deselect();
    open_ = false;
  }
  crc_enabled_ = false;
  crc_ = 0;
}

}  // namespace flashsim

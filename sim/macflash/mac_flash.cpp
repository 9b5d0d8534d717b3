/*
 * Models the register side of a flash interface: accesses arrive at read32 and write32, which
 * charge virtual bus time and trace them. Count, address and data writes are only stored; a
 * command write with the start bit makes start_transfer hand them to the SpiController, so they
 * must be written first. Received data, CRC and busy state live in the controller, and read32
 * fetches them from there.
 */
#include "macflash/mac_flash.h"


namespace flashsim {

using namespace mac;

MacFlash::MacFlash(SimContext& context, SpiPart& part, MacFlashConfig config)
    : ctx_(context),
      config_(config),
      controller_(context, part, config.busy_reads, {"0x0100", "0x0530"}) {}

uint32_t MacFlash::read32(uint32_t offset) {
  ++ctx_.counters.reg_reads;
  ctx_.clock.advance(config_.bus_ns);
  uint32_t value = 0;
  if (offset == kCommand) {
    value = regs_[kCommand / 4] & ~(kCmdStart | kCmdBusy);
    if (controller_.read_busy()) value |= kCmdBusy;
  } else if (offset == kCrc) {
    value = controller_.crc();
  } else if (offset == kData) {
    value = controller_.rx();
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
    // Only writes to 0x0438 and 0x053C move the sequence, so other registers may be written in
    // between; an unexpected value at 0x053C starts it over.
    reset_step_ = 0;
    interface_reset();
  } else if (offset == kResetB) reset_step_ = 0;

  // Unaligned offsets go to the map too, so 0x0102 does not alias the word at 0x0100.
  if (offset >= sizeof regs_ || offset % 4 != 0) {
    other_regs_[offset] = value;
    return;
  }
  if (offset == kCommand) {
    // Must precede the store below: the controller needs the old word beside the new one to see a
    // bit go from 0 to 1.
    controller_.command_written(regs_[kCommand / 4], value);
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
  // With variant 5 and clock 0x110 the divider is 16, so at the default 160 MHz base a byte takes
  // 800 ns.
  uint64_t byte_ns = 8ull * 1'000'000'000ull * divider / config_.spi_base_hz;
  ctx_.clock.advance(n * byte_ns);
}

void MacFlash::start_transfer(uint32_t command) {
  ++ctx_.counters.transfers;
  // A refused start has already been counted as a transfer, but sends nothing and charges no SPI
  // time.
  if (!controller_.accept_start()) return;
  if (!check_bracket()) return;
  charge_spi_bytes(controller_.transfer(command, regs_[kCount / 4], regs_[kAddress / 4],
                                        regs_[kData / 4]));
}

void MacFlash::interface_reset() {
  ctx_.trace("interface reset");
  controller_.reset();
}

}  // namespace flashsim

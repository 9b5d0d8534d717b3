/*
 * Connects the PHY's flash registers to a simulated SPI flash controller and part. A command write
 * checks that software has set up access, gathers count, address and data from the registers, runs
 * the transfer and keeps the controller busy for the time the shift takes. Reads of the command
 * and data registers first bring the flash's clock up to the virtual clock, so that busy periods
 * end as simulated time passes. Misuse is reported through the context's violate().
 */
#include "simphy/nvr_flash.h"

#include <cstdio>

#include "simphy/clock.h"
#include "simphy/processor.h"

namespace simphy {

using namespace nvr;
using namespace flashsim::command1;

namespace {
constexpr std::uint16_t kHalt = 0x0001;
constexpr std::uint16_t kDividerMask = 0x00FF;
constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
}  // namespace

NvrFlash::NvrFlash(Phy& phy, flashsim::SimContext& context, flashsim::SpiPart& part,
                   NvrFlashConfig config)
    : phy_(phy),
      ctx_(context),
      config_(config),
      controller_(context, part, 0, {"1E.0100", "1E.C450"}) {
  phy.onWrite(kMmd, kCommand, [this](std::uint16_t v) { command(v); });
  phy.onRead(kMmd, kCommand, [this](std::uint16_t stored) {
    // Without this, a polling loop would see the busy state of the last access, not of the present
    // time.
    sync();
    return static_cast<std::uint16_t>((stored & ~(kStart | kBusy)) |
                                      (controller_.read_busy() ? kBusy : 0));
  });
  phy.onRead(kMmd, kCrc, [this](std::uint16_t) { return controller_.crc(); });
  phy.onRead(kMmd, kDataHigh,
             [this](std::uint16_t) { return static_cast<std::uint16_t>(data("1E.0104") >> 16); });
  phy.onRead(kMmd, kDataLow,
             [this](std::uint16_t) { return static_cast<std::uint16_t>(data("1E.0105")); });
  phy.processor();  // 1E.C001, shared with whatever else watches the processor
}

std::size_t NvrFlash::processorRestarts() const { return phy_.processor().restarts(); }

// The part's busy times run on the bus's clock.
void NvrFlash::sync() {
  // The flash clock is moved forward only; if it is already ahead, it is left alone.
  const std::uint64_t now = VirtualClock::instance().nowNs();
  if (now > ctx_.clock.now_ns()) ctx_.clock.advance(now - ctx_.clock.now_ns());
}

void NvrFlash::command(std::uint16_t value) {
  sync();
  // The controller is given the previous and the new value, so the old one has to be read before
  // the poke.
  const std::uint16_t old = phy_.peek(kMmd, kCommand);
  controller_.command_written(old, value);
  // Start and busy are never stored; the read hook supplies busy from the controller.
  phy_.poke(kMmd, kCommand, static_cast<std::uint16_t>(value & ~(kStart | kBusy)));
  if (!(value & kStart)) return;
  ++ctx_.counters.transfers;
  // A start that the controller refuses is not checked by bracket(), so it adds no bracket
  // violation. It still counts as a transfer.
  if (!controller_.accept_start() || !bracket()) return;
  // The flash address has 24 bits: the low byte of the high register, then the whole low register.
  const std::uint32_t address = std::uint32_t{phy_.peek(kMmd, kAddressHigh) & 0xFFu} << 16 |
                                phy_.peek(kMmd, kAddressLow);
  const std::uint32_t tx = std::uint32_t{phy_.peek(kMmd, kDataHigh)} << 16 |
                           phy_.peek(kMmd, kDataLow);
  const std::uint64_t shifted = controller_.transfer(value, phy_.peek(kMmd, kCount), address, tx);
  ctx_.counters.spi_bytes += shifted;
  controller_.hold_busy_until(ctx_.clock.now_ns() + shiftNs(shifted));
}

// The time `bytes` take on the SPI bus at the clock 1E.C451 selects (the
// bracket check has made sure its divider is not 0); no time without a base
// clock.
std::uint64_t NvrFlash::shiftNs(std::uint64_t bytes) const {
  if (config_.spiBaseHz == 0) return 0;
  const std::uint64_t divider = phy_.peek(kMmd, kClock) & kDividerMask;
  // Adding spiBaseHz - 1 rounds up to a whole nanosecond. One byte with divider 1 at 30 MHz takes
  // 266.67 ns, returned as 267.
  return (bytes * 8 * divider * kNsPerSecond + config_.spiBaseHz - 1) / config_.spiBaseHz;
}

// Reading too early is recorded, yet the controller's current receive value is still returned.
std::uint32_t NvrFlash::data(const char* reg) {
  sync();
  if (controller_.busy()) {
    char text[96];
    std::snprintf(text, sizeof text, "%s read while 1E.0100 bit 8 (busy) is set", reg);
    ctx_.violate(flashsim::Rule::data_while_busy, text);
  }
  return controller_.rx();
}

// Reports the first condition that fails. The clock needs both bit 8 and a nonzero divider: 0x0105
// passes, while 0x0100 and 0x0005 do not.
bool NvrFlash::bracket() {
  const std::uint16_t clock = phy_.peek(kMmd, kClock);
  const char* why = nullptr;
  if (!(phy_.peek(kMmd, kControl) & 1))
    why = "1E.C452 bit 0 is clear (control not taken)";
  else if (!(clock & 0x100) || !(clock & 0xFF))
    why = "the interface clock (1E.C451) is off";
  else if (config_.requireHalt && !(phy_.peek(kMmd, kProcessor) & kHalt))
    why = "the PHY processor is not halted (1E.C001 bit 0 clear)";
  if (!why) return true;
  ctx_.violate(flashsim::Rule::outside_bracket, why);
  return false;
}

}  // namespace simphy

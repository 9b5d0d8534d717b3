#include "simphy/nvr_flash.h"

#include "simphy/clock.h"
#include "simphy/processor.h"

namespace simphy {

using namespace nvr;
using namespace flashsim::command1;

namespace {
constexpr std::uint16_t kHalt = 0x0001;
}  // namespace

NvrFlash::NvrFlash(Phy& phy, flashsim::SimContext& context, flashsim::SpiPart& part,
                   NvrFlashConfig config)
    : phy_(phy),
      ctx_(context),
      config_(config),
      busyDraw_(config.busySeed),
      controller_(context, part, config.busyReads, {"1E.0100", "1E.C450"}) {
  phy.onWrite(kMmd, kCommand, [this](std::uint16_t v) { command(v); });
  phy.onRead(kMmd, kCommand, [this](std::uint16_t stored) {
    sync();
    return static_cast<std::uint16_t>((stored & ~(kStart | kBusy)) |
                                      (controller_.read_busy() ? kBusy : 0));
  });
  phy.onRead(kMmd, kCrc, [this](std::uint16_t) { return controller_.crc(); });
  phy.onRead(kMmd, kDataHigh,
             [this](std::uint16_t) { return static_cast<std::uint16_t>(controller_.rx() >> 16); });
  phy.onRead(kMmd, kDataLow, [this](std::uint16_t) {
    sync();
    return static_cast<std::uint16_t>(controller_.rx() & 0xFFFF);
  });
  phy.processor();  // 1E.C001, shared with whatever else watches the processor
}

std::size_t NvrFlash::processorRestarts() const { return phy_.processor().restarts(); }

// The part's busy times run on the bus's clock.
void NvrFlash::sync() {
  const std::uint64_t now = VirtualClock::instance().nowNs();
  if (now > ctx_.clock.now_ns()) ctx_.clock.advance(now - ctx_.clock.now_ns());
}

void NvrFlash::command(std::uint16_t value) {
  sync();
  const std::uint16_t old = phy_.peek(kMmd, kCommand);
  controller_.command_written(old, value);
  phy_.poke(kMmd, kCommand, static_cast<std::uint16_t>(value & ~(kStart | kBusy)));
  if (!(value & kStart)) return;
  ++ctx_.counters.transfers;
  if (!controller_.accept_start() || !bracket()) return;
  const std::uint32_t address = std::uint32_t{phy_.peek(kMmd, kAddressHigh) & 0xFFu} << 16 |
                                phy_.peek(kMmd, kAddressLow);
  const std::uint32_t tx = std::uint32_t{phy_.peek(kMmd, kDataHigh)} << 16 |
                           phy_.peek(kMmd, kDataLow);
  if (config_.busyReadsMax > config_.busyReads)
    controller_.set_busy_reads(config_.busyReads +
                               busyDraw_() % (config_.busyReadsMax - config_.busyReads + 1));
  ctx_.counters.spi_bytes += controller_.transfer(value, phy_.peek(kMmd, kCount), address, tx);
}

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

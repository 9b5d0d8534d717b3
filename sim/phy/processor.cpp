/*
 * Tracks the PHY processor's reset and hold bits and notices when it is let run. The write hook
 * stores the control word, then counts a restart, copies memory if the start is from RAM, and
 * calls the listeners.
 */
#include "simphy/processor.h"

#include "simphy/phy.h"
#include "zq_types.h"

namespace simphy {

Processor::Processor(Phy& phy) : phy_(phy) {
  phy_.onWrite(kMmd, kControl, [this](std::uint16_t v) { written(v); });
}

Processor::State Processor::state() const {
  const std::uint16_t v = phy_.peek(kMmd, kControl);
  if (v & kReset) return State::Reset;
  return (v & kHold) ? State::Held : State::Running;
}

void Processor::written(std::uint16_t value) {
  const std::uint16_t old = phy_.peek(kMmd, kControl);
  phy_.poke(kMmd, kControl, value);
  // A restart needs reset to go from set to clear with hold clear in the same write.
  if (!(old & kReset) || (value & (kReset | kHold))) return;
  ++restarts_;
  // On ZQ_TARVO, bits 14:13 of the boot state must equal 1; other families have no such condition.
  const bool tarvoMayRunRam =
      phy_.family() != ZQ_TARVO || ((phy_.peek(kMmd, kBootState) >> 13) & 3) == 1;
  if ((value & kRunFromRam) && tarvoMayRunRam) {
    ++ram_starts_;
    // A copy, so later memory writes do not alter what the processor started with.
    image_at_start_ = phy_.memory();
  }
  for (const auto& [id, fn] : on_restart_) fn(value);
}

}  // namespace simphy

// The PHY processor's control register, 1E.C001: bit 15 keeps the processor
// in reset, bit 0 holds it, bit 6 makes it run from the image in its RAM.
// The loaders write hold 0x0041, the reset pulse 0x8041 and start 0x0040.
//
// A restart is a write that takes the processor out of reset (bit 15 set
// before, clear now) with bit 0 clear.  It runs the RAM image when bit 6 is
// set, except that a TARVO runs it only while 1E.C840 bits 14:13 (a plain
// register) read 01; otherwise it boots its own way.  At each RAM start the
// block keeps a copy of the memory the processor started from.
//
// One block per PHY (Phy::processor()), shared by every device block that
// reacts to the processor; they listen with onRestart.  The history of the
// writes is in the Recorder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "simphy/memory.h"

namespace simphy {

class Phy;

class Processor {
 public:
  static constexpr std::uint32_t kMmd = 0x1E, kControl = 0xC001, kBootState = 0xC840;
  static constexpr std::uint16_t kHold = 0x0001, kRunFromRam = 0x0040, kReset = 0x8000;

  enum class State : std::uint8_t { Running, Held, Reset };

  explicit Processor(Phy& phy);
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  State state() const;
  // Restarts, and those of them that ran the RAM image.
  std::size_t restarts() const { return restarts_; }
  std::size_t ramStarts() const { return ram_starts_; }
  // The memory at the last RAM start (empty before one).
  const ProcessorMemory& imageAtStart() const { return image_at_start_; }

  // Called at each restart with the value written, after the write.  A
  // listener that goes away first removes itself.
  std::size_t onRestart(std::function<void(std::uint16_t value)> fn) {
    on_restart_.push_back({++last_listener_, std::move(fn)});
    return last_listener_;
  }
  void removeRestartListener(std::size_t id) {
    std::erase_if(on_restart_, [id](const auto& l) { return l.first == id; });
  }

 private:
  void written(std::uint16_t value);

  Phy& phy_;
  std::size_t restarts_ = 0;
  std::size_t ram_starts_ = 0;
  ProcessorMemory image_at_start_;
  std::vector<std::pair<std::size_t, std::function<void(std::uint16_t)>>> on_restart_;
  std::size_t last_listener_ = 0;
};

}  // namespace simphy

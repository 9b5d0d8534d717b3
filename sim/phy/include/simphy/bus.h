// The MDIO bus of a simulated PHY test: PHYs by MDIO address, the recorder of
// every hook call, the rule violations and the timing of the virtual clock.
// A Bus binds itself as the target of the test program's hooks (hooks.cpp)
// for its lifetime; one is bound at a time, the latest.  The hook side takes
// one lock, so threads may call the hooks at once (each call, with its
// recording and the device behaviour it runs, is whole); set-up and queries
// are for one thread while no hook runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "simphy/clock.h"
#include "simphy/phy.h"
#include "simphy/recorder.h"
#include "simphy/violations.h"
#include "zq_types.h"

namespace simphy {

struct Timing {
  // A clause-45 access: address and data frames of 64 bits at 2.5 MHz.
  std::uint64_t accessNs = 51200;
  // One unit of ZQ_API_Wait's duration.
  std::uint64_t waitUnitNs = 1000000;
};

class Bus {
 public:
  // Binds this bus and resets the virtual clock.
  Bus();
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  Phy& add(std::uint32_t address);
  Phy& phy(std::uint32_t address);
  bool has(std::uint32_t address) const { return phys_.count(address) != 0; }

  Recorder& recorder() { return recorder_; }
  Violations& violations() { return violations_; }
  Timing& timing() { return timing_; }
  VirtualClock& clock() { return VirtualClock::instance(); }
  // Called on every wait, after the clock has moved on.
  void onWait(std::function<void(std::uint32_t duration, const ZQ_PortHandle* port)> fn) {
    on_wait_ = std::move(fn);
  }

  // Hook side.  A read of an address with no PHY returns 0xFFFF (nobody
  // drives the line); writes there are lost.  Both are violations, and so is
  // an access to an address above 31 or to MMD 0, which no PHY answers.  A
  // write also reaches every PHY whose open gang answers at the address
  // (gang.h); a read there is a violation unless a PHY has that address of
  // its own.
  std::uint16_t mdioRead(std::uint32_t address, std::uint32_t mmd, std::uint32_t reg);
  void mdioWrite(std::uint32_t address, std::uint32_t mmd, std::uint32_t reg, std::uint32_t value);
  void wait(std::uint32_t duration, const ZQ_PortHandle* port);

  // The bound bus; aborts when there is none (a test without a Bus made a
  // hook call).
  static Bus& bound();

 private:
  bool inRange(const char* op, std::uint32_t address, std::uint32_t mmd, std::uint32_t reg);
  void nobodyAt(const char* op, std::uint32_t address);
  // The PHYs other than the one at `address` whose open gang answers there.
  std::vector<Phy*> gangAt(std::uint32_t address);

  std::map<std::uint32_t, std::unique_ptr<Phy>> phys_;
  Recorder recorder_;
  Violations violations_;
  Timing timing_;
  std::function<void(std::uint32_t, const ZQ_PortHandle*)> on_wait_;
  Bus* previous_ = nullptr;
  // Recursive: a wait listener may make hook calls of its own.
  std::recursive_mutex mutex_;
};

}  // namespace simphy

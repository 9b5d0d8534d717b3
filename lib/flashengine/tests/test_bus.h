// What the engine's tests put behind apiRead32/apiWrite32 and the clock seam.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace flashsim {
class VirtualClock;
}

namespace flashtest {

// The plug-in's 32-bit register calls land here.
class Bus {
 public:
  virtual ~Bus() = default;
  virtual uint32_t read32(uint32_t port, uint32_t reg) = 0;
  virtual void write32(uint32_t port, uint32_t reg, uint32_t value) = 0;
};

// Installs a bus for the life of the object.
class UseBus {
 public:
  explicit UseBus(Bus &bus);
  ~UseBus();
  UseBus(const UseBus &) = delete;
  UseBus &operator=(const UseBus &) = delete;

 private:
  Bus *previous_;
};

struct Access {
  bool write;
  uint32_t port, reg, value;
  bool operator==(const Access &) const = default;
};
std::string describe(const Access &a);

// A register file that records every access.  Reads give the last value
// written (0 at first) unless a value is set with respond().
class RecordingBus : public Bus {
 public:
  uint32_t read32(uint32_t port, uint32_t reg) override;
  void write32(uint32_t port, uint32_t reg, uint32_t value) override;
  void respond(uint32_t reg, uint32_t value) { forced_[reg] = value; }
  std::vector<Access> log;
  std::map<uint32_t, uint32_t> regs;

 private:
  std::map<uint32_t, uint32_t> forced_;
};

// The virtual clock behind flashTicks: it moves by `step` ticks on every
// reading, and by what busyWaitTicks and sleepMilliseconds ask for.  With a
// simulator's clock attached, that clock is the one that moves.
struct VirtualClock {
  uint64_t ticks = 0;
  uint64_t step = 10'000;  // 1 ms per reading
  flashsim::VirtualClock *sim = nullptr;
};
VirtualClock &virtualClock();

// Standard output written while the object lives.
class CaptureOutput {
 public:
  CaptureOutput();
  ~CaptureOutput();
  std::string text();

 private:
  bool done_ = false;
  std::string text_;
};

}  // namespace flashtest

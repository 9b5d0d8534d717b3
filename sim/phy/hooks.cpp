// The host side of the PHY library's hook contract, for test programs: the
// three MDIO hooks go to the bound simulated bus, and clock(), time() and the
// monotonic clock of clock_gettime() read the virtual clock.  Linked into a test program, these definitions come
// before the C library's, so the library under test binds to them.
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include "merrowxcvr.h"
#include "simphy/bus.h"

extern "C" std::uint16_t ZQ_API_MDIO_Read(std::uint32_t phyAddress, std::uint32_t mmd,
                                          std::uint32_t reg) noexcept {
  return simphy::Bus::bound().mdioRead(phyAddress, mmd, reg);
}

extern "C" void ZQ_API_MDIO_Write(std::uint32_t phyAddress, std::uint32_t mmd, std::uint32_t reg,
                                  std::uint32_t value) noexcept {
  simphy::Bus::bound().mdioWrite(phyAddress, mmd, reg, value);
}

extern "C" void ZQ_API_Wait(std::uint32_t duration, const ZQ_PortHandle* port) noexcept {
  simphy::Bus::bound().wait(duration, port);
}

extern "C" std::clock_t clock() noexcept { return simphy::VirtualClock::instance().ticks(); }

extern "C" std::time_t time(std::time_t* out) noexcept {
  const std::time_t now = simphy::VirtualClock::instance().seconds();
  if (out) *out = now;
  return now;
}

// The monotonic clock runs on virtual time (the flash time-outs count it);
// every other clock is the system's.
extern "C" int clock_gettime(clockid_t id, struct timespec* ts) noexcept {
  if (id != CLOCK_MONOTONIC) return static_cast<int>(syscall(SYS_clock_gettime, id, ts));
  const std::uint64_t ns = simphy::VirtualClock::instance().nowNs() + simphy::kMonotonicBaseNs;
  ts->tv_sec = static_cast<std::time_t>(ns / 1000000000u);
  ts->tv_nsec = static_cast<long>(ns % 1000000000u);
  return 0;
}

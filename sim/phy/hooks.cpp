// The host side of the PHY library's hook contract, for test programs: the
// three MDIO hooks go to the bound simulated bus, and clock() and time() read
// the virtual clock.  Linked into a test program, these definitions come
// before the C library's, so the library under test binds to them.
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

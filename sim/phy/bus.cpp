/*
 * Routes MDIO reads, writes and waits to simulated PHYs, advancing a shared virtual clock and
 * recording each call. A read goes to the one PHY at its address, while a write also reaches the
 * PHYs whose gang address matches. Bad accesses are added to the violations and the call still
 * returns. The newest Bus is the bound one, and destroying it restores its predecessor, so nested
 * buses must be destroyed in reverse order.
 */
#include "simphy/bus.h"

#include <cstdio>
#include <cstdlib>

#include "simphy/gang.h"

namespace simphy {

namespace {
Bus* bound_bus = nullptr;
}  // namespace

Bus::Bus() : previous_(bound_bus) {
  bound_bus = this;
  VirtualClock::instance().reset();
}

Bus::~Bus() { bound_bus = previous_; }

Bus& Bus::bound() {
  if (!bound_bus) {
    std::fprintf(stderr, "simphy: a hook was called with no simulated bus in place\n");
    std::abort();
  }
  return *bound_bus;
}

// Adding an address twice returns the PHY already there. Each PHY is held by pointer, so the
// reference survives later additions.
Phy& Bus::add(std::uint32_t address) {
  auto& slot = phys_[address];
  if (!slot) slot = std::make_unique<Phy>(address, violations_);
  return *slot;
}

Phy& Bus::phy(std::uint32_t address) { return *phys_.at(address); }

bool Bus::inRange(const char* op, std::uint32_t address, std::uint32_t mmd, std::uint32_t reg) {
  char what[96];
  // A clause-45 frame has five bits of PHY address, and MMD 0 is reserved.
  if (address > 31)
    std::snprintf(what, sizeof what, "%s at MDIO address 0x%X: above 31", op, address);
  else if (mmd == 0)
    std::snprintf(what, sizeof what, "%s of MMD 0 register 0x%X: MMD 0 is reserved", op, reg);
  else if (mmd > 31 || reg > 0xFFFF)
    std::snprintf(what, sizeof what, "%s of MMD 0x%X register 0x%X: out of range", op, mmd, reg);
  else
    return true;
  violations_.add(what);
  return false;
}

void Bus::nobodyAt(const char* op, std::uint32_t address) {
  char what[96];
  std::snprintf(what, sizeof what, "%s at MDIO address 0x%X: no PHY there", op, address);
  violations_.add(what);
}

// The PHY whose own address matches is left out because mdioWrite() adds it separately; otherwise
// it would take the same write twice.
std::vector<Phy*> Bus::gangAt(std::uint32_t address) {
  std::vector<Phy*> members;
  for (auto& [own, p] : phys_)
    if (own != address && gangAddress(*p) == address) members.push_back(p.get());
  return members;
}

std::uint16_t Bus::mdioRead(std::uint32_t address, std::uint32_t mmd, std::uint32_t reg) {
  const std::lock_guard lock(mutex_);
  clock().advanceNs(timing_.accessNs);
  // Stays 0xFFFF when the access is out of range or no single PHY answers, and that value is
  // recorded too.
  std::uint16_t v = 0xFFFF;
  if (inRange("read", address, mmd, reg)) {
    if (const auto it = phys_.find(address); it != phys_.end()) {
      v = it->second->read(mmd, reg);
    } else if (!gangAt(address).empty()) {
      char what[112];
      std::snprintf(what, sizeof what,
                    "read of %02X.%04X at MDIO address 0x%X, which only a gang answers (it "
                    "takes writes only)",
                    mmd, reg, address);
      violations_.add(what);
    } else {
      nobodyAt("read", address);
    }
  }
  recorder_.add({Op::Read, address, mmd, reg, v, 0, clock().nowNs()});
  return v;
}

// The PHY at the address, if any, and every PHY whose open gang answers there.
void Bus::mdioWrite(std::uint32_t address, std::uint32_t mmd, std::uint32_t reg,
                    std::uint32_t value) {
  const std::lock_guard lock(mutex_);
  clock().advanceNs(timing_.accessNs);
  // Recorded before any check, with the full value, so refused writes also appear in the log.
  recorder_.add({Op::Write, address, mmd, reg, value, 0, clock().nowNs()});
  if (value > 0xFFFF) {
    char what[96];
    std::snprintf(what, sizeof what, "write of 0x%X to %02X.%04X: wider than 16 bits", value, mmd,
                  reg);
    violations_.add(what);
  }
  if (!inRange("write", address, mmd, reg)) return;
  std::vector<Phy*> targets = gangAt(address);
  if (const auto it = phys_.find(address); it != phys_.end())
    targets.insert(targets.begin(), it->second.get());
  if (targets.empty()) nobodyAt("write", address);
  // A value that is too wide is reported but still delivered, cut to its low half: 0x12345 arrives
  // as 0x2345.
  for (Phy* p : targets) p->write(mmd, reg, static_cast<std::uint16_t>(value));
}

void Bus::wait(std::uint32_t duration, const ZQ_PortHandle* port) {
  const std::lock_guard lock(mutex_);
  // Time moves first, so the wait hooks below see the clock as it stands after the wait.
  clock().advanceNs(timing_.waitUnitNs * duration);
  recorder_.add({Op::Wait, port ? port->phyAddress : ~0u, 0, 0, duration, port ? port->kind : ~0u,
                 clock().nowNs()});
  if (!port) violations_.add("wait without a port handle");
  if (on_wait_) on_wait_(duration, port);
  if (port)
    if (const auto it = phys_.find(port->phyAddress); it != phys_.end())
      it->second->waited(duration);
}

}  // namespace simphy

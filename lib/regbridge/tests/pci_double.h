// A test double of the twelve pci_* functions the plug-in calls, linked into
// the unit tests in place of libbarmap.  Enumeration comes from a scenario;
// BAR 0 of each function is the MAC front end of the simulated hardware: the
// MDIO master over a simulated PHY bus, and the flash interface for every
// other register (synchronous: each access reaches the model at once); BAR 4 is an
// array of words; configuration space is 4 KiB per function.  Like libbarmap
// it refuses BAR accesses of a closed mapping, past the BAR's size or
// unaligned (21).  Every call is counted and every BAR access recorded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "barmap.h"
#include "macflash/mac_flash.h"
#include "macmdio/mdio_engine.h"

namespace pcidouble {

struct Function {
  uint16_t domain = 0;
  uint8_t bus = 0, dev = 0, func = 0;
  uint16_t vendor = 0, device = 0x00B1;
  uint64_t bar0_size = 0x20000;
  uint64_t bar4_size = 0x4000;
};

struct Scenario {
  std::vector<Function> functions;
  int init_code = 0;                 // result of pci_system_init
  int probe_code = 0;                // result of pci_device_probe
  std::array<int, 6> open_code{};    // result of pci_open_device_handle per BAR
  bool iterator_fails = false;       // the iterator cannot be created
  uint64_t fail_at = 0;              // the n-th BAR access call (1-based) fails ...
  int fail_code = 0;                 // ... with this code
};

struct Calls {
  int init = 0, cleanup = 0, iterator_create = 0, iterator_destroy = 0, probe = 0;
  std::array<int, 6> open{}, close{};
  int read_bar = 0, write_bar = 0;
};

// One BAR access that reached the model.
struct Access {
  char op;           // 'R' or 'W'
  int bar;
  uint32_t offset;
  int width;
  uint64_t value;
  bool operator==(const Access&) const = default;
};

// Starts a new scenario: fresh models, counters and records.
void reset(const Scenario& scenario);
Scenario& scenario();
Calls& calls();
std::vector<Access>& accesses();
// The number of BAR mappings open now.
int open_mappings();

// Function i's models.
flashsim::MacFlash& mac(size_t function);
std::vector<uint32_t>& bar4(size_t function);
// Function i's PHY bus and the MDIO master that drives it.
simphy::Bus& phys(size_t function);
macsim::MdioEngine& mdio(size_t function);

// Functions at 0000:bus:00.0 for the given vendors, bus 1, 2, ...
std::vector<Function> functions_of(const std::vector<uint16_t>& vendors);

}  // namespace pcidouble

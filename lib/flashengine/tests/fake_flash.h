// A small stand-in for the MAC flash interface that answers only what
// detection and the SFDP reader ask: identifier reads, SFDP reads and status
// reads, with a busy bit that can be held set.
#pragma once

#include <vector>

#include "test_bus.h"

namespace flashtest {

class FakeFlashBus : public RecordingBus {
 public:
  uint32_t read32(uint32_t port, uint32_t reg) override;
  void write32(uint32_t port, uint32_t reg, uint32_t value) override;

  std::vector<uint8_t> jedecId{0xFF, 0xFF, 0xFF, 0xFF};
  uint16_t firstRead = 0xFFFF;
  std::vector<uint8_t> sfdp;
  uint16_t status = 0;
  bool stuckBusy = false;
  std::vector<uint8_t> opcodes;  // every command started, in order
};

// A JESD216 area: the SFDP header, one basic parameter header and the table
// (dwords, first at index 0 = DWORD 1) at 0x30.
std::vector<uint8_t> sfdpArea(uint8_t major, uint8_t minor, const std::vector<uint32_t> &dwords);

}  // namespace flashtest

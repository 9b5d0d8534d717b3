// The engine's register back end: the interface registers of one flash
// interface, and the steps that differ between interfaces (taking and
// returning control, reset, the processor restart, the no-flash test).
#pragma once

#include <cstdint>

#include "zq_types.h"

namespace flash {

// The interface registers, by role.  Values are 16 bits wide.
enum class Reg : uint8_t {
  Command,        // command word 1; read: bit 8 busy, bit 12 programmed-data CRC on
  ProgrammedCrc,  // CRC of the data programmed since bit 12 was set
  AddressHigh,    // flash address bits 23:16 (written before AddressLow)
  AddressLow,     // flash address bits 15:0
  DataHigh,       // data bytes 2 (bits 7:0) and 3 (written before DataLow)
  DataLow,        // data bytes 0 (bits 7:0) and 1 (read before DataHigh)
  Transfer,       // command word 2: address, dummy and data byte counts
};

// Interface registers saved when control is taken, restored when returned.
struct SavedControl {
  uint16_t command = 0, transfer = 0, clock = 0, processor = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Whether targets of this kind reach this interface; for other kinds the
  // engine writes nothing and reads 0.
  virtual bool serves(uint32_t kind) const = 0;
  virtual uint16_t read(const ZQ_PortHandle &target, Reg reg) = 0;
  virtual void write(const ZQ_PortHandle &target, Reg reg, uint16_t value) = 0;
  virtual void takeControl(const ZQ_PortHandle &target, SavedControl &saved, bool halt,
                           uint16_t divider) = 0;
  virtual void returnControl(const ZQ_PortHandle &target, const SavedControl &saved) = 0;
  virtual void resetInterface(const ZQ_PortHandle &target) = 0;
  // True when the target's PHY has no flash of its own (a DC slave).
  virtual bool noFlash(const ZQ_PortHandle &target) = 0;
  // After an image was written and verified.
  virtual void restartProcessor(const ZQ_PortHandle &) {}
};

}  // namespace flash

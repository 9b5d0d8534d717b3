// A flash part on an SPI bus, seen byte by byte: the bus master asserts chip
// select, shifts bytes in both directions and deasserts it.  Any front end
// (the MAC flash interface, the PHY's NVR interface, a test) drives a part
// through this interface only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "spiflash/part_spec.h"
#include "spiflash/sim_context.h"
#include "spiflash/store.h"

namespace flashsim {

class SpiPart {
 public:
  virtual ~SpiPart() = default;

  // Chip select asserted: a new command begins with the next byte.
  virtual void select() = 0;
  // One byte out to the part (MOSI); returns the byte the part drives (MISO).
  virtual uint8_t shift(uint8_t mosi) = 0;
  // Chip select released: a program, erase or status write starts now.
  virtual void deselect() = 0;
  // Power off and on: volatile state is lost, pending configuration takes effect.
  virtual void power_cycle() = 0;
  // True while an operation runs (the status register's busy indication).
  virtual bool busy() const = 0;

  virtual const PartSpec& part_spec() const = 0;

  // One whole command: select, send the bytes, clock `read` more bytes out
  // (sending 0), deselect.  Returns the bytes read after those sent.
  std::vector<uint8_t> command(std::initializer_list<uint8_t> out, size_t read = 0);
  std::vector<uint8_t> command(const std::vector<uint8_t>& out, size_t read = 0);
};

// Builds the model of a part over its store.  The store and the context
// outlive the part.
std::unique_ptr<SpiPart> make_part(const PartSpec& part_spec, Store& store, SimContext& context);

// The part's SFDP area (JESD216): header, parameter headers and the basic
// flash parameter table; empty for a part without SFDP.
std::vector<uint8_t> build_sfdp(const PartSpec& part_spec);

}  // namespace flashsim

// Shared plumbing of the part models: the chip-select bracket, the command
// record, busy timing and faulted array reads.
#pragma once

#include "spiflash/spi_part.h"

namespace flashsim {

class PartBase : public SpiPart {
 public:
  PartBase(const PartSpec& part_spec, Store& store, SimContext& ctx)
      : spec_(part_spec), store_(store), ctx_(ctx) {}

  void select() override;
  uint8_t shift(uint8_t mosi) override;
  void deselect() override;
  bool busy() const override;
  const PartSpec& part_spec() const override { return spec_; }

 protected:
  // The byte the part drives for byte number `index` (0 = the opcode) of the
  // current command, after taking in `mosi`.
  virtual uint8_t on_byte(uint64_t index, uint8_t mosi) = 0;
  // The command ends (chip select released); `bytes()` holds what was sent.
  virtual void on_end() = 0;
  // A command that may run while the part is busy.
  virtual bool allowed_while_busy(uint8_t opcode) const = 0;

  uint8_t opcode() const { return bytes_.empty() ? 0 : bytes_[0]; }
  // Bytes sent in the current command, up to kKeepBytes (a long read keeps
  // only its head).
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint64_t count() const { return count_; }
  // The 24-bit address sent in bytes 1 to 3.
  uint32_t address24() const;
  void start_busy(uint64_t typical_us);
  void clear_busy() { busy_until_ = 0; stuck_ = false; }
  // An array byte as a read returns it (with injected read faults).
  uint8_t read_array(uint64_t address) const;
  // The current command's opcode is not one the part decodes: the part
  // ignores it, and the model records a violation unless it is one of the
  // identification reads every part is sent.
  void unknown_command();

  static constexpr size_t kKeepBytes = 4 + 4096;

  const PartSpec& spec_;
  Store& store_;
  SimContext& ctx_;

 private:
  bool selected_ = false;
  bool refused_ = false;  // the command was refused at its opcode (part busy)
  uint64_t count_ = 0;
  std::vector<uint8_t> bytes_;
  SpiCommand record_;
  uint64_t busy_until_ = 0;
  bool stuck_ = false;
};

}  // namespace flashsim

// The transfer engine that every flash interface in front of a part shares,
// whatever registers carry it (the MAC's 32-bit flash registers, the PHY's
// 16-bit NVR registers): command word 1 starts a transfer, command word 2
// gives its address, dummy and data byte counts, the address and up to four
// data bytes come from the front end's registers.
//
// A start with no transaction open asserts chip select and sends the opcode,
// the address bytes (most significant first), the dummy bytes, then the data
// phase; with a transaction open (the previous transfer had hold set) only
// the data phase runs.  A transfer without hold releases chip select, which
// starts the part's program, erase or status write.  Received data are valid
// at once, unless the front end gives the transfer a duration (hold_busy_until):
// until then the interface shows busy and the data register still holds the
// previous transfer's bytes.  The programmed-data CRC runs over the data of 4-byte write
// transfers, bits 31:24 first, from the 0->1 write of the CRC bit on.
//
// Rules checked here: a start while the interface is busy, more than four
// data bytes.  The front end checks its own control bracket.
#pragma once

#include <cstdint>

#include "spiflash/sim_context.h"
#include "spiflash/spi_part.h"

namespace flashsim {

namespace command1 {
constexpr uint32_t kBusy = 1u << 8, kHold = 1u << 10, kCrc = 1u << 12, kWrite = 1u << 14,
                   kStart = 1u << 15;
}  // namespace command1

// The front end's register names, for the texts of violations.
struct ControllerNames {
  const char* command;  // command word 1 register
  const char* count;    // command word 2 register
};

class SpiController {
 public:
  // busy_reads: reads of the command register that show busy after each start.
  SpiController(SimContext& context, SpiPart& part, uint32_t busy_reads, ControllerNames names);

  // The transfer just run keeps the interface busy until the context's clock
  // reaches `ns`.
  void hold_busy_until(uint64_t ns) { busy_until_ns_ = ns; }
  // Busy as the command register shows it, without counting a read.
  bool busy() const;
  // One read of the command register's busy bit.
  bool read_busy();
  // Command word 1 was written over `old`: a 0->1 CRC bit resets and enables the CRC.
  void command_written(uint32_t old, uint32_t value);
  // A start: false (and recorded) when the interface is busy.
  bool accept_start();
  // Runs one accepted transfer.  Returns the bytes shifted on the SPI bus (0
  // when refused for its data count).
  uint64_t transfer(uint32_t command, uint32_t count, uint32_t address, uint32_t tx);
  // The interface reset: clears a stuck busy, closes an open transaction,
  // switches the CRC off.
  void reset();

  uint32_t rx() const { return shifting() ? previous_rx_ : rx_; }
  uint16_t crc() const { return crc_; }
  bool transaction_open() const { return open_; }
  SpiPart& part() { return part_; }

 private:
  // Still within the duration of the last transfer.
  bool shifting() const { return ctx_.clock.now_ns() < busy_until_ns_; }

  SimContext& ctx_;
  SpiPart& part_;
  uint32_t busy_reads_;
  ControllerNames names_;
  uint32_t rx_ = 0;
  uint32_t previous_rx_ = 0;
  uint64_t busy_until_ns_ = 0;
  bool open_ = false;
  uint32_t busy_reads_left_ = 0;
  bool reset_seen_ = false;  // an interface reset has cleared busy-until-reset
  bool crc_enabled_ = false;
  uint16_t crc_ = 0;
};

}  // namespace flashsim

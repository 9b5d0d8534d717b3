// The network controller MAC's SPI flash interface, as 32-bit registers at
// their BAR 0 offsets, over a simulated part.
//
//   0x0100 command   write: bits 7:0 opcode, 10 hold (chip select stays
//                    asserted after the transfer), 12 programmed-data CRC
//                    (a 0->1 write resets and enables it), 14 write (data go
//                    to the part), 15 start.  read: the last written bits
//                    7:0/10/12/14; bit 15 reads 0 once the transfer is
//                    accepted; bit 8 set while the interface is busy.
//   0x0104 CRC       CRC-16/XMODEM of the data of the 4-byte write transfers
//                    since the CRC was enabled, data bits 31:24 first.
//   0x0108 address   bits 23:0; the low N bytes go out, most significant first.
//   0x010C data      write: bytes to send, first in bits 7:0; read: the bytes
//                    of the last read transfer.
//   0x0530 count     bits 1:0 address bytes, 6:4 dummy bytes, 10:8 data bytes.
//   0x0534 clock     variant 5: bits 7:0 divider, bit 8 enable; variant 6:
//                    bits 8:0 divider.
//   0x0538 control   variant 5: bit 1 set while software owns the interface.
//   0x0404 processor 1 = PHY processor halted.
//   0x0438, 0x053C   0x0438 = 0x3FFFF, 0x053C = 0x10, 0x053C = 0 resets the
//                    interface: clears a stuck busy, closes an open
//                    transaction (releases chip select), resets the CRC.
//   other offsets    read back as written.
//
// Transfers run on the shared SpiController (spiflash/spi_controller.h).
//
// Rules checked (recorded in the SimContext, printed, traced): a start while
// the interface is busy, more than four data bytes, a transfer outside the
// control bracket (variant 5 without 0x0538 bit 1; any variant with the
// interface clock off; with require_halt, the processor not halted).
#pragma once

#include <cstdint>
#include <map>

#include "spiflash/sim_context.h"
#include "spiflash/spi_controller.h"
#include "spiflash/spi_part.h"

namespace flashsim {

enum class MacVariant { kind5, kind6 };

struct MacFlashConfig {
  MacVariant variant = MacVariant::kind5;
  uint32_t busy_reads = 0;        // reads of 0x0100 that show busy after each start
  bool require_halt = false;      // transfers need 0x0404 = 1 (a burn halts the processor)
  uint32_t bus_ns = 500;          // virtual time charged per register access
  uint32_t spi_base_hz = 160'000'000;  // interface clock = base / divider
};

namespace mac {
constexpr uint32_t kCommand = 0x0100, kCrc = 0x0104, kAddress = 0x0108, kData = 0x010C,
                   kCount = 0x0530, kClock = 0x0534, kControl = 0x0538, kProcessor = 0x0404,
                   kMacControl = 0x0000, kProcessorRam = 0x0300, kResetA = 0x0438,
                   kResetB = 0x053C;
constexpr uint32_t kCmdHold = command1::kHold, kCmdCrc = command1::kCrc,
                   kCmdWrite = command1::kWrite, kCmdStart = command1::kStart,
                   kCmdBusy = command1::kBusy;
}  // namespace mac

class MacFlash {
 public:
  MacFlash(SimContext& context, SpiPart& part, MacFlashConfig config = {});

  uint32_t read32(uint32_t offset);
  void write32(uint32_t offset, uint32_t value);

  // True while a transaction is open (chip select held between transfers).
  bool transaction_open() const { return controller_.transaction_open(); }
  SpiPart& part() { return controller_.part(); }
  const MacFlashConfig& config() const { return config_; }

 private:
  void start_transfer(uint32_t command);
  bool check_bracket();
  void interface_reset();
  void charge_spi_bytes(uint64_t n);

  SimContext& ctx_;
  MacFlashConfig config_;
  SpiController controller_;
  uint32_t regs_[0x600 / 4] = {};  // register file, 0x0000 to 0x05FC
  std::map<uint32_t, uint32_t> other_regs_;  // every other offset, as written
  int reset_step_ = 0;
};

}  // namespace flashsim

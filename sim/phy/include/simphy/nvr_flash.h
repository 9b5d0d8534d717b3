// The PHY's NVR flash interface in MMD 0x1E, in front of a simulated SPI part
// (the same part models and transfer engine as the MAC flash interface; this
// front end only maps 16-bit registers onto them).
//
//   1E.0100  command word 1.  write: bits 7:0 opcode, 10 hold, 12 programmed-
//            data CRC (a 0->1 write resets and enables it), 14 write, 15
//            start.  read: the last written bits 7:0/10/12/14, bit 8 set
//            while the interface is busy.
//   1E.0101  programmed-data CRC (CRC-16/XMODEM of the 4-byte write
//            transfers since the CRC was enabled).
//   1E.0102  flash address bits 23:16 (bits 7:0).
//   1E.0103  flash address bits 15:0.
//   1E.0104  data bytes 2 (bits 7:0) and 3; read: of the last read transfer
//            once it has finished.
//   1E.0105  data bytes 0 (bits 7:0) and 1; read: as 1E.0104.
//   1E.C450  command word 2: bits 1:0 address bytes, 6:4 dummy, 10:8 data.
//   1E.C451  interface clock: bits 7:0 divider, bit 8 enable.  The SPI clock
//            is the base clock divided by the divider.
//   1E.C452  bit 0 set while the host owns the interface.
//   1E.C001  PHY processor control (the PHY's shared Processor block): bit 0
//            halt, bit 15 reset; transfers may require the halt.
//   1E.0000, 1E.C006, 1E.0300, 1E.C840, 1E.C851: plain registers.
//
// Timing: an accepted transfer keeps the interface busy (1E.0100 bit 8) for
// the time its bytes take on the SPI bus at the SPI clock, measured on the
// bus's virtual clock, which every MDIO access moves on by one frame time.
// A host that gives the interface that time, by polling or by other
// accesses, never meets it busy.
//
// Rules checked (recorded in the SimContext): a start while the interface is
// busy (refused), a data register read while it is busy (the previous
// transfer's bytes come back), more than four data bytes, a transfer outside
// the control bracket (1E.C452 bit 0 clear, the interface clock off, or with
// require_halt the processor running).
#pragma once

#include <cstddef>
#include <cstdint>

#include "simphy/phy.h"
#include "spiflash/sim_context.h"
#include "spiflash/spi_controller.h"
#include "spiflash/spi_part.h"

namespace simphy {

struct NvrFlashConfig {
  // SPI base clock; the SPI clock is this divided by 1E.C451 bits 7:0.  At
  // the divider 16 the default gives 10 MHz: the longest transfer (opcode,
  // 3 address, 7 dummy and 4 data bytes) takes 12 us, well within one MDIO
  // access (51.2 us at 2.5 MHz).  kSlowSpiBaseHz makes every transfer, even
  // of one byte, outlast an MDIO access.
  std::uint64_t spiBaseHz = 160'000'000;
  bool requireHalt = false;  // transfers need 1E.C001 bit 0 (processor halted)
};

namespace nvr {
// 100 kHz at the divider 16: one byte takes 80 us.
constexpr std::uint64_t kSlowSpiBaseHz = 1'600'000;
constexpr std::uint32_t kMmd = 0x1E;
constexpr std::uint32_t kCommand = 0x0100, kCrc = 0x0101, kAddressHigh = 0x0102,
                        kAddressLow = 0x0103, kDataHigh = 0x0104, kDataLow = 0x0105,
                        kCount = 0xC450, kClock = 0xC451, kControl = 0xC452, kProcessor = 0xC001,
                        kResetHold = 0xC006, kProcessorReset = 0x0000, kProcessorRam = 0x0300,
                        kFlashState = 0xC840, kFlashReachable = 0xC851;
}  // namespace nvr

class NvrFlash {
 public:
  // Attaches to the PHY's registers.  The context's clock follows the bus's
  // virtual clock from then on.
  NvrFlash(Phy& phy, flashsim::SimContext& context, flashsim::SpiPart& part,
           NvrFlashConfig config = {});
  NvrFlash(const NvrFlash&) = delete;
  NvrFlash& operator=(const NvrFlash&) = delete;

  bool transactionOpen() const { return controller_.transaction_open(); }
  flashsim::SpiPart& part() { return controller_.part(); }
  // Times the processor left reset to run (the PHY's processor block).
  std::size_t processorRestarts() const;

 private:
  void sync();
  void command(std::uint16_t value);
  bool bracket();
  // The received bytes as the data registers show them.
  std::uint32_t data(const char* reg);
  std::uint64_t shiftNs(std::uint64_t bytes) const;

  Phy& phy_;
  flashsim::SimContext& ctx_;
  NvrFlashConfig config_;
  flashsim::SpiController controller_;
};

}  // namespace simphy

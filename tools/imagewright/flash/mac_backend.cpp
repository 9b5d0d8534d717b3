/*
 * Turns the engine's register accesses into MAC register accesses for kinds 5 and 6. Reads, writes
 * and the control sequence go through the register shadow, which joins address and data halves
 * into 32-bit writes. takeControl() saves four registers before it changes them, and
 * returnControl() must later get those same values.
 */
#include "mac_backend.h"

#include "mac_registers.h"
#include "plugin_access.h"
#include "zq_flash.h"

namespace flash {
namespace {

using namespace mac;

// Indexed by the numeric value of Reg, so the entries must stay in the enum's order.
constexpr uint32_t kRegisterOf[] = {
    /* Command */ kCommand,
    /* ProgrammedCrc */ kProgrammedCrc,
    /* AddressHigh */ kAddressUpper,
    /* AddressLow */ kAddress,
    /* DataHigh */ kDataUpper,
    /* DataLow */ kData,
    /* Transfer */ kTransfer,
};

constexpr uint32_t kResetHold = 1u << 14, kResetPulse = 1u << 15;
constexpr int kScratchWrites = 64;

uint32_t macRegister(Reg reg) { return kRegisterOf[static_cast<int>(reg)]; }

// Read-modify-write that writes only when the bit changes.
void setBit(uint32_t port, uint32_t reg, uint32_t bit, bool on) {
  const uint32_t v = flashRegRead(port, reg);
  if (((v & bit) != 0) != on) flashRegWrite(port, reg, on ? v | bit : v & ~bit);
}

}  // namespace

bool MacBackend::serves(uint32_t kind) const {
  return kind == ZQ_MAC_FLASH_5 || kind == ZQ_MAC_FLASH_6;
}

// The shadow returns all 32 bits even for an upper-half number, so the half is picked here. If
// data reads 0xA1B2C3D4, DataLow gives 0xC3D4 and a following DataHigh gives 0xA1B2.
uint16_t MacBackend::read(const ZQ_PortHandle &t, Reg reg) {
  const uint32_t r = macRegister(reg);
  const uint32_t v = flashRegRead(t.phyAddress, r);
  return static_cast<uint16_t>((r & kUpperHalf) ? v >> 16 : v & 0xFFFF);
}

void MacBackend::write(const ZQ_PortHandle &t, Reg reg, uint16_t value) {
  flashRegWrite(t.phyAddress, macRegister(reg), value);
}

void MacBackend::takeControl(const ZQ_PortHandle &t, SavedControl &saved, bool halt,
                             uint16_t divider) {
  const uint32_t port = t.phyAddress;
  const bool kind5 = t.kind == ZQ_MAC_FLASH_5;
  if (kind5) flashRegWrite(port, kControl, 2);
  saved.processor = static_cast<uint16_t>(flashRegRead(port, kProcessor));
  saved.transfer = static_cast<uint16_t>(flashRegRead(port, kTransfer));
  saved.clock = static_cast<uint16_t>(flashRegRead(port, kClock));
  saved.command = static_cast<uint16_t>(flashRegRead(port, kCommand));
  if (halt) {
    flashRegWrite(port, kProcessor, 1);
    if (kind5) {
      // Bit 14 stays set through the pulse on bit 15 and the scratch writes, and is released only
      // afterwards.
      setBit(port, kProcessorReset, kResetHold, true);
      setBit(port, kProcessorReset, kResetPulse, false);
      setBit(port, kProcessorReset, kResetPulse, true);
      setBit(port, kProcessorReset, kResetPulse, false);
    }
    for (int i = 0; i < kScratchWrites; ++i) flashRegWrite(port, kProcessorScratch, 0);
    if (kind5) setBit(port, kProcessorReset, kResetHold, false);
  }
  // Kind 5 keeps 8 divider bits and sets bit 8: 0x1234 becomes 0x134. Kind 6 keeps 9 bits, giving
  // 0x034.
  flashRegWrite(port, kClock, kind5 ? 0x100 | (divider & 0xFF) : divider & 0x1FF);
}

void MacBackend::returnControl(const ZQ_PortHandle &t, const SavedControl &saved) {
  const uint32_t port = t.phyAddress;
  flashRegWrite(port, kCommand, saved.command);
  flashRegWrite(port, kClock, saved.clock);
  flashRegWrite(port, kTransfer, saved.transfer);
  // Goes last, so the processor gets its old setting only when the other registers are back.
  flashRegWrite(port, kProcessor, saved.processor);
}

// Writes past the shadow, so its port limit does not apply.
void MacBackend::resetInterface(const ZQ_PortHandle &t) {
  apiWrite32(t.phyAddress, kResetA, 0x3FFFF);
  apiWrite32(t.phyAddress, kResetB, 0x10);
  apiWrite32(t.phyAddress, kResetB, 0);
}

bool MacBackend::noFlash(const ZQ_PortHandle &t) { return t.kind == ZQ_TARVO; }

}  // namespace flash

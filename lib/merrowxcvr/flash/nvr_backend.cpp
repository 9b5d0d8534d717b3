/*
 * Maps the flash engine's abstract register hooks onto single MDIO accesses and runs the register
 * sequences that take, release and restart the PHY's processor. The class keeps no state of its
 * own: what takeControl overwrites lives in the caller's SavedControl until returnControl writes
 * it back, so the two must be paired on the same port.
 */
#include "nvr_backend.h"

#include "frame/access.h"

namespace merrow {
namespace {

constexpr std::uint8_t kNvr = 0x1E;

// Indexed by flash::Reg.
constexpr Register kInterface[] = {
    /* Command */ {kNvr, 0x0100},
    /* ProgrammedCrc */ {kNvr, 0x0101},
    /* AddressHigh */ {kNvr, 0x0102},
    /* AddressLow */ {kNvr, 0x0103},
    /* DataHigh */ {kNvr, 0x0104},
    /* DataLow */ {kNvr, 0x0105},
    /* Transfer */ {kNvr, 0xC450},
};
// The indexes 0 and 6 repeat the positions of Command and Transfer in the table and must change
// with it.
constexpr Register kCommand = kInterface[0], kTransfer = kInterface[6];
constexpr Register kClock{kNvr, 0xC451}, kControl{kNvr, 0xC452};
constexpr Register kProcessor{kNvr, 0xC001}, kResetHold{kNvr, 0xC006},
    kProcessorReset{kNvr, 0x0000}, kProcessorRam{kNvr, 0x0300};
constexpr Register kFlashState{kNvr, 0xC840}, kFlashReachable{kNvr, 0xC851};

constexpr std::uint16_t kTaken = 3, kOwned = 0x0001;
constexpr std::uint16_t kHalted = 0x41, kHaltedInReset = 0x8041, kRunning = 0x40;
constexpr std::uint16_t kHoldBit = 0x4000, kResetBit = 0x8000;
constexpr std::uint16_t kNoFlashAccess = 0x2000, kDcSlaveState = 0x6000, kReachable = 0x0001;
constexpr int kProcessorRamWrites = 64;

const Register& of(flash::Reg reg) { return kInterface[static_cast<int>(reg)]; }

void clearProcessorRam(const ZQ_PortHandle& t) {
  // All 64 writes go to the same register number; the loop index is not used as an offset.
  for (int i = 0; i < kProcessorRamWrites; ++i) regWrite(t, kProcessorRam, 0);
}

}  // namespace

bool NvrBackend::serves(std::uint32_t kind) const { return kAllFamilies.contains(kind); }

std::uint16_t NvrBackend::read(const ZQ_PortHandle& t, flash::Reg reg) {
  return regRead(t, of(reg));
}

void NvrBackend::write(const ZQ_PortHandle& t, flash::Reg reg, std::uint16_t value) {
  regWrite(t, of(reg), value);
}

void NvrBackend::takeControl(const ZQ_PortHandle& t, flash::SavedControl& saved, bool halt,
                             std::uint16_t divider) {
  regWrite(t, kControl, kTaken);
  // These reads must precede the writes to C001 and C451 below, or the caller's settings would be
  // lost.
  saved.processor = regRead(t, kProcessor);
  saved.transfer = regRead(t, kTransfer);
  saved.clock = regRead(t, kClock);
  saved.command = regRead(t, kCommand);
  if (halt) {
    regWrite(t, kProcessor, kHalted);
    regUpdateIfDiffers(t, kResetHold, kHoldBit, kHoldBit);
    // Clearing the bit first makes the next write a real low-to-high step even if the bit was left
    // set.
    regUpdateIfDiffers(t, kProcessorReset, kResetBit, 0);
    regUpdateIfDiffers(t, kProcessorReset, kResetBit, kResetBit);
    regUpdateIfDiffers(t, kProcessorReset, kResetBit, 0);
    clearProcessorRam(t);
    regUpdateIfDiffers(t, kResetHold, kHoldBit, 0);
  }
  regWrite(t, kClock, 0x100u | (divider & 0xFFu));
}

void NvrBackend::returnControl(const ZQ_PortHandle& t, const flash::SavedControl& saved) {
  regWrite(t, kCommand, saved.command);
  regWrite(t, kClock, saved.clock);
  regWrite(t, kTransfer, saved.transfer);
  regWrite(t, kProcessor, saved.processor);
  // Only bit 0 is cleared, so the 3 written on taking control becomes 2.
  regUpdateIfDiffers(t, kControl, kOwned, 0);
}

bool NvrBackend::noFlash(const ZQ_PortHandle& t) {
  if (!serves(t.kind)) return false;
  const std::uint16_t state = regRead(t, kFlashState);
  // For example, a state of 0x2000 means no flash on the other kinds, while on ZQ_TARVO it leaves
  // the decision to C851.
  if (t.kind != ZQ_TARVO) return (state & kNoFlashAccess) != 0;
  if ((state & kDcSlaveState) == kDcSlaveState) return true;
  return (regRead(t, kFlashReachable) & kReachable) == 0;
}

// Saves nothing: C001 ends at 0x40 whatever it held before.
void NvrBackend::restartProcessor(const ZQ_PortHandle& t) {
  regWrite(t, kProcessor, kHalted);
  regWrite(t, kProcessor, kHaltedInReset);
  clearProcessorRam(t);
  regWrite(t, kProcessor, kRunning);
}

}  // namespace merrow

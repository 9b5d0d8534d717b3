// The register shadow: every engine access to the MAC flash interface passes
// through it.  An address or data word is written upper half first; the upper
// half is only latched and goes out with the lower half in one 32-bit write.
// Reading the lower half records the 32-bit value, so the upper half that
// follows costs no second bus read.
#include "mac_registers.h"
#include "plugin_access.h"
#include "zq_flash.h"

namespace {

using namespace flash::mac;

struct ShadowEntry {
  uint32_t lastRead = 0;
  uint32_t lastReadValue = 0;
  uint32_t latchedRegister = 0;
  uint32_t latchedUpper = 0;
  bool hasRead = false;
};

// One entry per port, for the life of the process.
ShadowEntry shadow[kPorts];

}  // namespace

uint32_t flashRegRead(uint32_t port, uint32_t reg) noexcept {
  if (port >= kPorts) return 0xFFFFFFFF;
  ShadowEntry &e = shadow[port];
  uint32_t value;
  if (e.hasRead && ((reg == kAddressUpper && e.lastRead == kAddress) ||
                    (reg == kDataUpper && e.lastRead == kData)))
    value = e.lastReadValue;
  else
    value = apiRead32(port, reg & ~kUpperHalf);
  e.lastRead = reg;
  e.lastReadValue = value;
  e.hasRead = true;
  return value;
}

void flashRegWrite(uint32_t port, uint32_t reg, uint32_t value) noexcept {
  if (port >= kPorts) return;
  ShadowEntry &e = shadow[port];
  if (reg == kAddressUpper || reg == kDataUpper) {
    e.latchedRegister = reg;
    e.latchedUpper = value;
    return;
  }
  if ((reg == kAddress && e.latchedRegister == kAddressUpper) ||
      (reg == kData && e.latchedRegister == kDataUpper)) {
    apiWrite32(port, reg, e.latchedUpper << 16 | value);
    return;
  }
  apiWrite32(port, reg & ~kUpperHalf, value);
}

// The line writer of each kind of access.  Each writes one line while a log
// stream is set.
#include "regbridge.h"

namespace {
using ull = unsigned long long;
}

extern "C" {

// PHY 1, MMD 0x1E, register 0xC47E and value 0x11C on adapter 0 give "0,1,MW,1E,C47E,011C". The
// widths are minimums: a value above 0xFFFF would print in full, so callers mask it first.
void HW_Logging_MDIOWrite(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
                          uint32_t value) noexcept {
  HW_Log(4, 2, "%u,%u,MW,%02X,%04X,%04X", adapter, phy, mmd, reg, value);
}

void HW_Logging_MDIORead(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
                         uint32_t value) noexcept {
  HW_Log(4, 2, "%u,%u,MR,%02X,%04X,%04X", adapter, phy, mmd, reg, value);
}

void HW_Logging_BlockMDIOWrite(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
                               uint32_t value) noexcept {
  HW_Log(4, 2, "%u,%u,AW,%02X,%04X,%04X", adapter, phy, mmd, reg, value);
}

// The value is not known when a block read is queued, so the line ends in a comma with an empty
// value field; the AF line carries the value.
void HW_Logging_BlockMDIORead(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  HW_Log(4, 2, "%u,%u,AR,%02X,%04X,", adapter, phy, mmd, reg);
}

// The two empty fields stand where MMD and register would be, which keeps the value in the sixth
// column as in the MR and AR lines. The unnamed parameters are not logged.
void HW_Logging_BlockMDIOFetch(uint32_t adapter, uint32_t phy, uint32_t, uint32_t, uint32_t,
                               uint32_t value) noexcept {
  HW_Log(4, 2, "%u,%u,AF,,,%04X", adapter, phy, value);
}

// MAC lines share the MW and MR tags with the MDIO lines. A reader tells them apart by the field
// count: five here, six there, because there is no MMD.
void HW_Logging_Write32(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t value) noexcept {
  HW_Log(4, 2, "%u,%u,MW,%06X,%08X", adapter, port, reg, value);
}

void HW_Logging_Read32(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t value) noexcept {
  HW_Log(4, 2, "%u,%u,MR,%06X,%08X", adapter, port, reg, value);
}

void HW_Logging_BlockWrite32(uint32_t adapter, uint32_t port, uint32_t reg,
                             uint32_t value) noexcept {
  HW_Log(4, 2, "%u,%u,AW,%06X,%08X", adapter, port, reg, value);
}

// The empty field after the tag moves the register to the fifth column, and it is padded to two
// digits, not six: 0x8 prints as 08, 0x1234 as 1234.
void HW_Logging_BlockRead32(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  HW_Log(4, 2, "%u,%u,AR,,%02X,", adapter, port, reg);
}

void HW_Logging_BlockFetch32(uint32_t adapter, uint32_t port, uint32_t, uint32_t,
                             uint32_t value) noexcept {
  HW_Log(4, 2, "%u,%u,AF,,,%08X", adapter, port, value);
}

// The cast matches %llX exactly; uint64_t is plain unsigned long on some platforms, and a
// mismatched variadic argument is undefined.
void HW_Logging_Write64(uint32_t adapter, uint32_t port, uint32_t reg, uint64_t value) noexcept {
  HW_Log(4, 2, "%u,%u,MW,%06X,%016llX", adapter, port, reg, static_cast<ull>(value));
}

void HW_Logging_Read64(uint32_t adapter, uint32_t port, uint32_t reg, uint64_t value) noexcept {
  HW_Log(4, 2, "%u,%u,MR,%06X,%016llX", adapter, port, reg, static_cast<ull>(value));
}

void HW_Logging_BlockWrite64(uint32_t adapter, uint32_t port, uint32_t reg,
                             uint64_t value) noexcept {
  HW_Log(4, 2, "%u,%u,AW,%06X,%016llX", adapter, port, reg, static_cast<ull>(value));
}

void HW_Logging_BlockRead64(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  HW_Log(4, 2, "%u,%u,AR,,%02X,", adapter, port, reg);
}

void HW_Logging_BlockFetch64(uint32_t adapter, uint32_t port, uint32_t, uint32_t,
                             uint64_t value) noexcept {
  HW_Log(4, 2, "%u,%u,AF,,,%016llX", adapter, port, static_cast<ull>(value));
}

// Configuration lines have no port, so the tag is the second field, not the third. The mask comes
// before the value.
void HW_Logging_MacConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask,
                                    uint32_t value) noexcept {
  HW_Log(4, 2, "%u,CW,%08X,%08X,%08X", adapter, offset, mask, value);
}

void HW_Logging_MacConfigSpaceRead(uint32_t adapter, uint32_t offset, uint32_t value) noexcept {
  HW_Log(4, 2, "%u,CR,%08X,%08X", adapter, offset, value);
}

// Ends in an empty value field, like the other block read requests.
void HW_Logging_BlockMacConfigSpaceRead(uint32_t adapter, uint32_t offset) noexcept {
  HW_Log(4, 2, "%u,ACR,%08X,", adapter, offset);
}

void HW_Logging_BlockMacConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask,
                                         uint32_t value) noexcept {
  HW_Log(4, 2, "%u,ACW,%08X,%08X,%08X", adapter, offset, mask, value);
}

}  // extern "C"

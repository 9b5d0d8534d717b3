// The PHY processor interface (PIF) mailbox: registers that are not reached
// by direct MDIO access are handed, one command at a time, to the mailbox in
// MMD 0x1E (and, for the second register of a pair command, three registers
// in MMD 0x04).  Used by the exported mailbox functions, the SERDES eye
// functions and the MACsec table access (pair commands on device 0x1E).
//
// The mailbox exists on kinds 1 to 4.  On kind 0 and on kinds above 4 no
// mailbox register is accessed: the status poll still counts its 700 polls,
// each read skipped, and the command ends with 235.
#pragma once

#include <cstdint>

#include "frame/access.h"

namespace merrow {

inline constexpr Register kPifRegister{0x1E, 0xC47C, kKeshToDova};
inline constexpr Register kPifData{0x1E, 0xC47D, kKeshToDova};
inline constexpr Register kPifCommand{0x1E, 0xC47E, kKeshToDova};
inline constexpr Register kPifStatus{0x1E, 0xC47F, kKeshToDova};
inline constexpr Register kPifRegister2{0x04, 0xE41D, kKeshToDova};
inline constexpr Register kPifData2{0x04, 0xE41E, kKeshToDova};
inline constexpr Register kPifDevice2{0x04, 0xE41F, kKeshToDova};

// Status reads before a command counts as lost (235).
inline constexpr unsigned kPifStatusPolls = 700;

// A register behind the mailbox: PIF device (low 8 bits used in the command)
// and register number.
struct PifRegister {
  std::uint32_t device;
  std::uint32_t reg;
};

// Single commands: 0, 234 (the PIF reported an error) or 235 (no end within
// 700 status reads).  A read stores the value only when done.
ZQ_ReturnCode pifWrite(const ZQ_PortHandle& h, PifRegister r, std::uint32_t value) noexcept;
ZQ_ReturnCode pifRead(const ZQ_PortHandle& h, PifRegister r, std::uint32_t& value) noexcept;

// Pair commands: two registers in one command.  The second register's device
// goes to 4.E41F as given.
ZQ_ReturnCode pifWritePair(const ZQ_PortHandle& h, PifRegister first, std::uint32_t value,
                           PifRegister second, std::uint32_t value2) noexcept;
ZQ_ReturnCode pifReadPair(const ZQ_PortHandle& h, PifRegister first, std::uint32_t& value,
                          PifRegister second, std::uint32_t& value2) noexcept;

// Reads the register and writes back change(value read); nothing is written
// when the read failed.  The first failing command's code, else 0.
template <typename Change>
ZQ_ReturnCode pifUpdate(const ZQ_PortHandle& h, PifRegister r, Change change) noexcept {
  std::uint32_t v = 0;
  if (const ZQ_ReturnCode rc = pifRead(h, r, v); rc != ZQ_SUCCESS) return rc;
  return pifWrite(h, r, change(v));
}

}  // namespace merrow

// The PHY processor's memory mailbox in MMD 0x1E: a 32-bit word address, a
// 32-bit data word, and a command register.  Each read or write command moves
// the address on by 4.  No command is polled for completion: it has finished by
// the next MDIO access to the same PHY.
#pragma once

#include <cstdint>

#include "frame/access.h"

namespace merrow {

inline constexpr Register kMailboxCommand{0x1E, 0x0200};
inline constexpr Register kMailboxCrc{0x1E, 0x0201};
inline constexpr Register kMailboxAddressHigh{0x1E, 0x0202};
inline constexpr Register kMailboxAddressLow{0x1E, 0x0203};
inline constexpr Register kMailboxDataHigh{0x1E, 0x0204};
inline constexpr Register kMailboxDataLow{0x1E, 0x0205};

inline constexpr std::uint16_t kMailboxReadWord = 0x8000;
inline constexpr std::uint16_t kMailboxWriteWord = 0xC000;

// Sets the mailbox address to the word holding `address` (bits 1:0 written 0).
void mailboxSetAddress(Target t, std::uint32_t address) noexcept;
// Reads the word at the mailbox address.
std::uint32_t mailboxReadWord(Target t) noexcept;
// Writes a word at the mailbox address.
void mailboxWriteWord(Target t, std::uint32_t word) noexcept;

}  // namespace merrow

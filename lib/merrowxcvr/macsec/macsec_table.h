// The MACsec table blocks in MMD 0x1E.  Each block has a control register
// (table in bits 15:12, entry in bits 8:0), a strobe register (0x8000 stores
// the data words into the selected entry, 0x4000 loads the entry into them)
// and a run of data words.  Entry bit n is bit n mod 16 of data word n / 16.
//
// Registers move as pairs: two direct accesses on kinds 2 to 4, one PIF
// mailbox pair command on device 0x1E on kinds 1 and 0 (the mailbox fails on
// kind 0), nothing on kinds above 4.  The block does not signal the end of a
// strobe; the data words are used at once.
#pragma once

#include <cstdint>
#include <span>

#include "zq_types.h"

namespace merrow {

struct TableBlock {
  std::uint16_t control;
  std::uint16_t strobe;
  std::uint16_t firstData;
  std::uint16_t words;
};

inline constexpr TableBlock kIngressBlock{0x8080, 0x8081, 0x80A0, 24};
inline constexpr TableBlock kEgressBlock{0x5080, 0x5081, 0x50A0, 28};

// The most data words of any block.
inline constexpr std::size_t kMaxTableWords = 28;

// One record member: its width and the entry bit it starts at.
struct Field {
  std::uint8_t width;
  std::uint16_t start;
};

// Builds the entry's data words from the members (each cut to its width);
// bits no member covers are 0.
void packFields(std::span<const Field> layout, std::span<const std::uint32_t> members,
                std::span<std::uint16_t> words) noexcept;
// Fills every member from the data words.
void unpackFields(std::span<const Field> layout, std::span<const std::uint16_t> words,
                  std::span<std::uint32_t> members) noexcept;

// Sends the words, zeros up to the block's last word, then the control word
// and the write strobe.  0, or the code of the first failed mailbox command
// (the rest is then not sent).
ZQ_ReturnCode writeEntry(const ZQ_PortHandle& h, const TableBlock& b, unsigned table,
                         unsigned entry, std::span<const std::uint16_t> words) noexcept;
// Strobes the entry into the data words and reads words.size() of them.
// Words not read hold 0.  0, or the first failed mailbox command's code.
ZQ_ReturnCode readEntry(const ZQ_PortHandle& h, const TableBlock& b, unsigned table,
                        unsigned entry, std::span<std::uint16_t> words) noexcept;

}  // namespace merrow

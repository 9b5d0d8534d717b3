// Byte-granular reads and writes of the PHY processor's memory over the word
// mailbox.  Memory is little-endian: byte k of a word is bits 8k+7:8k, so
// bytes 0 and 1 live in the data word's low half (1E.0205), 2 and 3 in its
// high half (1E.0204).
#include <cstddef>

#include "memory_mailbox.h"

namespace merrow {

void mailboxSetAddress(Target t, std::uint32_t address) noexcept {
  regWrite(t, kMailboxAddressHigh, address >> 16);
  regWrite(t, kMailboxAddressLow, address & 0xFFFCu);
}

std::uint32_t mailboxReadWord(Target t) noexcept {
  regWrite(t, kMailboxCommand, kMailboxReadWord);
  const std::uint32_t high = regRead(t, kMailboxDataHigh);
  const std::uint32_t low = regRead(t, kMailboxDataLow);
  return high << 16 | low;
}

void mailboxWriteWord(Target t, std::uint32_t word) noexcept {
  regWrite(t, kMailboxDataHigh, word >> 16);
  regWrite(t, kMailboxDataLow, word & 0xFFFFu);
  regWrite(t, kMailboxCommand, kMailboxWriteWord);
}

namespace {

constexpr std::uint8_t byteOf(std::uint32_t word, unsigned position) {
  return static_cast<std::uint8_t>(word >> (8 * position));
}

constexpr std::uint32_t withByte(std::uint32_t word, unsigned position, std::uint8_t b) {
  const unsigned shift = 8 * position;
  return (word & ~(0xFFu << shift)) | (std::uint32_t{b} << shift);
}

// Reads the word at the mailbox address, replaces the bytes from `position` on
// with the next of `data` (at most up to position 3 and `count` bytes), writes
// it back at the same address and returns how many bytes it used.  The read
// moves the mailbox address on, so `readdress` puts it back first.
template <typename Readdress>
std::uint32_t mergePartialWord(Target t, unsigned position, const std::uint8_t* data,
                               std::uint32_t count, Readdress readdress) {
  std::uint32_t word = mailboxReadWord(t);
  readdress();
  std::uint32_t used = 0;
  for (; position < 4 && used < count; ++position, ++used)
    word = withByte(word, position, data[used]);
  mailboxWriteWord(t, word);
  return used;
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_MemoryRead(const ZQ_PortHandle* port, std::uint8_t* buffer,
                                           std::uint32_t length, std::uint32_t address) noexcept {
  const Target t = Target::of(*port);
  mailboxSetAddress(t, address);
  std::uint32_t word = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::uint32_t a = address + i;
    if (i == 0 || a % 4 == 0) word = mailboxReadWord(t);
    buffer[i] = byteOf(word, a % 4);
  }
  return ZQ_SUCCESS;
}

extern "C" ZQ_ReturnCode ZQ_API_MemoryWrite(const ZQ_PortHandle* port, const std::uint8_t* data,
                                            std::uint32_t length, std::uint32_t address) noexcept {
  const Target t = Target::of(*port);
  mailboxSetAddress(t, address);

  // Unaligned head: merge into the word that holds the start address.
  std::uint32_t head = 0;
  if (address % 4 != 0)
    head = mergePartialWord(t, address % 4, data, length, [&] { mailboxSetAddress(t, address); });

  // Whole words.
  std::uint32_t i = head;
  for (; length - i >= 4; i += 4)
    mailboxWriteWord(t, std::uint32_t{data[i + 3]} << 24 | std::uint32_t{data[i + 2]} << 16 |
                            std::uint32_t{data[i + 1]} << 8 | data[i]);

  // Tail: merge into the word the mailbox address has reached.
  if (i < length) {
    const std::uint16_t high = regRead(t, kMailboxAddressHigh);
    const std::uint16_t low = regRead(t, kMailboxAddressLow);
    mergePartialWord(t, 0, data + i, length - i, [&] {
      regWrite(t, kMailboxAddressHigh, high);
      regWrite(t, kMailboxAddressLow, low & 0xFFFCu);
    });
  }
  return ZQ_SUCCESS;
}

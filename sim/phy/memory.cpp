/*
 * Holds the PHY processor's memory as a sparse byte map and gives software access to it through a
 * mailbox of registers. The mailbox keeps an address, a running CRC and counters; a command write
 * moves one 32-bit word between memory and the data registers, then advances the address by 4.
 * Watches let other simulation code react to accesses at a chosen word. Misuse of the mailbox is
 * reported to the violations list.
 */
#include "simphy/memory.h"

#include <cstdio>
#include <string>

#include "simphy/phy.h"
#include "simphy/violations.h"

namespace simphy {

std::uint8_t ProcessorMemory::byte(std::uint32_t address) const {
  const auto it = bytes_.find(address);
  return it == bytes_.end() ? fill_ : it->second;
}

void ProcessorMemory::setByte(std::uint32_t address, std::uint8_t value) {
  bytes_[address] = value;
}

std::vector<std::uint8_t> ProcessorMemory::read(std::uint32_t address, std::size_t length) const {
  std::vector<std::uint8_t> out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = byte(address + static_cast<std::uint32_t>(i));
  return out;
}

void ProcessorMemory::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    setByte(address + static_cast<std::uint32_t>(i), bytes[i]);
}

// Words are little-endian and the address is rounded down to a multiple of 4. Bytes 78 56 34 12
// read as 0x12345678, from the base or from any of the three addresses after it.
std::uint32_t ProcessorMemory::word(std::uint32_t address) const {
  const std::uint32_t base = address & ~3u;
  std::uint32_t w = 0;
  for (unsigned k = 0; k < 4; ++k) w |= std::uint32_t{byte(base + k)} << (8 * k);
  return w;
}

void ProcessorMemory::setWord(std::uint32_t address, std::uint32_t value) {
  const std::uint32_t base = address & ~3u;
  for (unsigned k = 0; k < 4; ++k) setByte(base + k, static_cast<std::uint8_t>(value >> (8 * k)));
}

void ProcessorMemory::ignoreWrites(std::uint32_t address, std::uint32_t length) {
  // The end is kept in 64 bits so that a range reaching the top of memory does not wrap:
  // 0xFFFFFFFC plus 4 is 0x100000000.
  ignored_.push_back({address, std::uint64_t{address} + length});
}

bool ProcessorMemory::sticks(std::uint32_t address) const {
  for (const Range& r : ignored_)
    if (address >= r.begin && address < r.end) return false;
  return true;
}

// The path mailbox writes take. Unlike setWord(), it leaves ignored bytes as they were, deciding
// byte by byte, so a word can be partly stored.
void ProcessorMemory::storeWord(std::uint32_t address, std::uint32_t value) {
  const std::uint32_t base = address & ~3u;
  for (unsigned k = 0; k < 4; ++k)
    if (sticks(base + k)) setByte(base + k, static_cast<std::uint8_t>(value >> (8 * k)));
}

// Processes the byte from its top bit down. Starting from 0, byte 0x01 gives 0x1021.
std::uint16_t crc16Xmodem(std::uint16_t crc, std::uint8_t byte) {
  crc ^= static_cast<std::uint16_t>(byte << 8);
  for (int b = 0; b < 8; ++b)
    crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  return crc;
}

MemoryMailbox::MemoryMailbox(Phy& phy, ProcessorMemory& memory, Violations& violations)
    : phy_(phy), memory_(memory), violations_(violations) {
  phy_.onWrite(kMmd, kCommand, [this](std::uint16_t v) { command(v); });
  phy_.onRead(kMmd, kCrc, [this](std::uint16_t) { return crc_; });
  phy_.onRead(kMmd, kAddressHigh,
              [this](std::uint16_t) { return static_cast<std::uint16_t>(address_ >> 16); });
  phy_.onRead(kMmd, kAddressLow,
              [this](std::uint16_t) { return static_cast<std::uint16_t>(address_); });
  phy_.onWrite(kMmd, kAddressHigh, [this](std::uint16_t v) {
    address_ = std::uint32_t{v} << 16 | (address_ & 0xFFFFu);
  });
  phy_.onWrite(kMmd, kAddressLow, [this](std::uint16_t v) {
    if (v & 3u) {
      char what[96];
      std::snprintf(what, sizeof what, "PHY %02X: mailbox address low half 0x%04X has bits 1:0 set",
                    phy_.address(), v);
      violations_.add(what);
    }
    // The address stays word-aligned even after a violation: a low half of 0x1006 is kept as
    // 0x1004. notify() depends on this, as it compares with aligned watch addresses.
    address_ = (address_ & 0xFFFF0000u) | (v & 0xFFFCu);
  });
}

void MemoryMailbox::watch(std::uint32_t address, WatchFn fn) {
  watches_.emplace_back(address & ~3u, std::move(fn));
}

void MemoryMailbox::notify(Access access) {
  for (const auto& [word, fn] : watches_)
    if (word == address_) fn(access, word);
}

void MemoryMailbox::command(std::uint16_t value) {
  phy_.poke(kMmd, kCommand, value);
  // Bit 12 combines with a command and acts first: 0xD000 clears the CRC and then writes, so the
  // CRC covers just that word.
  if (value & 0x1000u) crc_ = 0;
  switch (value & ~0x1000u) {
    case 0:
      return;
    case 0x8000: {
      // Watchers run before the fetch, so a value they store now is the one this read returns.
      notify(Access::Read);
      const std::uint32_t w = memory_.word(address_);
      phy_.poke(kMmd, kDataHigh, static_cast<std::uint16_t>(w >> 16));
      phy_.poke(kMmd, kDataLow, static_cast<std::uint16_t>(w));
      ++reads_;
      break;
    }
    case 0xC000: {
      // Counts down to one lost write: with drop_in_ at 1 the next write is lost. Memory, CRC and
      // address all stay unchanged, so later words land one place early.
      if (drop_in_ != 0 && --drop_in_ == 0) {
        ++dropped_;
        return;
      }
      const std::uint32_t w =
          std::uint32_t{phy_.peek(kMmd, kDataHigh)} << 16 | phy_.peek(kMmd, kDataLow);
      memory_.storeWord(address_, w);
      // The CRC takes the high byte first, the reverse of memory order, and includes bytes whose
      // store was ignored.
      for (int k = 3; k >= 0; --k)
        crc_ = crc16Xmodem(crc_, static_cast<std::uint8_t>(w >> (8 * k)));
      ++writes_;
      notify(Access::Write);
      break;
    }
    default: {
      char what[80];
      std::snprintf(what, sizeof what, "PHY %02X: unknown mailbox command 0x%04X", phy_.address(),
                    value);
      violations_.add(what);
      return;
    }
  }
  // Reached after a completed read or write; the other paths return early and leave the address
  // alone.
  address_ += 4;
}

}  // namespace simphy

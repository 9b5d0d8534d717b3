// The PHY processor's 32-bit byte-addressed, little-endian memory, sparse, and
// the mailbox in MMD 0x1E through which the host reaches it a word at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace simphy {

class Phy;
class Violations;

class ProcessorMemory {
 public:
  // Bytes never written read as `fill`.
  explicit ProcessorMemory(std::uint8_t fill = 0) : fill_(fill) {}

  std::uint8_t byte(std::uint32_t address) const;
  void setByte(std::uint32_t address, std::uint8_t value);
  std::vector<std::uint8_t> read(std::uint32_t address, std::size_t length) const;
  void write(std::uint32_t address, std::span<const std::uint8_t> bytes);
  // The word holding `address` (bits 1:0 ignored): byte k in bits 8k+7:8k.
  std::uint32_t word(std::uint32_t address) const;
  void setWord(std::uint32_t address, std::uint32_t value);

  // A fault: writes through the mailbox do not stick to the bytes of
  // [address, address + length) (the setters above still change them).
  void ignoreWrites(std::uint32_t address, std::uint32_t length);
  // A word as the mailbox stores it: bytes in an ignored range keep their value.
  void storeWord(std::uint32_t address, std::uint32_t value);

 private:
  struct Range {
    std::uint64_t begin, end;
  };
  bool sticks(std::uint32_t address) const;

  std::unordered_map<std::uint32_t, std::uint8_t> bytes_;
  std::uint8_t fill_;
  std::vector<Range> ignored_;
};

// 1E.0200 command: 0x8000 reads the word at the mailbox address into 1E.0204
// (bits 31:16) and 1E.0205 (bits 15:0); 0xC000 writes that pair to it; either
// moves the address on by 4.  Bit 12 set resets the CRC in 1E.0201, which
// every write command runs on over the word's bytes 3, 2, 1, 0 (CRC-16/XMODEM).
// 1E.0202/1E.0203 hold the address, bits 31:16 and 15:0, and read back where
// it has moved to.  Address bits 1:0 must be written 0.
class MemoryMailbox {
 public:
  static constexpr std::uint32_t kMmd = 0x1E;
  static constexpr std::uint32_t kCommand = 0x0200, kCrc = 0x0201, kAddressHigh = 0x0202,
                                 kAddressLow = 0x0203, kDataHigh = 0x0204, kDataLow = 0x0205;

  MemoryMailbox(Phy& phy, ProcessorMemory& memory, Violations& violations);
  MemoryMailbox(const MemoryMailbox&) = delete;
  MemoryMailbox& operator=(const MemoryMailbox&) = delete;

  std::uint32_t address() const { return address_; }
  std::uint16_t crc() const { return crc_; }

  // A watch on one word of memory, for firmware the test scripts: called for
  // each read command on the word holding `address` before the word is
  // fetched (so it may change what the host reads), and for each write
  // command after the word is stored.  `word` is the word's address.
  enum class Access : std::uint8_t { Read, Write };
  using WatchFn = std::function<void(Access access, std::uint32_t word)>;
  void watch(std::uint32_t address, WatchFn fn);
  std::size_t readCommands() const { return reads_; }
  std::size_t writeCommands() const { return writes_; }
  // A fault: the n-th write command from now on (0 the next) is lost whole:
  // no word stored, no CRC, the address stays.
  void dropWriteCommand(std::size_t n) { drop_in_ = n + 1; }
  std::size_t droppedWords() const { return dropped_; }

 private:
  void command(std::uint16_t value);

  Phy& phy_;
  ProcessorMemory& memory_;
  Violations& violations_;
  std::uint32_t address_ = 0;
  std::uint16_t crc_ = 0;
  std::size_t reads_ = 0;
  std::size_t writes_ = 0;
  std::size_t drop_in_ = 0;  // 0: no drop armed
  std::size_t dropped_ = 0;
  std::vector<std::pair<std::uint32_t, WatchFn>> watches_;
  void notify(Access access);
};

// CRC-16/XMODEM, bit by bit (the model's own, independent of the library's).
std::uint16_t crc16Xmodem(std::uint16_t crc, std::uint8_t byte);

}  // namespace simphy

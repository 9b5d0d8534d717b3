// The MACsec engine's two table blocks in MMD 0x1E, and its counter clears.
//
//   block    control  strobe   data words          words  counter table
//   ingress  1E.8080  1E.8081  1E.80A0 - 1E.80B7   24     6
//   egress   1E.5080  1E.5081  1E.50A0 - 1E.50BB   28     3
//
// The control word selects the table (bits 15:12) and the entry (bits 8:0);
// bits 11:9 must be 0.  A strobe of 0x8000 stores all the block's data words
// into the selected entry, 0x4000 loads the entry into them (an entry never
// stored reads as zeros).  Both act at once: the block has no busy state.
// Each table has its own entry range (ingress table 6, the counters, has
// entries 0-383 and 385-400); tables not listed have none.  Counter entries
// hold a 64-bit count in data words 0-3, low word first; a rising edge of the
// direction's clear bit (1E.800E bit 8, 1E.5002 bit 11) zeroes every count
// of that direction.
//
// Rule breaks, recorded and not acted on: a strobe other than 0x8000 and
// 0x4000, and a strobe whose control word has bits 11:9 set or names an
// entry outside its table.  The block registers are the PHY's own MMD 0x1E,
// so the PIF engine's device 0x1E reaches them as well.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "simphy/phy.h"

namespace simphy {

class MacsecTables {
 public:
  enum class Block : std::uint8_t { Ingress, Egress };
  static constexpr std::size_t kMaxWords = 28;
  using Entry = std::array<std::uint16_t, kMaxWords>;

  // Takes over the block and clear registers of the PHY.
  explicit MacsecTables(Phy& phy);
  ~MacsecTables();
  MacsecTables(const MacsecTables&) = delete;
  MacsecTables& operator=(const MacsecTables&) = delete;

  // Data words of the block.
  static std::size_t words(Block b) { return b == Block::Ingress ? 24 : 28; }
  // Whether the real part has this entry.
  static bool hasEntry(Block b, unsigned table, unsigned entry);

  // The stored entry, words(b) data words (zeros when never stored).
  std::vector<std::uint16_t> entry(Block b, unsigned table, unsigned entry) const;
  void setEntry(Block b, unsigned table, unsigned entry, std::span<const std::uint16_t> words);
  // A count of the block's counter table.
  std::uint64_t counter(Block b, unsigned entry) const;
  void setCounter(Block b, unsigned entry, std::uint64_t value);

  // Strobes taken (write and read), rule breaks left out.
  std::size_t stores() const { return stores_; }
  std::size_t loads() const { return loads_; }

 private:
  struct Layout {
    std::uint16_t control, strobe, firstData, clearReg, clearBit;
    unsigned counterTable;
  };
  static const Layout& layout(Block b);
  static std::uint32_t key(Block b, unsigned table, unsigned entry) {
    return std::uint32_t{b == Block::Egress} << 24 | table << 16 | entry;
  }
  void strobe(Block b, std::uint16_t value);
  void clearWrite(Block b, std::uint16_t value);

  Phy& phy_;
  std::map<std::uint32_t, Entry> entries_;
  std::size_t stores_ = 0, loads_ = 0;
};

}  // namespace simphy

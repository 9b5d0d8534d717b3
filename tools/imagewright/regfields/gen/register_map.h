// A register map as the definition files give it: rows of registers with their
// fields, register arrays, packed entry families and packed field arrays, and
// role names.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "accessor_kind.h"

namespace regfields {

// How a map's accessors are named: "camel" (macReg3100Bits12To8Set) or
// "underscore" (macBitWrite_0530_10_8, indirectRegRead_350).
enum class Naming { Camel, Underscore };

// A module: the maps of one module stand together and produce one field
// section, then one register section, and one generated source file.
struct ModuleKey {
  Space space = Space::Mac;
  uint32_t address = 0;
  auto operator<=>(const ModuleKey&) const = default;
};

struct BitRange {
  uint32_t msb = 0;
  uint32_t lsb = 0;
  uint32_t width() const { return msb - lsb + 1; }
  uint32_t mask() const {
    return width() == 32 ? 0xFFFFFFFFu : ((1u << width()) - 1u) << lsb;
  }
  bool oneBit() const { return msb == lsb; }
  bool fullWidth() const { return msb == 31 && lsb == 0; }
};

struct Field {
  BitRange bits;
  bool readOnly = false;
  bool perBit = false;  // a per-bit getter (one-bit view) in place of the plain one
};

// One field repeated in several lanes: lanes[k] is the lane of entry k of each
// register the family spans; entry i lies in register first + 4 * (i div
// lanes), and there are `entries` of them.
struct Family {
  std::vector<BitRange> lanes;
  bool readOnly = false;
  uint32_t first = 0;
  uint32_t entries = 0;   // 0 until known: a camel family counts its row's registers
  bool nameBits = false;  // the name carries the bits of entry 0 (arrays sharing a register)
  uint32_t highestBit() const {
    uint32_t high = 0;
    for (const BitRange& lane : lanes) high = lane.msb > high ? lane.msb : high;
    return high;
  }
};

using Item = std::variant<Field, Family>;

struct Row {
  int line = 0;
  std::vector<uint32_t> regs;  // ascending; an array's base; a packed row's first and last
  bool array = false;          // a register array: indexed fields and register pair
  uint32_t stride = 0;         // of an array
  bool fieldless = false;
  bool packed = false;         // places the packed array(s) over regs.front()-regs.back()
  std::vector<Item> items;     // highest first; a..b already expanded
};

// A register array over registers that the rows list.
struct ArrayCover {
  int line = 0;
  uint32_t base = 0;
  uint32_t count = 0;
};

struct Role {
  int line = 0;
  std::string name;      // the name the accessor bears
  std::string ruleName;  // the name the naming rule would give
};

struct Block {
  std::string path;
  std::string stem;  // file name without directory and extension
  ModuleKey module;
  Naming naming = Naming::Camel;
  std::vector<Row> rows;
  std::vector<ArrayCover> arrays;
  std::vector<Role> roles;
  std::map<std::string, uint64_t> counts;  // as the file states them
  int countsLine = 0;
};

// A packed field array: element i (0 <= i < elements) is the field of `width`
// bits in register first + 4 * (i div perRegister) at shift firstShift +
// laneStep * (i mod perRegister).
struct PackedArray {
  int line = 0;
  Space space = Space::Mac;
  uint32_t first = 0;
  uint32_t elements = 0;
  uint32_t perRegister = 0;
  uint32_t laneStep = 0;
  uint32_t firstShift = 0;
  uint32_t width = 0;
  bool readOnly = false;

  uint32_t last() const { return first + 4 * ((elements - 1) / perRegister); }
  std::vector<BitRange> lanes() const {
    std::vector<BitRange> all;
    for (uint32_t k = 0; k < perRegister; ++k) {
      uint32_t shift = firstShift + laneStep * k;
      all.push_back({shift + width - 1, shift});
    }
    return all;
  }
};

struct PackedTable {
  std::string path;
  std::vector<PackedArray> arrays;
  std::map<std::string, uint64_t> counts;
  int countsLine = 0;
};

}  // namespace regfields

// A register map as the definition files give it: rows of registers with their
// fields, register arrays, packed entry families and role names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace regfields {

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
  bool perBit = false;
};

// One field repeated in several lanes: lanes[k] is the lane of entry k of each
// register the family spans.
struct Family {
  std::vector<BitRange> lanes;
  bool readOnly = false;
};

using Item = std::variant<Field, Family>;

struct Row {
  int line = 0;
  std::vector<uint32_t> regs;  // ascending
  bool array = false;          // "register array at": indexed fields
  bool fieldless = false;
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
  uint32_t module = 0;
  std::vector<Row> rows;
  std::vector<ArrayCover> arrays;
  std::vector<Role> roles;
  std::map<std::string, uint64_t> counts;  // as the file states them
  int countsLine = 0;
};

}  // namespace regfields

// The accessors a set of register maps produce, in production order, and the
// counts by which each map is checked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "accessor_kind.h"
#include "register_map.h"

namespace regfields {

using Kind = AccessorKind;

struct Accessor {
  std::string name;      // the name it bears
  std::string ruleName;  // the name the naming rule gives it
  bool role = false;     // bears a role name and is defined by the core
  Kind kind = Kind::RegGet;
  bool fieldSection = false;
  ModuleKey module;
  Naming naming = Naming::Camel;
  std::string block;     // the map it comes from
  uint32_t reg = 0;      // register, array base, or a family's first register
  uint32_t stride = 0;   // of a register array, else 0
  BitRange bits{31, 0};  // the field; entry 0's lane for a family
  std::vector<BitRange> lanes;  // a family's lanes in one register
  uint32_t entries = 0;         // a family's number of entries
  Space space() const { return module.space; }
  // Its index is unsigned 32-bit (underscore naming), else signed.
  bool unsignedIndex() const { return naming == Naming::Underscore; }
};

// The core routine an accessor calls.
enum class CoreCall { BitWrite, BitRead, RegWrite, RegRead };
CoreCall coreCall(const Accessor& a);

struct Production {
  std::vector<Accessor> accessors;                            // production order
  std::map<std::string, std::map<std::string, uint64_t>> counts;  // per map stem
};

// Checks the maps (map file names distinct, addresses ascending, fields
// highest first and apart, names distinct, role names found, packed arrays
// placed once) and produces their accessors; throws std::runtime_error on a
// fault.  Blocks of one module stand together; the module's field section
// comes first, then its register section.
// `packed` may be null when no map places a packed array.
Production produce(const std::vector<Block>& blocks, const PackedTable* packed);

// Each count a map (or the packed table) states against the one produced, and
// each count an underscore map must state but does not; one line per fault.
std::vector<std::string> countMismatches(const std::vector<Block>& blocks,
                                         const PackedTable* packed,
                                         const Production& production);

}  // namespace regfields

/*
 * Turns parsed register maps into the list of accessors to generate, and tallies them so that the
 * counts stated in the maps can be checked. produce first puts packed arrays into the rows that
 * host them, then takes each module's blocks as one group, field accessors before whole-register
 * ones, and applies renames last over the whole list. The per-block counts gathered on the way are
 * what countMismatches compares with the stated ones. Broken map rules throw std::runtime_error,
 * while count differences come back as text lines.
 */
#include "accessor_list.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace regfields {

namespace {

[[noreturn]] void fail(const std::string& path, int line, const std::string& what) {
  throw std::runtime_error(path + ":" + std::to_string(line) + ": " + what);
}

[[noreturn]] void fail(const Block& block, int line, const std::string& what) {
  fail(block.path, line, what);
}

// An address as names write it: four hexadecimal digits in the MAC space,
// three in the indirect space.
std::string hexAddress(uint32_t value, Space space) {
  char text[16];
  // The width is a minimum: 0x44 gives 0044 in the MAC space and 044 in the indirect one, while a
  // longer address keeps all its digits, eight at most.
  std::snprintf(text, sizeof text, "%0*X", space == Space::Mac ? 4 : 3, value);
  return text;
}

// Kinds that cover bits 31:0 by definition, so their names carry no bit range.
bool isWhole(Kind kind) {
  return kind == Kind::RegSet || kind == Kind::RegGet || kind == Kind::ArraySet ||
         kind == Kind::ArrayGet;
}

bool isArray(Kind kind) {
  return kind == Kind::ArraySet || kind == Kind::ArrayGet || kind == Kind::ArrayFieldSet ||
         kind == Kind::ArrayFieldGet;
}

bool isEntry(Kind kind) { return kind == Kind::EntrySet || kind == Kind::EntryGet; }

// macReg + address + Array/Entry + Bit<n>/Bits<H>To<L> + Set/Get/GetBit.
std::string camelName(Kind kind, uint32_t reg, const BitRange& bits) {
  // Bits 7:4 of 0x4400 give macReg4400Bits7To4Set for a field setter, macReg4400ArrayBits7To4Set
  // in an array and macReg4400Bits7To4GetBit for the per-bit getter. The address takes the MAC
  // form whatever the block's space.
  std::string name = "macReg" + hexAddress(reg, Space::Mac);
  if (isArray(kind)) name += "Array";
  if (isEntry(kind)) name += "Entry";
  if (!isWhole(kind))
    name += bits.oneBit() ? "Bit" + std::to_string(bits.msb)
                          : "Bits" + std::to_string(bits.msb) + "To" + std::to_string(bits.lsb);
  return name + (isSetter(kind) ? "Set" : kind == Kind::PerBitGet ? "GetBit" : "Get");
}

// {mac|indirect}{BitWrite|BitRead|RegWrite|RegRead}_AAAA[_i][_H_L|_B][_i][_H_L].
std::string underscoreName(Space space, Kind kind, uint32_t reg, const BitRange& bits,
                           bool nameBits) {
  // Appended piece by piece: g++ 12 at -O3 takes "_" + std::string for an
  // overlapping copy (a false -Wrestrict).
  std::string bitsPart = "_";
  bitsPart += std::to_string(bits.msb);
  if (!bits.oneBit()) {
    bitsPart += '_';
    bitsPart += std::to_string(bits.lsb);
  }
  std::string name = space == Space::Mac ? "mac" : "indirect";
  name += isWhole(kind) ? "Reg" : "Bit";
  name += isSetter(kind) ? "Write" : "Read";
  name += '_';
  name += hexAddress(reg, space);
  // The place of _i tells the kinds apart. For bits 7:4 at 0x4400 an array field setter is
  // macBitWrite_4400_i_7_4, a per-bit getter macBitRead_4400_7_4_i and a packed entry setter
  // macBitWrite_4400_i. With nameBits the entry takes the same form as the array field; applyRoles
  // would catch such a clash.
  if (isArray(kind)) name += "_i";
  if (!isWhole(kind) && !isEntry(kind)) name += bitsPart;
  if (kind == Kind::PerBitGet || isEntry(kind)) name += "_i";
  if (isEntry(kind) && nameBits) name += bitsPart;
  return name;
}

// Fields highest first, and no bit in two fields of one register.
void checkLayout(const Block& block, const Row& row) {
  uint32_t used = 0;
  auto highest = [](const Item& item) {
    if (auto* field = std::get_if<Field>(&item)) return field->bits.msb;
    return std::get<Family>(item).highestBit();
  };
  for (size_t i = 0; i < row.items.size(); ++i) {
    const Item& item = row.items[i];
    // Order alone does not exclude overlap: 7:4 followed by 5:0 passes here but shares bits 5:4,
    // which the mask test below finds.
    if (i > 0 && highest(item) >= highest(row.items[i - 1]))
      fail(block, row.line, "fields are not listed highest first");
    std::vector<BitRange> ranges;
    if (auto* field = std::get_if<Field>(&item)) ranges.push_back(field->bits);
    else ranges = std::get<Family>(item).lanes;
    // A family is checked lane by lane, so a field may stand in a gap between its lanes.
    for (const BitRange& r : ranges) {
      if (used & r.mask()) fail(block, row.line, "fields overlap");
      used |= r.mask();
    }
  }
}

// Counts every accessor by kind and by the core routine it calls.
void countAccessor(std::map<std::string, uint64_t>& counts, const Accessor& a) {
  // The texts are indexed by the value of CoreCall, so they must stand in the order of its
  // enumerators.
  static const char* const kCalls[] = {"bit-write", "bit-read", "reg-write", "reg-read"};
  ++counts[a.fieldSection ? "field-section" : "register-section"];
  ++counts["accessors"];
  ++counts[isSetter(a.kind) ? "setters" : "getters"];
  if (isIndexed(a.kind)) ++counts["indexed"];
  ++counts[kCalls[static_cast<int>(coreCall(a))]];
}

// Produces the accessors of one block. It keeps references to the block and to its count map, so
// both must outlive it.
class BlockProducer {
 public:
  BlockProducer(const Block& block, std::map<std::string, uint64_t>& counts)
      : block_(block), counts_(counts) {}

  void fieldSection(std::vector<Accessor>& out) {
    for (const Row& row : block_.rows) {
      if (row.packed) continue;
      // Runs after placePackedArrays, so the families inserted there are checked together with the
      // row's own fields.
      checkLayout(block_, row);
      ++counts_["rows"];
      if (row.array) ++counts_["arrays"];
      // A field is repeated for each register of the row, while a family spans registers by itself
      // and is added only once. Three registers with two fields and one family give six field
      // entries and one family.
      for (size_t r = 0; r < row.regs.size(); ++r) {
        for (const Item& item : row.items) {
          if (auto* field = std::get_if<Field>(&item)) {
            addField(out, row, row.regs[r], *field);
          } else if (r == 0) {
            addFamily(out, row, std::get<Family>(item));
          }
        }
      }
    }
  }

  void registerSection(std::vector<Accessor>& out) {
    // The map also sorts by address, so the pairs come out ascending even where a cover replaced
    // some registers.
    std::map<uint32_t, uint32_t> entries;  // address -> array stride, 0 for a register
    for (const Row& row : block_.rows) {
      if (row.packed) continue;
      for (uint32_t reg : row.regs)
        if (!entries.emplace(reg, row.array ? row.stride : 0).second)
          fail(block_, row.line,
               "register " + hexAddress(reg, block_.module.space) + " listed twice");
    }
    for (const ArrayCover& cover : block_.arrays) {
      for (uint32_t i = 0; i < cover.count; ++i) {
        // A cover of 3 from 0x4400 removes 0x4400, 0x4404 and 0x4408 and puts back one entry at
        // 0x4400 with stride 4. Each covered register must still be there as a single register;
        // one that is unlisted, in an array row or taken by an earlier cover fails.
        auto it = entries.find(cover.base + 4 * i);
        if (it == entries.end() || it->second)
          fail(block_, cover.line, "an array covers registers that rows list");
        entries.erase(it);
      }
      entries.emplace(cover.base, 4);
    }
    for (auto [reg, stride] : entries) {
      add(out, stride ? Kind::ArraySet : Kind::RegSet, false, reg, {31, 0}).stride = stride;
      add(out, stride ? Kind::ArrayGet : Kind::RegGet, false, reg, {31, 0}).stride = stride;
      ++counts_["registers"];
    }
  }

 private:
  // Fills what all kinds share and returns the new element for the caller to add stride or lanes.
  // The reference holds only until the next add to the same vector, which may move the elements.
  Accessor& add(std::vector<Accessor>& out, Kind kind, bool fieldSection, uint32_t reg,
                BitRange bits, bool nameBits = false) {
    Accessor a;
    // Both names start equal. A role later changes name alone, so ruleName still finds the
    // accessor.
    a.name = a.ruleName = block_.naming == Naming::Camel
                              ? camelName(kind, reg, bits)
                              : underscoreName(block_.module.space, kind, reg, bits, nameBits);
    a.kind = kind;
    a.fieldSection = fieldSection;
    a.module = block_.module;
    a.naming = block_.naming;
    a.block = block_.stem;
    a.reg = reg;
    a.bits = bits;
    // Counted before the caller sets stride or lanes, so countAccessor may use only the kind, the
    // bits and the section.
    countAccessor(counts_, a);
    return out.emplace_back(std::move(a));
  }

  // A read-only field gets a getter alone. A per-bit field gets a normal setter but a PerBitGet in
  // place of the field getter.
  void addField(std::vector<Accessor>& out, const Row& row, uint32_t reg, const Field& field) {
    const BitRange& bits = field.bits;
    if (field.perBit && (field.readOnly || row.array))
      fail(block_, row.line, "a per-bit field is read-write and not in an array");
    if (!field.readOnly)
      add(out, row.array ? Kind::ArrayFieldSet : Kind::FieldSet, true, reg, bits).stride =
          row.stride;
    if (field.perBit)
      add(out, Kind::PerBitGet, true, reg, bits);
    else
      add(out, row.array ? Kind::ArrayFieldGet : Kind::FieldGet, true, reg, bits).stride =
          row.stride;

    ++counts_["fields"];
    ++counts_[field.perBit ? "fields-v" : field.readOnly ? "fields-r" : "fields-rw"];
    if (field.readOnly) ++counts_["read-only"];
    if (bits.oneBit()) ++counts_["one-bit"];
    // Each field falls into exactly one of array-fields, per-bit, full-width and plain. The array
    // test comes first, so a 32-bit field in an array is not counted as full-width.
    if (row.array) {
      ++counts_["array-fields"];
      if (field.readOnly) ++counts_["array-fields-read-only"];
    } else if (field.perBit) {
      ++counts_["per-bit"];
      if (bits.fullWidth()) ++counts_["per-bit-full-width"];
    } else if (bits.fullWidth()) {
      ++counts_["full-width"];
      if (field.readOnly) ++counts_["full-width-read-only"];
    } else {
      ++counts_["plain"];
      if (field.readOnly) ++counts_["plain-read-only"];
    }
  }

  // For camel naming the place and size come from the row: 4 lanes over the registers 0x4400,
  // 0x4404 and 0x4408 give 12 entries starting at 0x4400. For underscore naming they were set by
  // placePackedArrays or the map and are kept.
  void addFamily(std::vector<Accessor>& out, const Row& row, const Family& given) {
    Family family = given;
    if (block_.naming == Naming::Camel) {
      // A camel family spans its row's registers.
      if (row.array) fail(block_, row.line, "a packed entry family in a register array");
      // The accessor stores only the first register, so a gap in the run could not be expressed.
      for (size_t i = 1; i < row.regs.size(); ++i)
        if (row.regs[i] != row.regs[i - 1] + 4)
          fail(block_, row.line, "a packed entry family spans a run of registers");
      family.first = row.regs.front();
      family.entries = static_cast<uint32_t>(family.lanes.size() * row.regs.size());
    }
    // The first lane stands for the whole family in names and in the accessor's bits, so a family
    // must have at least one lane.
    const BitRange& first = family.lanes.front();
    auto fill = [&](Accessor& a) {
      a.lanes = family.lanes;
      a.entries = family.entries;
    };
    if (!family.readOnly)
      fill(add(out, Kind::EntrySet, true, family.first, first, family.nameBits));
    fill(add(out, Kind::EntryGet, true, family.first, first, family.nameBits));
    ++counts_["fields"];
    ++counts_["families"];
    ++counts_["packed"];
    if (family.readOnly) ++counts_["read-only"];
  }

  const Block& block_;
  std::map<std::string, uint64_t>& counts_;
};

// Register rows of one module in ascending address order, across its maps.
// Packed rows stand anywhere: they name their place by their first register.
void checkAscending(const std::vector<Block*>& module) {
  // These two are not reset between blocks, so the order holds across the maps of a module.
  // Comparing with the previous row's last register also stops rows from interleaving: 0x4404 may
  // not follow a row that runs from 0x4400 to 0x4408.
  bool any = false;
  uint32_t last = 0;
  for (const Block* block : module)
    for (const Row& row : block->rows) {
      if (row.packed) continue;
      if (any && row.regs.front() <= last)
        fail(*block, row.line, "rows are not in ascending address order");
      last = row.regs.back();
      any = true;
    }
}

// Bits of register `reg` that the packed array's elements hold.
uint32_t packedMaskIn(const PackedArray& a, uint32_t reg) {
  // The last register may be partly filled: with 10 elements, 4 to a register from 0x100, only
  // elements 8 and 9 lie in 0x108, so only the first two lanes count there.
  uint32_t mask = 0;
  std::vector<BitRange> lanes = a.lanes();
  for (uint32_t i = 0; i < a.elements; ++i)
    if (a.first + 4 * (i / a.perRegister) == reg) mask |= lanes[i % a.perRegister].mask();
  return mask;
}

// Places the packed arrays that a block's packed rows name among the fields of
// their first registers' rows, by their highest bit in that register.
void placePackedArrays(Block& block, const PackedTable* table, std::set<size_t>& placed) {
  for (const Row& row : block.rows) {
    if (!row.packed) continue;
    const uint32_t first = row.regs.front(), last = row.regs.back();
    if (!table) fail(block, row.line, "a packed row but no packed array table");
    Row* host = nullptr;
    for (Row& r : block.rows)
      if (!r.packed && r.regs.front() == first) host = &r;
    if (!host) fail(block, row.line, "no row of the first register of a packed array");
    bool found = false;
    for (size_t k = 0; k < table->arrays.size(); ++k) {
      const PackedArray& a = table->arrays[k];
      // Several arrays may cover the same span, and each one that matches is placed by the same
      // packed row.
      if (a.space != block.module.space || a.first != first || a.last() != last) continue;
      // The set is shared by all blocks of a run, so a table entry can be claimed only once
      // overall.
      if (!placed.insert(k).second) fail(block, row.line, "a packed array placed twice");
      found = true;
      Family family;
      family.lanes = a.lanes();
      family.readOnly = a.readOnly;
      family.first = a.first;
      family.entries = a.elements;
      // Two arrays starting at one register would otherwise both be named, say,
      // macBitWrite_4400_i, so their bits go into the name.
      family.nameBits = std::count_if(table->arrays.begin(), table->arrays.end(), [&](auto& b) {
                          return b.space == a.space && b.first == a.first;
                        }) > 1;
      // Inserting before the first item with a lower top bit keeps the highest-first order that
      // checkLayout demands.
      auto at = std::find_if(host->items.begin(), host->items.end(), [&](const Item& item) {
        auto* field = std::get_if<Field>(&item);
        uint32_t high = field ? field->bits.msb : std::get<Family>(item).highestBit();
        return high < family.highestBit();
      });
      host->items.insert(at, family);
      // Registers of the span after the first: no field of theirs under an element.
      for (const Row& r : block.rows)
        if (!r.packed && !r.array && r.regs.front() > first && r.regs.front() <= last)
          for (const Item& item : r.items)
            if (auto* field = std::get_if<Field>(&item);
                field && (field->bits.mask() & packedMaskIn(a, r.regs.front())))
              fail(block, r.line, "fields overlap the elements of a packed array");
    }
    if (!found)
      fail(block, row.line, "no packed array over this span in " + table->path);
  }
}

// Roles match on the block and the rule name, so one rename cannot hide an accessor from another.
void applyRoles(const std::vector<Block>& blocks, std::vector<Accessor>& accessors) {
  for (const Block& block : blocks)
    for (const Role& role : block.roles) {
      Accessor* found = nullptr;
      for (Accessor& a : accessors)
        if (a.block == block.stem && a.ruleName == role.ruleName) found = &a;
      if (!found) fail(block, role.line, "no accessor " + role.ruleName + " to rename");
      found->name = role.name;
      found->role = true;
    }
  // Checked after all renames and over every module, so a role may take a name that another
  // accessor gave up but not one still in use.
  std::set<std::string> names;
  for (const Accessor& a : accessors)
    if (!names.insert(a.name).second)
      throw std::runtime_error("accessor name produced twice: " + a.name);
}

// The counts an underscore map states, every one of them.
const char* const kUnderscoreCounts[] = {
    "rows",     "arrays",  "fields-rw", "fields-r",  "fields-v", "packed",    "setters",
    "getters",  "accessors", "indexed", "bit-write", "bit-read", "reg-write", "reg-read"};

void compare(const std::string& where, const std::map<std::string, uint64_t>& stated,
             const std::map<std::string, uint64_t>& produced, std::vector<std::string>& lines) {
  // Only stated keys are compared. A stated key that was never produced counts as 0, so stating 0
  // for it agrees.
  for (const auto& [key, value] : stated) {
    auto it = produced.find(key);
    uint64_t got = it == produced.end() ? 0 : it->second;
    if (got != value)
      lines.push_back(where + ": " + key + " " + std::to_string(value) + " stated, " +
                      std::to_string(got) + " produced");
  }
}

}  // namespace

// A plain or array field over 31:0 needs no masking and becomes a whole-register call. Entries and
// per-bit getters stay bit calls even at full width, because their index selects bits within the
// register: PerBitGet on 31:0 is a BitRead.
CoreCall coreCall(const Accessor& a) {
  const bool whole = isWhole(a.kind) || (a.bits.fullWidth() && !isEntry(a.kind) &&
                                         a.kind != Kind::PerBitGet);
  if (isSetter(a.kind)) return whole ? CoreCall::RegWrite : CoreCall::BitWrite;
  return whole ? CoreCall::RegRead : CoreCall::BitRead;
}

Production produce(const std::vector<Block>& given, const PackedTable* packed) {
  // Copied because placePackedArrays inserts families into the rows, while the caller's blocks
  // must stay as parsed.
  std::vector<Block> blocks = given;
  Production production;
  std::set<ModuleKey> finished;
  std::set<size_t> placed;
  std::set<std::string> stems;
  for (Block& block : blocks) {
    // A map's name names its counts and its source file.
    if (!stems.insert(block.stem).second)
      fail(block, 1, "two maps named " + block.stem);
    placePackedArrays(block, packed, placed);
  }
  for (size_t b = 0; b < blocks.size();) {
    const ModuleKey module = blocks[b].module;
    // Blocks are grouped by runs of equal module, so the order A, B, A fails at the third block
    // instead of yielding two groups for A.
    if (!finished.insert(module).second)
      fail(blocks[b], 1, "the maps of one module must stand together");
    std::vector<Block*> members;
    for (; b < blocks.size() && blocks[b].module == module; ++b) {
      if (!members.empty() && blocks[b].naming != members.front()->naming)
        fail(blocks[b], 1, "the maps of one module are named one way");
      members.push_back(&blocks[b]);
    }
    checkAscending(members);
    // Held back until all blocks of the module are done, so that its whole-register accessors
    // follow all its field accessors.
    std::vector<Accessor> registerSection;
    for (const Block* block : members) {
      BlockProducer producer(*block, production.counts[block->stem]);
      producer.fieldSection(production.accessors);
      producer.registerSection(registerSection);
    }
    production.accessors.insert(production.accessors.end(), registerSection.begin(),
                                registerSection.end());
  }
  applyRoles(blocks, production.accessors);
  return production;
}

// Collects every difference instead of stopping at the first; an empty result means that the
// counts agree.
std::vector<std::string> countMismatches(const std::vector<Block>& blocks,
                                         const PackedTable* packed,
                                         const Production& production) {
  std::vector<std::string> lines;
  static const std::map<std::string, uint64_t> kNone;
  for (const Block& block : blocks) {
    const std::string where = block.path + ":" + std::to_string(block.countsLine);
    auto produced = production.counts.find(block.stem);
    compare(where, block.counts, produced == production.counts.end() ? kNone : produced->second,
            lines);
    // An underscore map must state all fourteen counts, while a camel map is held only to those it
    // states.
    if (block.naming == Naming::Underscore)
      for (const char* key : kUnderscoreCounts)
        if (!block.counts.count(key))
          lines.push_back(block.path + ": count '" + key + "' not stated");
  }
  if (packed) {
    std::map<std::string, uint64_t> counted{{"arrays", packed->arrays.size()}};
    for (const PackedArray& a : packed->arrays) {
      counted["getter-only"] += a.readOnly;
      counted["elements"] += a.elements;
      // Widened before the product, so that it is formed in 64 bits and a large array cannot wrap
      // it.
      counted["element-bits"] += uint64_t(a.elements) * a.width;
    }
    compare(packed->path + ":" + std::to_string(packed->countsLine), packed->counts, counted,
            lines);
  }
  return lines;
}

}  // namespace regfields

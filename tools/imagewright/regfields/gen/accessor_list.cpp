#include "accessor_list.h"

#include <cstdio>
#include <set>
#include <stdexcept>

namespace regfields {

namespace {

[[noreturn]] void fail(const Block& block, int line, const std::string& what) {
  throw std::runtime_error(block.path + ":" + std::to_string(line) + ": " + what);
}

std::string hex4(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string fieldPart(const BitRange& bits) {
  if (bits.oneBit()) return "Bit" + std::to_string(bits.msb);
  return "Bits" + std::to_string(bits.msb) + "To" + std::to_string(bits.lsb);
}

// macReg + address + qualifier + field + kind suffix.
std::string ruleName(uint32_t reg, const std::string& qualifier, const BitRange* bits,
                     const char* suffix) {
  return "macReg" + hex4(reg) + qualifier + (bits ? fieldPart(*bits) : "") + suffix;
}

uint32_t highestBit(const Item& item) {
  if (auto* field = std::get_if<Field>(&item)) return field->bits.msb;
  return std::get<Family>(item).lanes.front().msb;
}

// Fields highest first, and no bit in two fields of one register.
void checkLayout(const Block& block, const Row& row) {
  uint32_t used = 0;
  for (size_t i = 0; i < row.items.size(); ++i) {
    const Item& item = row.items[i];
    if (i > 0 && highestBit(item) >= highestBit(row.items[i - 1]))
      fail(block, row.line, "fields are not listed highest first");
    std::vector<BitRange> ranges;
    if (auto* field = std::get_if<Field>(&item)) ranges.push_back(field->bits);
    else ranges = std::get<Family>(item).lanes;
    for (const BitRange& r : ranges) {
      if (used & r.mask()) fail(block, row.line, "fields overlap");
      used |= r.mask();
    }
  }
}

class BlockProducer {
 public:
  BlockProducer(const Block& block, std::map<std::string, uint64_t>& counts)
      : block_(block), counts_(counts) {}

  void fieldSection(std::vector<Accessor>& out) {
    for (const Row& row : block_.rows) {
      checkLayout(block_, row);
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
    std::map<uint32_t, bool> entries;  // address -> register array
    for (const Row& row : block_.rows) {
      for (uint32_t reg : row.regs)
        if (!entries.emplace(reg, row.array).second)
          fail(block_, row.line, "register " + hex4(reg) + " listed twice");
    }
    for (const ArrayCover& cover : block_.arrays) {
      for (uint32_t i = 0; i < cover.count; ++i) {
        auto it = entries.find(cover.base + 4 * i);
        if (it == entries.end() || it->second)
          fail(block_, cover.line, "an array covers registers that rows list");
        entries.erase(it);
      }
      entries.emplace(cover.base, true);
    }
    for (auto [reg, array] : entries) {
      add(out, array ? Kind::ArraySet : Kind::RegSet, false, reg, {31, 0},
          ruleName(reg, array ? "Array" : "", nullptr, "Set"));
      add(out, array ? Kind::ArrayGet : Kind::RegGet, false, reg, {31, 0},
          ruleName(reg, array ? "Array" : "", nullptr, "Get"));
      ++counts_["registers"];
    }
  }

 private:
  Accessor& add(std::vector<Accessor>& out, Kind kind, bool fieldSection, uint32_t reg,
                BitRange bits, std::string name) {
    Accessor a;
    a.name = a.ruleName = std::move(name);
    a.kind = kind;
    a.fieldSection = fieldSection;
    a.module = block_.module;
    a.block = block_.stem;
    a.reg = reg;
    a.bits = bits;
    ++counts_[fieldSection ? "field-section" : "register-section"];
    ++counts_["accessors"];
    return out.emplace_back(std::move(a));
  }

  void addField(std::vector<Accessor>& out, const Row& row, uint32_t reg, const Field& field) {
    const BitRange& bits = field.bits;
    std::string qualifier = row.array ? "Array" : "";
    if (field.perBit && (field.readOnly || row.array))
      fail(block_, row.line, "a per-bit field is read-write and not in an array");
    if (!field.readOnly)
      add(out, row.array ? Kind::ArrayFieldSet : Kind::FieldSet, true, reg, bits,
          ruleName(reg, qualifier, &bits, "Set"));
    if (field.perBit)
      add(out, Kind::PerBitGet, true, reg, bits, ruleName(reg, qualifier, &bits, "GetBit"));
    else
      add(out, row.array ? Kind::ArrayFieldGet : Kind::FieldGet, true, reg, bits,
          ruleName(reg, qualifier, &bits, "Get"));

    ++counts_["fields"];
    if (field.readOnly) ++counts_["read-only"];
    if (bits.oneBit()) ++counts_["one-bit"];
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

  void addFamily(std::vector<Accessor>& out, const Row& row, const Family& family) {
    if (row.array) fail(block_, row.line, "a packed entry family in a register array");
    for (size_t i = 1; i < row.regs.size(); ++i)
      if (row.regs[i] != row.regs[i - 1] + 4)
        fail(block_, row.line, "a packed entry family spans a run of registers");
    uint32_t reg = row.regs.front();
    const BitRange& first = family.lanes.front();
    auto fill = [&](Accessor& a) {
      a.lanes = family.lanes;
      a.entries = static_cast<uint32_t>(family.lanes.size() * row.regs.size());
    };
    if (!family.readOnly)
      fill(add(out, Kind::EntrySet, true, reg, first, ruleName(reg, "Entry", &first, "Set")));
    fill(add(out, Kind::EntryGet, true, reg, first, ruleName(reg, "Entry", &first, "Get")));
    ++counts_["fields"];
    ++counts_["families"];
    if (family.readOnly) ++counts_["read-only"];
  }

  const Block& block_;
  std::map<std::string, uint64_t>& counts_;
};

// Rows of one module in ascending address order, across its maps.
void checkAscending(const std::vector<const Block*>& module) {
  bool any = false;
  uint32_t last = 0;
  for (const Block* block : module)
    for (const Row& row : block->rows) {
      if (any && row.regs.front() <= last)
        fail(*block, row.line, "rows are not in ascending address order");
      last = row.regs.back();
      any = true;
    }
}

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
  std::set<std::string> names;
  for (const Accessor& a : accessors)
    if (!names.insert(a.name).second)
      throw std::runtime_error("accessor name produced twice: " + a.name);
}

}  // namespace

Production produce(const std::vector<Block>& blocks) {
  Production production;
  std::set<uint32_t> finished;
  for (size_t b = 0; b < blocks.size();) {
    uint32_t module = blocks[b].module;
    if (!finished.insert(module).second)
      fail(blocks[b], 1, "the maps of one module must stand together");
    std::vector<const Block*> members;
    for (; b < blocks.size() && blocks[b].module == module; ++b) members.push_back(&blocks[b]);
    checkAscending(members);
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

std::vector<std::string> countMismatches(const std::vector<Block>& blocks,
                                         const Production& production) {
  std::vector<std::string> lines;
  for (const Block& block : blocks) {
    auto produced = production.counts.find(block.stem);
    for (const auto& [key, stated] : block.counts) {
      uint64_t got = 0;
      if (produced != production.counts.end()) {
        auto it = produced->second.find(key);
        if (it != produced->second.end()) got = it->second;
      }
      if (got != stated)
        lines.push_back(block.path + ":" + std::to_string(block.countsLine) + ": " + key +
                        " " + std::to_string(stated) + " stated, " + std::to_string(got) +
                        " produced");
    }
  }
  return lines;
}

}  // namespace regfields

// The MACsec records' entry layouts, parsed from macsec_layouts.txt: a
// transcription typed apart from the library's layouts, and the test's own
// packing of a record into entry words from it.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace merrowtest {

struct LayoutMember {
  unsigned width, lo, hi;
  unsigned entry;  // 0: the record's (first) entry, 1: its second
};

struct RecordLayout {
  unsigned words = 0;
  std::vector<LayoutMember> members;
  std::vector<std::pair<unsigned, unsigned>> zero;  // {lo, hi}, always 0
};

// By record name; fails the test and returns what it read on a bad line.
std::map<std::string, RecordLayout> readMacsecLayouts();

// The words of one entry (`entry` 0 or 1) holding the members, blockWords long.
std::vector<std::uint16_t> packEntry(const RecordLayout& l, std::span<const std::uint32_t> members,
                                     unsigned entry, std::size_t blockWords);

inline std::uint32_t cutToWidth(std::uint32_t v, unsigned width) {
  return width >= 32 ? v : v & ((1u << width) - 1);
}

}  // namespace merrowtest

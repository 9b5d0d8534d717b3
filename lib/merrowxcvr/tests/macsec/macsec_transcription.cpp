/*
 * Parses record layouts from a text format and packs member values into 16-bit words by them.
 * readMacsecLayouts hands each member token to parseMember, which yields a width, a bit range and
 * an entry number, and packEntry then places each value's low bits at those positions. Values are
 * matched to members by index, so their order in the text matters.
 */
#include "macsec_transcription.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace merrowtest {
namespace {

// Takes width@[A|B]hi[:lo]: "16@B31:16" gives width 16, entry 1, hi 31, lo 16, and "1@5" gives hi
// and lo 5. Without an '@' it returns false; a missing number makes std::stoul throw.
bool parseMember(const std::string& tok, LayoutMember& m) {
  const auto at = tok.find('@');
  if (at == std::string::npos) return false;
  m.width = static_cast<unsigned>(std::stoul(tok.substr(0, at)));
  std::string bits = tok.substr(at + 1);
  m.entry = 0;
  if (!bits.empty() && (bits[0] == 'A' || bits[0] == 'B')) {
    m.entry = bits[0] == 'B';
    bits.erase(0, 1);
  }
  const auto colon = bits.find(':');
  m.hi = static_cast<unsigned>(std::stoul(bits.substr(0, colon)));
  m.lo = colon == std::string::npos ? m.hi : static_cast<unsigned>(std::stoul(bits.substr(colon + 1)));
  return true;
}

}  // namespace

std::map<std::string, RecordLayout> readMacsecLayouts() {
  std::map<std::string, RecordLayout> out;
  std::ifstream in(MERROWXCVR_MACSEC_LAYOUTS);
  EXPECT_TRUE(in.good()) << MERROWXCVR_MACSEC_LAYOUTS;
  std::string line, tok;
  RecordLayout* current = nullptr;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    while (words >> tok) {
      if (tok == "record") {
        std::string name;
        words >> name;
        // Pointers to std::map elements survive later insertions.
        current = &out[name];
        words >> current->words;
      } else if (tok == "zero") {
        std::string name;
        words >> name;
        current = nullptr;
        for (std::string bits; words >> bits;) {
          LayoutMember m;
          EXPECT_TRUE(parseMember("0@" + bits, m)) << line;
          out[name].zero.push_back({m.lo, m.hi});
        }
      } else {
        LayoutMember m;
        EXPECT_TRUE(current && parseMember(tok, m)) << line;
        if (current) current->members.push_back(m);
      }
    }
  }
  return out;
}

std::vector<std::uint16_t> packEntry(const RecordLayout& l, std::span<const std::uint32_t> members,
                                     unsigned entry, std::size_t blockWords) {
  std::vector<std::uint16_t> w(blockWords, 0);
  for (std::size_t k = 0; k < l.members.size() && k < members.size(); ++k) {
    const LayoutMember& m = l.members[k];
    if (m.entry != entry) continue;
    // Placement uses lo and width, not hi: lo 14 with width 4 fills bits 14-15 of word 0 and bits
    // 0-1 of word 1.
    for (unsigned bit = 0; bit < m.width; ++bit)
      if ((members[k] >> bit) & 1u) w[(m.lo + bit) / 16] |= static_cast<std::uint16_t>(1u << ((m.lo + bit) % 16));
  }
  return w;
}

}  // namespace merrowtest

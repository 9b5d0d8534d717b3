/*
 * Reads the text table named by MERROWXCVR_ALARM_TABLE into the Transcription that the alarm tests
 * compare the library with. parse() goes line by line, picks the row type by the first word and
 * hands the columns to small readers that build on one another. Bad input throws, so a damaged
 * table cannot pass as a shorter one. transcription() parses on first use and then returns the
 * same object. Rows keep their file order, and tests rely on it for register sequences.
 */
#include "alarm_transcription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace merrowtest::alarms {
namespace {

[[noreturn]] void bad(const std::string& what) { throw std::runtime_error(what); }

// An empty string gives no items, and a separator at the end adds none: "a," gives just "a".
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) out.push_back(item);
  return out;
}

unsigned number(const std::string& s, int base = 10) {
  std::size_t used = 0;
  const unsigned long v = std::stoul(s, &used, base);
  // stoul stops at the first character it cannot use, so "12x" would otherwise pass as 12.
  if (used != s.size()) bad("not a number: " + s);
  return static_cast<unsigned>(v);
}

Reg reg(const std::string& s) {
  const auto parts = split(s, '.');
  // Fixed widths catch a dropped digit: "1E.CC00" passes, "1E.CC0" does not.
  if (parts.size() != 2 || parts[0].size() != 2 || parts[1].size() != 4) bad("register " + s);
  return {number(parts[0], 16), number(parts[1], 16)};
}

// "all", "a-b" or "a,b,...".
std::uint32_t kinds(const std::string& s) {
  if (s == "all") return 0x1F;
  std::uint32_t k = 0;
  // "2-4" gives bits 2 to 4, 0x1C. "0,1" is three characters long too, but goes on to the comma
  // case and gives 0x03.
  if (s.size() == 3 && s[1] == '-') {
    for (unsigned i = number(s.substr(0, 1)); i <= number(s.substr(2)); ++i) k |= 1u << i;
    return k;
  }
  for (const auto& part : split(s, ',')) k |= 1u << number(part);
  return k;
}

// "MM.RRRR[,MM.RRRR][@kinds]".
KindReg kindReg(const std::string& s) {
  KindReg r;
  std::string regs = s;
  if (const auto at = s.find('@'); at != std::string::npos) {
    r.kinds = kinds(s.substr(at + 1));
    regs = s.substr(0, at);
  }
  const auto parts = split(regs, ',');
  r.reg = reg(parts.at(0));
  // A second register is the one TARVO uses: "01.D000,01.F000" means 01.F000 there and 01.D000
  // elsewhere.
  r.tarvo = parts.size() > 1 ? reg(parts[1]) : r.reg;
  return r;
}

std::uint16_t bit(const std::string& s) {
  return s == "-" ? 0 : static_cast<std::uint16_t>(1u << number(s));
}

Transcription parse() {
  Transcription t;
  std::ifstream in(MERROWXCVR_ALARM_TABLE);
  if (!in) bad("cannot open " MERROWXCVR_ALARM_TABLE);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w[0] == "alarm") {
      if (w.size() != 13) bad("alarm row: " + line);
      AlarmRow a;
      a.no = number(w[1]);
      a.name = w[2];
      a.status = kindReg(w[3]);
      a.statusBit = bit(w[4]);
      a.statusExtra = bit(w[5]);
      a.clearRaises = w[6] == "clear";
      if (w[6] != "clear" && w[6] != "set") bad("sense: " + line);
      a.statusKinds = kinds(w[7]);
      a.enable = kindReg(w[8]);
      a.enableBit = bit(w[9]);
      a.enableExtra = bit(w[10]);
      a.enableKinds = kinds(w[11]);
      std::string ff = w[12];
      a.ff01Kinds = 0x1F;
      // "1@1-4" gives bit 0x0002 on kinds 1 to 4; without "@" the bits hold for all five kinds.
      if (const auto at = ff.find('@'); at != std::string::npos) {
        a.ff01Kinds = kinds(ff.substr(at + 1));
        ff = ff.substr(0, at);
      }
      if (ff != "-")
        for (const auto& b : split(ff, ',')) a.ff01 |= bit(b);
      // Tests index alarms by number, so a gap or a repeated number must stop the parse.
      if (a.no != t.alarms.size()) bad("alarms out of order: " + line);
      t.alarms.push_back(a);
    } else if (w[0] == "group") {
      t.groups.push_back({w.at(1), number(w.at(2)), number(w.at(3))});
    } else if (w[0] == "tree") {
      if (w.size() != 6) bad("tree row: " + line);
      TreeRow r;
      r.kinds = kinds(w[1]);
      // "V2" means bit 2 of 1E.FC01; any other letter means 1E.FC00.
      r.vendor = w[2][0] == 'V';
      r.topBit = number(w[2].substr(1));
      if (w[3] != "-")
        for (const auto& s : split(w[3], ',')) r.reads.push_back(reg(s));
      if (w[4] != "-") {
        const auto parts = split(w[4], ':');
        r.bitReg = reg(parts.at(0));
        r.bit = number(parts.at(1));
      }
      r.status = kindReg(w[5]);
      t.tree.push_back(r);
    } else if (w[0] == "raw" || w[0] == "setter") {
      auto& list = w[0] == "raw" ? t.raw : t.setter;
      for (std::size_t i = 1; i < w.size(); ++i) list.push_back(kindReg(w[i]));
    } else {
      bad("unknown line: " + line);
    }
  }
  return t;
}

}  // namespace

std::vector<Reg> Transcription::statusRegisters(std::uint32_t kind) const {
  std::vector<Reg> out;
  for (const AlarmRow& a : alarms) {
    if (!a.reportedOn(kind)) continue;
    const Reg r = a.status.forKind(kind);
    // Alarms share registers; each is listed once, where it first appears.
    if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  }
  return out;
}

const Transcription& transcription() {
  // If parse() throws, t stays uninitialized and the next call parses again.
  static const Transcription t = parse();
  return t;
}

}  // namespace merrowtest::alarms

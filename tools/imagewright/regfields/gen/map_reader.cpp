#include "map_reader.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace regfields {
namespace {

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(trim(s.substr(start, at - start)));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

struct LineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) { throw LineError(what); }

uint32_t number(std::string_view text, int base) {
  std::string s = trim(text);
  std::string_view digits = s;
  if (base == 16) {
    if (!startsWith(digits, "0x")) fail("expected a hexadecimal number: '" + s + "'");
    digits.remove_prefix(2);
  }
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
    fail("bad number '" + s + "'");
  return value;
}

uint32_t address(std::string_view text) {
  uint32_t a = number(text, 16);
  if (a % 4 != 0) fail("register address not a multiple of 4: " + trim(text));
  return a;
}

BitRange bitRange(std::string_view text) {
  std::string s = trim(text);
  BitRange r;
  size_t colon = s.find(':');
  if (colon == std::string::npos) {
    r.msb = r.lsb = number(s, 10);
  } else {
    r.msb = number(std::string_view(s).substr(0, colon), 10);
    r.lsb = number(std::string_view(s).substr(colon + 1), 10);
  }
  if (r.msb > 31 || r.lsb > r.msb) fail("bad bit range '" + s + "'");
  return r;
}

// "0x2000", "0x3208-0x320C (2)", "0x2000, 0x2010", "register array at 0x2800".
void readRegisters(const std::string& text, Row& row) {
  if (startsWith(text, "register array at ")) {
    row.array = true;
    row.regs.push_back(address(text.substr(18)));
    return;
  }
  if (text.find('-') != std::string::npos) {
    size_t dash = text.find('-');
    size_t open = text.find('(');
    size_t close = text.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
      fail("run without its count: '" + text + "'");
    uint32_t first = address(text.substr(0, dash));
    uint32_t last = address(text.substr(dash + 1, open - dash - 1));
    uint32_t count = number(text.substr(open + 1, close - open - 1), 10);
    if (last < first || (last - first) / 4 + 1 != count)
      fail("run " + text + " does not hold its count of registers");
    for (uint32_t a = first; a <= last; a += 4) row.regs.push_back(a);
    return;
  }
  for (const std::string& part : split(text, ',')) {
    uint32_t a = address(part);
    if (!row.regs.empty() && a <= row.regs.back()) fail("register list not ascending");
    row.regs.push_back(a);
  }
}

// One field token: "31:16", "4 ro", "2..0", "11:8 per-bit", "entries 14:12 / 6:4".
void readField(const std::string& token, std::vector<Item>& items) {
  std::vector<std::string> words;
  std::istringstream in(token);
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) fail("empty field");
  if (words[0] == "entries") {
    Family family;
    std::string rest = trim(std::string_view(token).substr(token.find("entries") + 7));
    if (rest.ends_with(" ro")) {
      family.readOnly = true;
      rest.resize(rest.size() - 3);
    }
    for (const std::string& lane : split(rest, '/')) family.lanes.push_back(bitRange(lane));
    if (family.lanes.size() < 2 || family.lanes.size() > 4)
      fail("a packed entry family has two to four lanes");
    items.push_back(family);
    return;
  }
  Field field;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "ro") field.readOnly = true;
    else if (words[i] == "per-bit") field.perBit = true;
    else fail("unknown qualifier '" + words[i] + "'");
  }
  size_t dots = words[0].find("..");
  if (dots == std::string::npos) {
    field.bits = bitRange(words[0]);
    items.push_back(field);
    return;
  }
  uint32_t high = number(words[0].substr(0, dots), 10);
  uint32_t low = number(words[0].substr(dots + 2), 10);
  if (high > 31 || low >= high) fail("bad bit run '" + words[0] + "'");
  for (uint32_t bit = high + 1; bit-- > low;) {
    field.bits = {bit, bit};
    items.push_back(field);
  }
}

Row readRow(const std::string& line) {
  std::vector<std::string> cells = split(line, '|');
  if (cells.size() != 4 || !cells.front().empty() || !cells.back().empty())
    fail("a row has two cells: | registers | fields |");
  Row row;
  readRegisters(cells[1], row);
  if (cells[2] == "none") {
    row.fieldless = true;
    return row;
  }
  for (const std::string& token : split(cells[2], ',')) readField(token, row.items);
  return row;
}

// "array at 0x2100 over 0x2100-0x213C (16)"
ArrayCover readArray(const std::string& line) {
  std::istringstream in(line);
  std::string array, at, base, over, run, count;
  in >> array >> at >> base >> over >> run >> count;
  if (at != "at" || over != "over" || count.empty()) fail("expected 'array at B over F-L (n)'");
  const uint32_t start = address(base);
  Row covered;
  readRegisters(run + " " + count, covered);
  if (covered.regs.front() != start) fail("an array begins at its base");
  return ArrayCover{0, start, static_cast<uint32_t>(covered.regs.size())};
}

// "counts registers 79, fields 181, ..."
void readCounts(const std::string& line, Block& block) {
  for (const std::string& part : split(line.substr(7), ',')) {
    size_t space = part.rfind(' ');
    if (space == std::string::npos) fail("expected 'name number' in counts");
    std::string key = trim(part.substr(0, space));
    if (!block.counts.emplace(key, number(part.substr(space + 1), 10)).second)
      fail("count '" + key + "' given twice");
  }
}

}  // namespace

Block readMapFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot open");
  Block block;
  block.path = path;
  size_t slash = path.find_last_of('/');
  block.stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
  block.stem = block.stem.substr(0, block.stem.rfind('.'));
  bool haveModule = false;
  int lineNo = 0;
  for (std::string raw; std::getline(in, raw);) {
    ++lineNo;
    std::string line = trim(raw);
    try {
      if (line.empty() || line[0] == '#') continue;
      if (startsWith(line, "| Register |") || startsWith(line, "|---")) continue;
      if (line[0] == '|') {
        Row row = readRow(line);
        row.line = lineNo;
        block.rows.push_back(std::move(row));
      } else if (startsWith(line, "module ")) {
        block.module = number(line.substr(7), 16);
        haveModule = true;
      } else if (startsWith(line, "counts ")) {
        readCounts(line, block);
        block.countsLine = lineNo;
      } else if (startsWith(line, "array at ")) {
        ArrayCover cover = readArray(line);
        cover.line = lineNo;
        block.arrays.push_back(cover);
      } else if (startsWith(line, "role ")) {
        std::istringstream words(line);
        Role role{lineNo, {}, {}};
        std::string keyword, replaces, extra;
        words >> keyword >> role.name >> replaces >> role.ruleName >> extra;
        if (replaces != "replaces" || role.ruleName.empty() || !extra.empty())
          fail("expected 'role NAME replaces RULE-NAME'");
        block.roles.push_back(role);
      } else {
        fail("unknown line");
      }
    } catch (const LineError& e) {
      throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": " + e.what());
    }
  }
  if (!haveModule) throw std::runtime_error(path + ": no module line");
  return block;
}

}  // namespace regfields

/*
 * Parses register map files into Blocks and the packed array table into a PackedTable, one line at
 * a time. readLines drops blank and comment lines and hands each remaining line to a lambda in
 * readMapFile or readPackedTable, which picks a parser by how the line begins. The parsers report
 * a fault through fail, and readLines adds the path and line number to it. A table row can be read
 * only after the module and naming lines, because these decide its grammar and the digits of its
 * addresses. Checks here stay within one line, apart from repeated counts and the module and
 * naming lines; order and overlap between rows are not examined.
 */
#include "map_reader.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace regfields {
namespace {

// Stripping '\r' lets a file with CRLF line ends read the same as one with LF. A string of blanks
// gives an empty string; without that early return, substr would be given npos and throw.
std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// Empty parts are kept: "a,,b" gives three parts and an empty string gives one empty part.
// rowCells relies on this to see the empty text outside a row's outer bars. For the last part `at`
// is npos, and substr cuts the oversized length to what remains.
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

// A type of its own, so that readLines adds a position to parse faults only and lets other runtime
// errors, such as a file that cannot be opened, pass unchanged.
struct LineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// [[noreturn]] lets a function such as spaceNamed end in a call to fail without a return statement
// after it.
[[noreturn]] void fail(const std::string& what) { throw LineError(what); }

// Accepts text only if it is a number from end to end. from_chars does not take a "0x" prefix
// itself, so it is checked and removed first. For an unsigned type it also refuses a minus sign,
// and it sets ec when the value does not fit 32 bits. "12a" fails because parsing stops before the
// end.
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

// Takes hexadecimal digits of either case and any number of them; spaceAddress is the stricter
// form.
uint32_t address(std::string_view text) {
  uint32_t a = number(text, 16);
  if (a % 4 != 0) fail("register address not a multiple of 4: " + trim(text));
  return a;
}

// An address of a space written with its number of digits: four upper-case
// hexadecimal digits in the MAC space, three in the indirect space (below
// 0x400, the reach of the window's 8-bit word address).
uint32_t spaceAddress(std::string_view text, Space space) {
  std::string s = trim(text);
  size_t digits = space == Space::Mac ? 4 : 3;
  // The scan starts at index 2 to skip "0x", which number checks later. In the indirect space
  // "0x054" passes with 3 + 2 characters, while "0x54" and "0x0054" fail.
  if (s.size() != digits + 2 ||
      s.find_first_not_of("0123456789ABCDEF", 2) != std::string::npos)
    fail("'" + s + "' is not " + std::to_string(digits) + " upper-case hexadecimal digits");
  uint32_t a = address(s);
  if (space == Space::Indirect && a >= 0x400) fail("indirect address beyond 0x3FC: " + s);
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
  // Testing msb against 31 also bounds lsb, since lsb may not exceed msb. "15:8" gives msb 15 and
  // lsb 8, "19" gives 19 for both, and "8:15" is refused.
  if (r.msb > 31 || r.lsb > r.msb) fail("bad bit range '" + s + "'");
  return r;
}

// "0x2000", "0x3208-0x320C (2)", "0x2000, 0x2010", "register array at 0x2800".
void readRegisters(const std::string& text, Row& row) {
  // Only the base is stored; the stride is left to the caller. The 18 below is the length of this
  // prefix.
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
    // The order of the tests matters: last - first would wrap if last were lower. For
    // "0x3208-0x320C (2)" the difference is 4, and 4 / 4 + 1 = 2 matches the stated count.
    if (last < first || (last - first) / 4 + 1 != count)
      fail("run " + text + " does not hold its count of registers");
    for (uint32_t a = first; a <= last; a += 4) row.regs.push_back(a);
    return;
  }
  for (const std::string& part : split(text, ',')) {
    uint32_t a = address(part);
    // Using <= refuses a repeated address as well as a descending one.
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
    // Lanes are separated by '/' because the comma already separates the tokens of a cell.
    // "entries 14:12 / 6:4" gives the lanes 14:12 and 6:4 in the order written, and a closing "
    // ro" applies to the whole family.
    std::string rest = trim(std::string_view(token).substr(token.find("entries") + 7));
    if (rest.ends_with(" ro")) {
      family.readOnly = true;
      rest.resize(rest.size() - 3);
    }
    for (const std::string& lane : split(rest, '/')) family.lanes.push_back(bitRange(lane));
    if (family.lanes.size() < 2 || family.lanes.size() > 4)
      fail("a packed entry family has two to four lanes");
    items.emplace_back(std::in_place_type<Family>, std::move(family));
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
    items.emplace_back(std::in_place_type<Field>, field);
    return;
  }
  uint32_t high = number(words[0].substr(0, dots), 10);
  uint32_t low = number(words[0].substr(dots + 2), 10);
  // A run needs at least two bits, so "4..4" is refused; a single bit is written "4".
  if (high > 31 || low >= high) fail("bad bit run '" + words[0] + "'");
  // Emits one single-bit field per bit, highest first, each with the token's qualifiers. The
  // comparison happens before the decrement, so "2..0" starts from 3 and yields 2, 1, 0. A plain
  // `bit >= low` test on an unsigned counter would never end when low is 0.
  for (uint32_t bit = high + 1; bit-- > low;) {
    field.bits = {bit, bit};
    items.emplace_back(std::in_place_type<Field>, field);
  }
}

std::vector<std::string> rowCells(const std::string& line) {
  std::vector<std::string> cells = split(line, '|');
  // The outer bars leave an empty part at each end, so four parts mean two cells. This minimum
  // lets the row readers use cells[0] and cells[1].
  if (cells.size() < 4 || !cells.front().empty() || !cells.back().empty())
    fail("a row is | cell | cell ... |");
  return std::vector<std::string>(cells.begin() + 1, cells.end() - 1);
}

Row readCamelRow(const std::vector<std::string>& cells) {
  Row row;
  readRegisters(cells[0], row);
  // The "register array at" form states no stride, so consecutive 32-bit registers are assumed.
  if (row.array) row.stride = 4;
  if (cells[1] == "none") {
    row.fieldless = true;
    return row;
  }
  for (const std::string& token : split(cells[1], ',')) readField(token, row.items);
  return row;
}

// Register cell: "0x0100", or "0x0600 + 0x80*i" for a register array.
void readUnderscoreRegister(const std::string& text, Space space, Row& row) {
  size_t plus = text.find('+');
  if (plus == std::string::npos) {
    row.regs.push_back(spaceAddress(text, space));
    return;
  }
  if (space != Space::Mac) fail("register arrays occur only in the MAC space");
  std::string stride = trim(std::string_view(text).substr(plus + 1));
  if (!stride.ends_with("*i")) fail("expected 'BASE + STRIDE*i': '" + text + "'");
  row.array = true;
  row.regs.push_back(spaceAddress(text.substr(0, plus), space));
  row.stride = number(stride.substr(0, stride.size() - 2), 16);
  // Zero is a multiple of 4, so the lower bound is what refuses a stride of 0. "0x80*i" loses its
  // last two characters and gives 128, the largest allowed.
  if (row.stride % 4 != 0 || row.stride < 4 || row.stride > 0x80)
    fail("an array stride is a multiple of 4 from 0x4 to 0x80: '" + text + "'");
}

// Packed row: "| 0x054-0x060 | packed array |", "| 0x6060 | packed array |".
void readPackedSpan(const std::string& text, Space space, Row& row) {
  // For a packed row, regs holds the two ends of the span and not a list of its registers.
  // "0x054-0x060" stores 0x054 and 0x060 although it spans four registers, and a single register
  // is stored twice. Code that walks regs must look at `packed` first.
  row.packed = true;
  size_t dash = text.find('-');
  uint32_t first = spaceAddress(text.substr(0, dash), space);
  uint32_t last = dash == std::string::npos ? first : spaceAddress(text.substr(dash + 1), space);
  if (last < first) fail("a packed span runs upward: '" + text + "'");
  row.regs = {first, last};
}

// One field token: "15:8", "19", "8 r", "31:28 v".
void readUnderscoreField(const std::string& token, std::vector<Item>& items) {
  // Splitting on blanks means a range must be written without spaces: "15 : 8" would take ":" as
  // its suffix and fail. An empty token leaves `bits` empty, which bitRange refuses.
  std::istringstream in(token);
  std::string bits, suffix, extra;
  in >> bits >> suffix >> extra;
  Field field;
  field.bits = bitRange(bits);
  if (suffix == "r") field.readOnly = true;
  else if (suffix == "v") field.perBit = true;
  else if (!suffix.empty()) fail("unknown suffix '" + suffix + "' (r or v)");
  if (!extra.empty()) fail("one suffix at most: '" + token + "'");
  items.emplace_back(std::in_place_type<Field>, field);
}

Row readUnderscoreRow(const std::vector<std::string>& cells, Space space) {
  Row row;
  const std::string& fields = cells[1];
  // Tested before the register cell is read, since a span such as "0x054-0x060" is not valid input
  // for readUnderscoreRegister.
  if (fields == "packed array" || fields == "packed arrays") {
    readPackedSpan(cells[0], space, row);
    return row;
  }
  readUnderscoreRegister(cells[0], space, row);
  if (fields == "(whole register only)") {
    row.fieldless = true;
    return row;
  }
  for (const std::string& token : split(fields, ',')) readUnderscoreField(token, row.items);
  return row;
}

// "array at 0x2100 over 0x2100-0x213C (16)"
ArrayCover readArray(const std::string& line) {
  std::istringstream in(line);
  std::string array, at, base, over, run, count;
  in >> array >> at >> base >> over >> run >> count;
  // Extraction stops at the first missing word, so a non-empty count proves that all the words
  // before it were found.
  if (at != "at" || over != "over" || count.empty()) fail("expected 'array at B over F-L (n)'");
  const uint32_t start = address(base);
  Row covered;
  // Reuses the run check of readRegisters: 0x2100-0x213C spans 0x3C, and 0x3C / 4 + 1 = 16 must
  // equal the "(16)". An array of one register still needs both ends, as in "0x2100-0x2100 (1)".
  readRegisters(run + " " + count, covered);
  if (covered.regs.front() != start) fail("an array begins at its base");
  return ArrayCover{0, start, static_cast<uint32_t>(covered.regs.size())};
}

// "counts registers 79, fields 181, ..."
void readCounts(const std::string& line, std::map<std::string, uint64_t>& counts) {
  for (const std::string& part : split(line.substr(7), ',')) {
    // Splitting at the last space lets a count's name contain spaces itself.
    size_t space = part.rfind(' ');
    if (space == std::string::npos) fail("expected 'name number' in counts");
    std::string key = trim(part.substr(0, space));
    // emplace leaves an existing key alone and reports false. The map is shared by all counts
    // lines of a file, so a repeat on a later line is caught too.
    if (!counts.emplace(key, number(part.substr(space + 1), 10)).second)
      fail("count '" + key + "' given twice");
  }
}

Space spaceNamed(const std::string& word) {
  if (word == "mac") return Space::Mac;
  if (word == "indirect") return Space::Indirect;
  fail("unknown space '" + word + "' (mac or indirect)");
}

// "module 0x3000" (the MAC space), "module mac 0x0000", "module indirect 0x000".
ModuleKey readModule(const std::string& line) {
  std::istringstream in(line.substr(7));
  std::string first, second, extra;
  in >> first >> second >> extra;
  if (!extra.empty()) fail("expected 'module [mac|indirect] ADDRESS'");
  // The one-word form checks neither the number of digits nor the alignment; the two-word form
  // goes through spaceAddress, which checks both.
  if (second.empty()) return {Space::Mac, number(first, 16)};
  Space space = spaceNamed(first);
  return {space, spaceAddress(second, space)};
}

// "maps/4400-4FE0.map" gives "4400-4FE0". Only the last extension is removed, and a name without a
// dot is kept whole.
std::string stemOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
  return stem.substr(0, stem.rfind('.'));
}

// Calls `line` for every line that is not blank or a comment, and turns a
// LineError into "path:line: what".
template <typename F>
void readLines(const std::string& path, F&& line) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot open");
  int lineNo = 0;
  for (std::string raw; std::getline(in, raw);) {
    // Counted before blank and comment lines are skipped, so that the numbers in messages match
    // the file.
    ++lineNo;
    std::string text = trim(raw);
    // '#' starts a comment only as the first non-blank character; later in a line it is ordinary
    // text.
    if (text.empty() || text[0] == '#') continue;
    try {
      line(text, lineNo);
    } catch (const LineError& e) {
      throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": " + e.what());
    }
  }
}

// The heading and rule lines of a table.
bool isTableHeading(const std::string& line) {
  // These lines also begin with '|', so callers must test for them before treating a line as a
  // row.
  return startsWith(line, "|---") || startsWith(line, "| Register |") ||
         startsWith(line, "| Space |");
}

// "| mac | 0x55A0 | 32 | 8 | 4 | 0 | 2 | rw |"
PackedArray readPackedArray(const std::string& line) {
  std::vector<std::string> cells = rowCells(line);
  if (cells.size() != 8) fail("a packed array row has eight cells");
  PackedArray a;
  a.space = spaceNamed(cells[0]);
  a.first = spaceAddress(cells[1], a.space);
  a.elements = number(cells[2], 10);
  a.perRegister = number(cells[3], 10);
  a.laneStep = number(cells[4], 10);
  a.firstShift = number(cells[5], 10);
  a.width = number(cells[6], 10);
  if (cells[7] == "r") a.readOnly = true;
  else if (cells[7] != "rw") fail("access is rw or r");
  if (a.elements == 0 || a.width == 0 || a.width > 32)
    fail("an array has elements of 1 to 32 bits");
  if (a.perRegister == 0 || a.perRegister > 16) fail("one to sixteen elements per register");
  if (a.perRegister > 1 && a.laneStep < a.width) fail("lanes overlap");
  // The sum is made in 64 bits so that large table values cannot wrap below the limit, and
  // perRegister is already known not to be 0. With 8 lanes, step 4, shift 0 and width 2 it is 0 +
  // 4 * 7 + 2 = 30, which fits.
  if (uint64_t(a.firstShift) + uint64_t(a.laneStep) * (a.perRegister - 1) + a.width > 32)
    fail("the last lane runs past bit 31");
  if (a.space == Space::Indirect && a.last() >= 0x400) fail("runs past indirect 0x3FC");
  return a;
}

}  // namespace

Block readMapFile(const std::string& path) {
  Block block;
  block.path = path;
  block.stem = stemOf(path);
  bool haveModule = false, haveNaming = false;
  readLines(path, [&](const std::string& line, int lineNo) {
    if (isTableHeading(line)) return;
    if (line[0] == '|') {
      if (!haveModule || !haveNaming) fail("a row before the module and naming lines");
      std::vector<std::string> cells = rowCells(line);
      if (cells.size() != 2) fail("a row has two cells: | registers | fields |");
      Row row = block.naming == Naming::Camel ? readCamelRow(cells)
                                              : readUnderscoreRow(cells, block.module.space);
      // The row readers do not know their position, so the line number is stored here for messages
      // about the row.
      row.line = lineNo;
      block.rows.push_back(std::move(row));
    } else if (startsWith(line, "module ")) {
      block.module = readModule(line);
      haveModule = true;
    } else if (startsWith(line, "naming ")) {
      std::string naming = trim(line.substr(7));
      if (naming == "camel") block.naming = Naming::Camel;
      else if (naming == "underscore") block.naming = Naming::Underscore;
      else fail("naming is camel or underscore");
      haveNaming = true;
    } else if (startsWith(line, "counts ")) {
      readCounts(line, block.counts);
      block.countsLine = lineNo;
    } else if (startsWith(line, "array at ") && block.naming == Naming::Camel) {
      ArrayCover cover = readArray(line);
      cover.line = lineNo;
      block.arrays.push_back(cover);
    } else if (startsWith(line, "role ") && block.naming == Naming::Camel) {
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
  });
  if (!haveModule) throw std::runtime_error(path + ": no module line");
  if (!haveNaming) throw std::runtime_error(path + ": no naming line");
  // Tested after the whole file is read because the module and naming lines may come in either
  // order.
  if (block.module.space == Space::Indirect && block.naming == Naming::Camel)
    throw std::runtime_error(path + ": the indirect space is named the underscore way");
  return block;
}

// No line is required here, unlike in a map: a file without rows gives an empty table. Any line
// that is neither a row, a heading nor a counts line is an error.
PackedTable readPackedTable(const std::string& path) {
  PackedTable table;
  table.path = path;
  readLines(path, [&](const std::string& line, int lineNo) {
    if (isTableHeading(line)) return;
    if (line[0] == '|') {
      PackedArray a = readPackedArray(line);
      a.line = lineNo;
      table.arrays.push_back(a);
    } else if (startsWith(line, "counts ")) {
      readCounts(line, table.counts);
      table.countsLine = lineNo;
    } else {
      fail("unknown line");
    }
  });
  return table;
}

}  // namespace regfields

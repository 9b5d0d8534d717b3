// One "%d" conversion of scanf, written out for the targets whose parsers
// read numbers that way: blanks skipped, a sign, at least one digit.
#pragma once

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

namespace fuzzsupport {

// The number at TEXT[AT] (AT moves past it), or nothing at a matching
// failure or the end.  BEYOND_INT is set for a number outside int, whose
// value the C library is free to choose.
inline std::optional<int> scanf_number(const std::string& text, size_t& at, bool& beyond_int) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (at < text.size() && blank(text[at])) ++at;
  size_t i = at;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(value * 10 + (text[i] - '0'), 1LL << 40);
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) beyond_int = true;
  at = i;
  return static_cast<int>(beyond_int ? 0 : value);
}

}  // namespace fuzzsupport

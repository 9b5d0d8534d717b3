// Text rules of the boot information files.
#include "boot_text.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace vouch {

namespace {

// Reads hexadecimal bytes, version text and key values from text whose end is given by a length,
// not by a terminator. The two buffer readers first cut their input at its first zero byte, then
// search that view; the byte reader takes one number at a time from strtoul_hex and resumes after
// the next space. key_line_value returns a part of the caller's line, so its result is valid only
// as long as that line's storage. No state is kept between calls.
constexpr std::size_t kVersionScanLimit = 255;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Number {
  unsigned long value;
  std::size_t end;  // where the conversion stopped
};

// One number at P as strtoul(..., 16) reads it, within TEXT.
std::optional<Number> strtoul_hex(std::string_view text, std::size_t p) {
  while (p < text.size() && is_space(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  // The prefix is skipped only when a hex digit follows it; "0xg" therefore reads as 0 and stops
  // at the "x".
  if (p + 2 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
      hex_digit(text[p + 2]) >= 0)
    p += 2;
  if (p >= text.size() || hex_digit(text[p]) < 0) return std::nullopt;
  unsigned long value = 0;
  bool overflow = false;
  for (; p < text.size() && hex_digit(text[p]) >= 0; ++p) {
    // Tested before the shift, which would push the top four bits out. The loop still consumes the
    // remaining digits, so the end lies past the whole number.
    if (value > (ULONG_MAX >> 4)) overflow = true;
    value = value << 4 | static_cast<unsigned long>(hex_digit(text[p]));
  }
  if (overflow) return Number{ULONG_MAX, p};
  // The minus sign wraps as unsigned arithmetic does: "-1" becomes ULONG_MAX, whose stored low
  // byte is 0xFF.
  return Number{negative ? 0 - value : value, p};
}

// The text up to its first zero byte.
std::string_view c_text(std::span<const char> text) {
  const auto end = std::find(text.begin(), text.end(), '\0');
  return std::string_view(text.data(), static_cast<std::size_t>(end - text.begin()));
}

}  // namespace

std::size_t hex_tokens_to_bytes(std::span<const char> buffer, std::span<unsigned char> out) {
  const std::string_view text = c_text(buffer);
  std::size_t count = 0;
  for (std::size_t p = 0; p < text.size() && count < out.size();) {
    const auto number = strtoul_hex(text, p);
    if (!number) break;
    out[count++] = static_cast<unsigned char>(number->value & 0xFF);
    // Anything between the number and the next space is dropped: "1f 0x2,3 4" gives the bytes 1F,
    // 02 and 04.
    p = text.find(' ', number->end);
    if (p == std::string_view::npos) break;
    p = text.find_first_not_of(' ', p);
    if (p == std::string_view::npos) break;
  }
  return count;
}

std::size_t boot_version_text(std::span<const char> buffer, std::span<char> out) {
  if (out.empty()) return 0;
  const std::string_view text = c_text(buffer).substr(0, kVersionScanLimit);
  std::string_view kept;
  const auto s = text.find('S');
  if (s != std::string_view::npos) {
    const auto close = text.find(')', s);
    if (close == std::string_view::npos) {
      kept = text.substr(s);
    } else {
      // "BOOT S(1.2)a, x" keeps "S(1.2)a": the search starts after the bracket, so commas and
      // spaces inside it do not end the version.
      const auto stop = text.find_first_of(", ", close + 1);
      kept = text.substr(s, (stop == std::string_view::npos ? text.size() : stop) - s);
    }
  }
  kept = kept.substr(0, out.size() - 1);
  std::copy(kept.begin(), kept.end(), out.begin());
  out[kept.size()] = '\0';
  return kept.size();
}

std::optional<std::string_view> key_line_value(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  std::size_t p = key.size();
  while (p < line.size() && is_space(line[p])) ++p;
  // This also rejects a longer key that merely begins with KEY: "key2: v" does not match "key".
  if (p >= line.size() || line[p] != ':') return std::nullopt;
  ++p;
  while (p < line.size() && is_space(line[p])) ++p;
  std::string_view value = line.substr(p);
  if (value.ends_with('\n')) value.remove_suffix(1);
  return value;
}

}  // namespace vouch

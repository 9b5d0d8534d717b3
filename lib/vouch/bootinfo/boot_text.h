// The text rules of the boot information readers, over buffers of a known
// length: nothing here reads past the text it is given.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vouch {

// The bytes of an envelope written as hexadecimal tokens separated by runs of
// spaces.  Each token is read as "%x" (base-16 strtoul) reads it: leading
// white space, a sign and a 0x skipped, the low 8 bits of its value stored;
// the token then runs from the number's end to the next space, so a line
// feed does not separate values.  The text ends at its first zero byte or its length.  Stops at the
// first token without a number, or when OUT is full; returns the count stored.
std::size_t hex_tokens_to_bytes(std::span<const char> text, std::span<unsigned char> out);

// The boot loader version in a version text (its first 255 characters at
// most): from the first "S" up to and including the first ")" after it, then
// the characters that follow up to a "," or a space; from the "S" to the end
// when no ")" follows; empty without an "S".  Written with a zero byte into
// OUT (at least 1 byte, cut to fit); returns the characters kept.
std::size_t boot_version_text(std::span<const char> text, std::span<char> out);

// The value of KEY in one line of a key-value file ("key : value"): the line
// must begin with KEY, and the first character after it that is not white
// space must be ":"; the value starts after the white space that follows
// and loses one trailing line feed.
std::optional<std::string_view> key_line_value(std::string_view line, std::string_view key);

}  // namespace vouch

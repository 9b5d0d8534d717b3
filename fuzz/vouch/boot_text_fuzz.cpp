// Boot information texts from the fuzzer: the input (at most 8,192 bytes,
// with no terminator when it fills the buffer) converted from read_buffer as
// an envelope text, read as a boot loader version text, and, line by line as
// the base package file is read, for its two keys.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "bootinfo/boot_text.h"
#include "vouch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t n = std::min(size, sizeof read_buffer);
  std::memset(read_buffer, 0, sizeof read_buffer);
  std::memcpy(read_buffer, data, n);
  unsigned char envelope[2500];
  if (conv_ascii_to_hex(envelope, static_cast<int>(n)) > 2500) __builtin_trap();

  const std::span<const char> text(reinterpret_cast<const char*>(data), size);
  char version[256];
  if (vouch::boot_version_text(text, version) >= sizeof version) __builtin_trap();

  // Lines as fgets gives them: up to a line feed, at most 127 characters.
  std::string_view rest(text.data(), text.size());
  while (!rest.empty()) {
    size_t cut = std::min<size_t>(rest.size(), 127);
    const size_t feed = rest.substr(0, cut).find('\n');
    if (feed != std::string_view::npos) cut = feed + 1;
    const std::string_view line = rest.substr(0, cut);
    for (std::string_view key : {"Name", "Build"})
      if (auto value = vouch::key_line_value(line, key))
        if (value->size() > line.size()) __builtin_trap();
    rest.remove_prefix(cut);
  }
  return 0;
}

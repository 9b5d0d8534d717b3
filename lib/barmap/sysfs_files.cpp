// Names and small files under the sysfs PCI directory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace barmap {

namespace {

// Value of one lower-case hex digit, or -1.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads exactly `digits` lower-case hex digits from *p.
bool hex_field(const char*& p, int digits, unsigned& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int d = hex_digit(p[i]);
    // The terminating NUL is no hex digit either, so a short name stops here before anything past
    // its end is read.
    if (d < 0) return false;
    value = value * 16 + unsigned(d);
  }
  p += digits;
  return true;
}

}  // namespace

std::optional<PciAddress> parse_address(const char* name) {
  if (!name) return std::nullopt;
  const char* p = name;
  unsigned domain, bus, dev, func;
  if (!hex_field(p, 4, domain) || *p++ != ':') return std::nullopt;
  if (!hex_field(p, 2, bus) || *p++ != ':') return std::nullopt;
  if (!hex_field(p, 2, dev) || *p++ != '.') return std::nullopt;
  if (*p < '0' || *p > '7') return std::nullopt;
  func = unsigned(*p++ - '0');
  // Two hex digits can hold up to 255, so the device needs its own limit: "1f" is 31 and passes,
  // "20" is 32 and does not.
  if (*p != '\0' || dev > 31) return std::nullopt;
  return PciAddress{std::uint16_t(domain), std::uint8_t(bus), std::uint8_t(dev),
                    std::uint8_t(func)};
}

std::optional<unsigned long long> parse_attribute_value(const char* text) {
  if (!text) return std::nullopt;
  char* end = nullptr;
  // Base 16 accepts an optional 0x prefix and stops at the newline, so "0x8086\n" gives 0x8086.
  unsigned long long value = std::strtoull(text, &end, 16);
  if (end == text) return std::nullopt;
  return value;
}

bool function_path(std::span<char> out, const PciDeviceRecord& dev, const char* leaf) {
  int n = std::snprintf(out.data(), out.size(), "%s/%04x:%02x:%02x.%1u/%s", kDevicesDir,
                        unsigned(dev.domain), unsigned(dev.bus), unsigned(dev.dev),
                        unsigned(dev.func), leaf);
  // snprintf returns the length the whole path needs, without the NUL, so a result equal to the
  // buffer size already means it was cut.
  return n > 0 && std::size_t(n) < out.size();
}

long read_small_file(const char* path, std::span<char> buf) {
  if (buf.empty()) return -2;
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return -1;
  std::size_t got = 0;
  // One byte stays reserved for the NUL: a 512-byte buffer takes at most 511 bytes, and a longer
  // file is cut without an error.
  while (got + 1 < buf.size()) {
    ssize_t k = ::read(fd.get(), buf.data() + got, buf.size() - 1 - got);
    if (k < 0) {
      if (errno == EINTR) continue;
      return -2;
    }
    // End of file; a single read may return less than the whole, so only a zero count or a full
    // buffer ends the loop normally.
    if (k == 0) break;
    got += std::size_t(k);
  }
  buf[got] = '\0';
  return long(got);
}

}  // namespace barmap

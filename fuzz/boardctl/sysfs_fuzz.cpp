// boardctl's sysfs stores: any text written to any register attribute of
// the platform device "cpld", and the attributes read back.  The model:
// a store to a 0644 attribute parses its text as unsigned hexadecimal (one
// leading "0x" allowed, up to the first other character, no error) and
// writes that word to the register, returning the whole length; a 0444
// attribute refuses the write; every register attribute shows
// "label: %08X\n" with the register's value, and dhra_negotiation names
// the two DHRA states of rp_dhraint_status.
//
// Input: requests until the input ends, each a kind byte and its fields:
//   kind % 3 == 0: store; the attribute's index, a length byte (% 41) and
//     that many text bytes;
//   kind % 3 == 1: show the attribute of the next byte's index;
//   kind % 3 == 2: show dhra_negotiation.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "boardctl_bench.h"

namespace {

using namespace boardctl_fuzz;

uint32_t parse_hex(const std::vector<uint8_t>& text) {
  size_t i = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] | 0x20) == 'x') i = 2;
  uint32_t v = 0;
  for (; i < text.size(); ++i) {
    const uint8_t c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      d = (c | 0x20) - 'a' + 10;
    } else {
      break;
    }
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

std::string read_attr(const std::string& name) {
  char buf[256];
  const long n = uk_read_file((kAttrDir + name).c_str(), buf, sizeof buf);
  if (n < 0) kfuzz::fail("reading %s: %ld", name.c_str(), n);
  return std::string(buf, static_cast<size_t>(n));
}

void check_show(const RegAttr& a) {
  const std::string shown = read_attr(a.name);
  char want[64];
  std::snprintf(want, sizeof want, "%s: %08X\n", a.label,
                sim_board_peek(Bench::get().cpld(), a.offset));
  if (shown != want)
    kfuzz::fail("%s shows \"%s\", the register holds \"%s\"", a.name, shown.c_str(), want);
}

void store(kfuzz::Reader& in) {
  const RegAttr& a = kRegAttrs[in.u8() % kRegAttrs.size()];
  const std::vector<uint8_t> text = in.bytes(in.u8() % 41);
  sim_board_window* cpld = Bench::get().cpld();
  const uint32_t before = sim_board_peek(cpld, a.offset);
  const size_t dhra_writes = sim_cpld_dhra_writes(cpld, nullptr, 0);

  long got = uk_open((kAttrDir + a.name).c_str(), UK_O_WRONLY);
  if (got >= 0) {
    const int fd = static_cast<int>(got);
    got = uk_write(fd, text.data(), text.size());
    uk_close(fd);
  }
  const uint32_t after = sim_board_peek(cpld, a.offset);
  if (!a.writable || text.empty()) {
    const long want = a.writable ? 0 : -EACCES;
    if (got != want)
      kfuzz::fail("a write of %zu bytes to %s gave %ld, not %ld", text.size(), a.name, got, want);
    if (after != before) kfuzz::fail("a refused or empty write changed %s", a.name);
    return;
  }
  if (got != static_cast<long>(text.size()))
    kfuzz::fail("a store of %zu bytes to %s gave %ld", text.size(), a.name, got);
  const uint32_t word = parse_hex(text);
  if (a.kind == kRw && after != word)
    kfuzz::fail("%s holds %#x after a store of %#x", a.name, after, word);
  if (a.kind == kW1c && after != (before & ~word))
    kfuzz::fail("%s holds %#x after a store of %#x over %#x", a.name, after, word, before);
  if (a.kind == kDhra) {
    const size_t n = sim_cpld_dhra_writes(cpld, nullptr, 0);
    if (n != dhra_writes + 1) kfuzz::fail("a store to %s made %zu writes", a.name, n - dhra_writes);
    std::vector<sim_cpld_dhra_write> all(n);
    sim_cpld_dhra_writes(cpld, all.data(), n);
    if (all.back().written != word)
      kfuzz::fail("%s was written %#x for %#x", a.name, all.back().written, word);
  }
  check_show(a);
}

void dhra_negotiation() {
  static const char* const names[4] = {"Negotiate", "Active", "Standby", "Nonparticipate"};
  const uint32_t v = sim_board_peek(Bench::get().cpld(), 0x3C);
  const std::string want = std::string("This RP: ") + names[(v >> 24) & 3] +
                           "\nOther RP: " + names[(v >> 16) & 3] + "\n";
  const std::string shown = read_attr("dhra_negotiation");
  if (shown != want) kfuzz::fail("dhra_negotiation shows \"%s\" for %#x", shown.c_str(), v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bench::get().restore();
  kfuzz::Reader in(data, size);
  while (!in.done()) {
    switch (in.u8() % 3) {
      case 0:
        store(in);
        break;
      case 1:
        check_show(kRegAttrs[in.u8() % kRegAttrs.size()]);
        break;
      default:
        dhra_negotiation();
        break;
    }
  }
  kfuzz::end_input();
  return 0;
}

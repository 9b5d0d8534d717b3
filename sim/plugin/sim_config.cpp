/*
 * Turns the FLASHSIM_* environment variables into a SimConfig, stopping at the first value it
 * cannot accept. read_config fetches each variable as text, and small helpers tell unset from
 * empty, parse whole numbers and split lists. An unset variable keeps a default, taken from
 * SimConfig or chosen here; the default port depends on the plug-in's file name.
 */
#include "sim_config.h"

#include <cerrno>
#include <cstdlib>

namespace flashsim {
namespace {

// An unset variable gives nothing and a set but empty one gives an empty string, so an empty
// FLASHSIM_ADAPTERS means no adapter and not the default one.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Base 0 reads 0x10 as 16 and 010 as 8. Signs are refused first because strtoull would turn -1
// into the largest value.
std::optional<uint64_t> number(const std::string& s) {
  if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return v;
}

// Empty items are dropped: "a,,b" gives a and b, and an empty string gives an empty list.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    if (comma > start) out.push_back(s.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace

std::optional<SimConfig> read_config(const std::string& file, std::string* error) {
  SimConfig c;
  std::string part = env("FLASHSIM_PART").value_or("W25Q32JV");
  c.part = find_part(part);
  if (!c.part) {
    *error = "unknown part '" + part + "' in FLASHSIM_PART";
    return std::nullopt;
  }
  c.store = env("FLASHSIM_STORE").value_or("");
  c.adapters = split(env("FLASHSIM_ADAPTERS").value_or("0000-01:00.0"));
  // Simulator keeps its name table in arrays of eight, so both limits must change together.
  if (c.adapters.size() > 8) {
    *error = "more than 8 adapters in FLASHSIM_ADAPTERS";
    return std::nullopt;
  }
  if (auto f = env("FLASHSIM_FAULT")) {
    auto faults = parse_faults(*f);
    if (!faults) {
      *error = "cannot read FLASHSIM_FAULT '" + *f + "'";
      return std::nullopt;
    }
    c.faults = *faults;
  }
  if (auto m = env("FLASHSIM_AT45_MODE")) {
    if (*m == "256" || *m == "512") c.at45_binary = true;
    else if (*m == "264" || *m == "528") c.at45_binary = false;
    else {
      *error = "FLASHSIM_AT45_MODE must be 256, 264, 512 or 528";
      return std::nullopt;
    }
  }
  c.power_cycle = env("FLASHSIM_POWER_CYCLE").value_or("") == "1";
  c.trace = env("FLASHSIM_TRACE").value_or("");
  c.stats = env("FLASHSIM_STATS").value_or("");
  // The entries are used by position below, so their order matters.
  struct NumberVar {
    const char* name;
    uint64_t max;
    std::optional<uint64_t> value = std::nullopt;
  } vars[] = {{"FLASHSIM_KIND", 6}, {"FLASHSIM_BUSY_READS", 1000000},
              {"FLASHSIM_PORT", 0xFFFFFFFF}, {"FLASHSIM_CLOCK_STEP_NS", 1000000000}};
  for (NumberVar& v : vars) {
    auto text = env(v.name);
    if (!text) continue;
    v.value = number(*text);
    if (!v.value || *v.value > v.max) {
      *error = std::string("cannot read ") + v.name + " '" + *text + "'";
      return std::nullopt;
    }
  }
  if (vars[0].value) {
    if (*vars[0].value != 5 && *vars[0].value != 6) {
      *error = "FLASHSIM_KIND must be 5 or 6";
      return std::nullopt;
    }
    c.mac.variant = *vars[0].value == 5 ? MacVariant::kind5 : MacVariant::kind6;
  }
  if (vars[1].value) c.mac.busy_reads = static_cast<uint32_t>(*vars[1].value);
  // A given FLASHSIM_PORT wins over the file's default; with neither, port stays empty and any
  // port is accepted.
  if (vars[2].value) c.port = static_cast<uint32_t>(*vars[2].value);
  else if (file == "regbridge_pin.so" || file == "regbridge_usb.so") c.port = 121;
  if (vars[3].value) c.clock_step_ns = *vars[3].value;
  c.mac.require_halt = env("FLASHSIM_REQUIRE_HALT").value_or("") == "1";
  if (auto t = env("FLASHSIM_TIME_SCALE")) {
    char* end = nullptr;
    c.time_scale = std::strtod(t->c_str(), &end);
    // strtod leaves end at the terminator for empty text, hence the separate test. The negated
    // comparison also refuses NaN.
    if (t->empty() || *end != '\0' || !(c.time_scale >= 0)) {
      *error = "cannot read FLASHSIM_TIME_SCALE '" + *t + "'";
      return std::nullopt;
    }
  }
  return c;
}

}  // namespace flashsim

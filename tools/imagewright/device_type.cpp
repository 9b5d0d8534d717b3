// The device type guessed from a device name, and each type's plug-in file.
#include <array>
#include <string_view>

#include "hw_loader.h"

namespace {

// How a rule's text is compared: with the whole name, its end or its start.
enum class Match { Exact, Suffix, Prefix };

struct GuessRule {
  int32_t type;
  Match match;
  std::string_view text;
};

// First match wins; every comparison is case-sensitive.
constexpr std::array kGuessRules = {
    GuessRule{HW_DEVICE_PCI, Match::Exact, "PCI"},   GuessRule{HW_DEVICE_PCI, Match::Exact, "pci"},
    GuessRule{HW_DEVICE_PX9, Match::Suffix, ":I2C"}, GuessRule{HW_DEVICE_PX9, Match::Suffix, ":i2c"},
    GuessRule{HW_DEVICE_PX9, Match::Suffix, ":MDIO"}, GuessRule{HW_DEVICE_PX9, Match::Suffix, ":mdio"},
    GuessRule{HW_DEVICE_PX9, Match::Exact, "PX9"},   GuessRule{HW_DEVICE_PX9, Match::Exact, "px9"},
    GuessRule{HW_DEVICE_BB, Match::Suffix, ":0"},    GuessRule{HW_DEVICE_BB, Match::Suffix, ":11"},
    GuessRule{HW_DEVICE_BB, Match::Suffix, ":12"},   GuessRule{HW_DEVICE_BB, Match::Exact, "BB"},
    GuessRule{HW_DEVICE_BB, Match::Exact, "bb"},     GuessRule{HW_DEVICE_TCP, Match::Prefix, "TCP"},
    GuessRule{HW_DEVICE_TCP, Match::Exact, "tcp"},
};

// Indexed by device type, so the order must follow the type numbers 1 to 4; slot 0 is empty
// because 0 is no type.
constexpr std::array<const char*, 5> kPluginFiles = {
    nullptr, HW_PLUGIN_FILE_PCI, HW_PLUGIN_FILE_USB, HW_PLUGIN_FILE_PIN, HW_PLUGIN_FILE_NET};

bool matches(const GuessRule& rule, std::string_view name) {
  switch (rule.match) {
    case Match::Exact: return name == rule.text;
    case Match::Suffix: return name.ends_with(rule.text);
    case Match::Prefix: return name.starts_with(rule.text);
  }
  return false;
}

}  // namespace

extern "C" {

// "0000-03:00.0" ends in ".0", matches no rule and becomes PCI by default, as a null or empty name
// does. "03:0" ends in ":0" and gives BB. Since suffix rules come before the TCP prefix, "TCP:0"
// is BB too.
int32_t guessDeviceType(const char* device) noexcept {
  std::string_view name = device ? device : "";
  for (const GuessRule& rule : kGuessRules)
    if (matches(rule, name)) return rule.type;
  return HW_DEVICE_PCI;
}

const char* pluginFileName(int32_t type) noexcept {
  // The range check must come before the lookup; type 0, which stands for "guess", also gets null
  // here.
  if (type < HW_DEVICE_PCI || type > HW_DEVICE_TCP) return nullptr;
  return kPluginFiles[static_cast<size_t>(type)];
}

}  // extern "C"

/*
 * Parses the three kinds of device name a user can type. PCI names are cut at their separators,
 * each part is read as bounded hexadecimal, and the result is printed in one fixed form; network
 * names are cut into server and device; keywords are matched exactly. A null name is accepted by
 * each parser: it reads as empty, or as no keyword.
 */
#include "device_name.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

namespace imagewright {
namespace {

constexpr int32_t kUnparsableName = 64;

constexpr std::array<std::string_view, 6> kAdapterKeywords = {"PCI", "pci", "PX9",
                                                              "px9", "BB",  "bb"};

// A whole text of hexadecimal digits (empty reads 0), at most `limit`.
std::optional<uint32_t> hexNumber(std::string_view text, uint32_t limit) {
  // The limit is checked after each digit, so the value stays small enough that the next step
  // cannot overflow 64 bits. With limit 0x1F, "1F" gives 1 and then 31 and passes; "20" gives 32
  // and fails.
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > limit) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Splits `rest` at the first `separator`: returns the part before it and
// leaves the part after it in `rest`; nothing when there is no separator.
std::optional<std::string_view> takeUntil(std::string_view& rest, char separator) {
  size_t at = rest.find(separator);
  // `rest` is left untouched here, so the same text can be tried as the next part.
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view head = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return head;
}

struct PciPart {
  uint32_t limit;
  const char* error;
};
constexpr PciPart kDomain{0xFFFF, "Invalid domain number"};
constexpr PciPart kBus{0xFF, "Invalid bus number"};
constexpr PciPart kDevice{0x1F, "Invalid device number"};
constexpr PciPart kFunction{0x7, "Invalid function number"};

}  // namespace

// "3:0.1" has no "-", so the domain stays 0; the bus is 3, the device 0 and the function 1, giving
// "0000-03:00.1". An empty name gives "0000-00:00.0".
const char* parsePciDeviceName(const char* typed, char* canonical) {
  std::string_view rest = typed ? typed : "";
  uint32_t domain = 0, bus = 0, device = 0, function = 0;
  struct Step {
    const PciPart& part;
    std::optional<std::string_view> text;
    uint32_t& value;
  };
  // The cuts must run left to right, because each one leaves only what follows its separator for
  // the next.
  auto domainText = takeUntil(rest, '-');
  auto busText = takeUntil(rest, ':');
  // Without a "." everything left is the device, and the empty function text reads as 0.
  std::string_view deviceText = rest, functionText;
  if (auto head = takeUntil(rest, '.')) {
    deviceText = *head;
    functionText = rest;
  }
  // Each Step refers to the local it fills, so copying the Step in the loop still sets the right
  // variable. The first bad part in this order decides the error.
  for (Step step : {Step{kDomain, domainText, domain}, Step{kBus, busText, bus},
                    Step{kDevice, deviceText, device}, Step{kFunction, functionText, function}}) {
    if (!step.text) continue;
    auto value = hexNumber(*step.text, step.part.limit);
    if (!value) return step.part.error;
    step.value = *value;
  }
  // The limits keep each part within its width: 4+1+2+1+2+1+1 = 12 characters and the terminator
  // fill the buffer exactly.
  std::snprintf(canonical, kCanonicalPciNameSize, "%04X-%02X:%02X.%X", domain, bus, device,
                function);
  return nullptr;
}

// "TCP[a,b,eth0]" gives server "a,b" and device "eth0". Text before "TCP[" or after the last "]"
// is ignored, and both outputs are left unchanged on failure.
int32_t parseTcpDeviceName(const char* name, std::string& server, std::string& device) {
  std::string_view text = name ? name : "";
  constexpr std::string_view kOpen = "TCP[";
  size_t open = text.find(kOpen);
  if (open != std::string_view::npos) {
    std::string_view inside = text.substr(open + kOpen.size());
    size_t comma = inside.rfind(',');
    if (comma != std::string_view::npos) {
      std::string_view after = inside.substr(comma + 1);
      size_t close = after.rfind(']');
      if (close != std::string_view::npos) {
        server = inside.substr(0, comma);
        device = after.substr(0, close);
        return 0;
      }
    }
  }
  std::printf("Error: Failed to parse TCP device name '%s'\n", name ? name : "");
  return kUnparsableName;
}

bool isAdapterKeyword(const char* name) {
  if (!name) return false;
  for (std::string_view keyword : kAdapterKeywords)
    if (keyword == name) return true;
  return false;
}

}  // namespace imagewright

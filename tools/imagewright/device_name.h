// Device names as the user types them: PCI addresses, network names and the
// keywords that stand for the plug-in's first adapter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace imagewright {

// "%04X-%02X:%02X.%X" plus its terminator.
constexpr size_t kCanonicalPciNameSize = 13;

// Turns a typed PCI name (domain-bus:device.function, hexadecimal, every part
// optional) into the canonical form in `canonical` (kCanonicalPciNameSize
// bytes).  Returns nullptr, or the error text naming the bad part.
const char* parsePciDeviceName(const char* typed, char* canonical);

// "TCP[server,device]": the server is the text up to the last comma, the
// device the text after it up to the last "]".  0, or 64 after printing the
// parse error.
int32_t parseTcpDeviceName(const char* name, std::string& server, std::string& device);

// True for the names that stand for adapter 0 ("PCI", "pci", "PX9", "px9",
// "BB", "bb").
bool isAdapterKeyword(const char* name);

}  // namespace imagewright

// The vendor identifier the plug-in is built for, and another one.
#pragma once

#include <cstdint>

#include "regbridge_vendor.h"

namespace regtest {

constexpr uint16_t kVendor = REGBRIDGE_VENDOR_ID;
constexpr uint16_t kOtherVendor = static_cast<uint16_t>(REGBRIDGE_VENDOR_ID ^ 0x0101);

}  // namespace regtest

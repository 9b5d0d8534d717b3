// The MDIO descriptor table shared by the engine, its parameter functions and
// the tests of the library's internals.
#pragma once

#include <array>
#include <cstdint>

#include "regbridge.h"

namespace regbridge::mdio {

// Parameter types.
enum Type : uint32_t {
  kSemaphoreAcquire = 4,
  kSemaphoreRelease = 5,
  kMode = 6,
  kReadOp = 7,
  kWriteOp = 8,
  kAddressOp = 9,
  kStart = 10,
  kBusy = 11,
  kPhyAddress = 12,
  kMmd = 13,
  kAddressData = 14,
  kReadData = 15,
  kWriteData = 16,
  kTimeLimit = 17,
  kEnable = 18,
  kDisable = 19,
};

struct Table {
  std::array<MdioFieldDescriptor, 20> field{};  // indexed by type; 17 unused
  uint16_t limit_low = 0, limit_high = 0;
  bool incomplete = false;
};

Table& table();

// The limit of every field wait in microseconds.
uint64_t time_limit_us();

}  // namespace regbridge::mdio

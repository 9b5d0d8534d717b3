// Process-wide state of the plug-in shared by its source files: the adapter
// table and the cheap error-state clear of the success paths.
#pragma once

#include <cstdint>

#include "regbridge.h"

namespace regbridge {

struct AdapterTable {
  bool initialised = false;
  uint32_t count = 0;          // adapters found, 0 to 8
  uint32_t default_adapter = 0;
  char** names = nullptr;      // HW_DeviceList(): 8 name buffers
};

AdapterTable& table();

// The device handle of adapter `index` (named by byte 13 of its name
// buffer).  Only for an index checkAdapterNumber() accepted.
PciDeviceHandle* handle_of(uint32_t index);
bool is_open(uint32_t index);

// Success: code 0 and an empty text, without formatting anything.
inline void clear_error() {
  HW_ErrorFlag = 0;
  HW_ErrorMessage[0] = '\0';
}

}  // namespace regbridge

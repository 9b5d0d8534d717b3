// Reads the register map definition files and the table of packed field
// arrays.
#pragma once

#include <string>

#include "register_map.h"

namespace regfields {

// Both throw std::runtime_error("path:line: what") on a malformed line.
Block readMapFile(const std::string& path);
PackedTable readPackedTable(const std::string& path);

}  // namespace regfields

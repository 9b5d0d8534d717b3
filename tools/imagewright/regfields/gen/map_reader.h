// Reads one register map definition file.
#pragma once

#include <string>

#include "register_map.h"

namespace regfields {

// Throws std::runtime_error("path:line: what") on a malformed line.
Block readMapFile(const std::string& path);

}  // namespace regfields

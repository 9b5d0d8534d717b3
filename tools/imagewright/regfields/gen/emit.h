// Writes the generated sources: the accessors' C header, one source file per
// module and the manifest that the tests walk.
#pragma once

#include <cstdint>
#include <ostream>

#include "accessor_list.h"

namespace regfields {

void writeHeader(const Production& production, std::ostream& out);
void writeModuleSource(const Production& production, uint32_t module, std::ostream& out);
void writeManifest(const Production& production, std::ostream& out);

}  // namespace regfields

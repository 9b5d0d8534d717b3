// Writes the generated sources: the accessors' C header, one source file per
// module and the manifest that the tests walk.
#pragma once

#include <ostream>
#include <string>

#include "accessor_list.h"

namespace regfields {

// "accessors_mac_3000.cpp", "accessors_indirect_000.cpp".
std::string moduleFileName(const ModuleKey& module);

void writeHeader(const Production& production, std::ostream& out);
void writeModuleSource(const Production& production, const ModuleKey& module,
                       std::ostream& out);
void writeManifest(const Production& production, std::ostream& out);

}  // namespace regfields

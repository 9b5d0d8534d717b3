// Writes the generated sources: the accessors' C header, one source file per
// register map and the manifest that the tests walk.
#pragma once

#include <ostream>
#include <string>

#include "accessor_list.h"

namespace regfields {

// The source file of a map's accessors: "accessors_" + the map's file name
// without ".map" ("accessors_4400-4FE0.cpp").  One file per map keeps each
// one small enough to compile quickly, and the files compile in parallel.
std::string mapSourceName(const Block& block);

void writeHeader(const Production& production, std::ostream& out);
void writeMapSource(const Production& production, const Block& block, std::ostream& out);
void writeManifest(const Production& production, std::ostream& out);

}  // namespace regfields

// regfields_gen: produces the register and field accessors from the register
// maps, after checking each map against the counts it states.
//
//   regfields_gen --check [--packed TABLE] MAP...
//       check only; print the counts
//   regfields_gen --out DIR [--packed TABLE] MAP...
//       check, then write DIR/regfields_accessors.h, DIR/accessors_<map>.cpp (one
//       per map, named after the map file) and DIR/regfields_manifest.cpp
//
// TABLE is the table of packed field arrays that the maps' packed rows place.
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "accessor_list.h"
#include "emit.h"
#include "map_reader.h"

namespace {

// Writes a file only when its contents change, so that an unchanged map does
// not rebuild the accessors.
void writeFile(const std::string& path, const std::function<void(std::ostream&)>& fill) {
  std::ostringstream text;
  fill(text);
  std::ifstream old(path);
  std::stringstream current;
  current << old.rdbuf();
  if (old && current.str() == text.str()) return;
  std::ofstream out(path);
  out << text.str();
  if (!out) throw std::runtime_error(path + ": cannot write");
}

int usage() {
  std::cerr << "usage: regfields_gen (--check | --out DIR) [--packed TABLE] MAP...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string mode = argv[1];
  std::string outDir;
  int first = 2;
  if (mode == "--out") {
    outDir = argv[2];
    first = 3;
  } else if (mode != "--check") {
    return usage();
  }
  std::string packedPath;
  if (first + 1 < argc && std::string(argv[first]) == "--packed") {
    packedPath = argv[first + 1];
    first += 2;
  }
  try {
    std::optional<regfields::PackedTable> packed;
    if (!packedPath.empty()) packed = regfields::readPackedTable(packedPath);
    const regfields::PackedTable* table = packed ? &*packed : nullptr;
    std::vector<regfields::Block> blocks;
    for (int i = first; i < argc; ++i) blocks.push_back(regfields::readMapFile(argv[i]));
    if (blocks.empty()) return usage();
    regfields::Production production = regfields::produce(blocks, table);
    std::vector<std::string> mismatches = regfields::countMismatches(blocks, table, production);
    for (const std::string& line : mismatches) std::cerr << line << "\n";
    if (!mismatches.empty()) return 1;
    if (mode == "--check") {
      for (const regfields::Block& block : blocks) {
        std::cout << block.stem << ":";
        for (const auto& [key, value] : production.counts[block.stem])
          std::cout << " " << key << " " << value;
        std::cout << "\n";
      }
      std::cout << "accessors " << production.accessors.size() << "\n";
      return 0;
    }
    writeFile(outDir + "/regfields_accessors.h",
              [&](std::ostream& out) { regfields::writeHeader(production, out); });
    for (const regfields::Block& block : blocks)
      writeFile(outDir + "/" + regfields::mapSourceName(block),
                [&](std::ostream& out) { regfields::writeMapSource(production, block, out); });
    writeFile(outDir + "/regfields_manifest.cpp",
              [&](std::ostream& out) { regfields::writeManifest(production, out); });
  } catch (const std::exception& e) {
    std::cerr << "regfields_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

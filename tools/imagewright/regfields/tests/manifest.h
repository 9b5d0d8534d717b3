// The manifest of the generated accessors: one entry per accessor, in
// production order, with what the register maps say it reaches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "accessor_kind.h"
#include "reg_context.h"

namespace regfields {

struct ManifestLane {
  uint32_t mask;
  uint32_t shift;
};

// The accessor's function; which member holds it follows from its kind and
// from `unsignedIndex`.
union AccessorFunction {
  void (*set)(MacRegisterContext*, uint32_t);
  uint32_t (*get)(MacRegisterContext*);
  void (*indexedSet)(MacRegisterContext*, uint32_t, int32_t);
  uint32_t (*indexedGet)(MacRegisterContext*, int32_t);
  void (*indexedSetUnsigned)(MacRegisterContext*, uint32_t, uint32_t);
  uint32_t (*indexedGetUnsigned)(MacRegisterContext*, uint32_t);
};

struct ManifestEntry {
  const char* name;      // the name it bears
  const char* ruleName;  // the naming rule's name (differs for the window accessors)
  Space space;           // the MAC registers or the indirect register space
  uint32_t module;       // the module's first address in its space
  const char* map;       // the map file it comes from, without ".map"
  AccessorKind kind;
  bool fieldSection;
  uint32_t reg;          // register, array base, or a family's first register
  uint32_t stride;       // of a register array, else 0
  uint32_t mask;         // the field's mask (entry 0's lane for a family)
  uint32_t shift;        // the field's lowest bit
  const ManifestLane* lanes;  // a family's lanes, else null
  uint32_t laneCount;
  uint32_t entries;      // a family's entries
  bool unsignedIndex;    // an index is uint32_t (else int32_t)
  AccessorFunction function;
};

extern const ManifestEntry kManifest[];
extern const size_t kManifestSize;

}  // namespace regfields

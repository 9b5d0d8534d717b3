// The kinds of register and field accessor: what the generator produces and
// what the manifest of the produced accessors records.
#pragma once

namespace regfields {

enum class AccessorKind {
  FieldSet,       // (context, value): bit write, or register write for bits 31:0
  FieldGet,       // (context): bit read, or register read for bits 31:0
  RegSet,         // (context, value): register write
  RegGet,         // (context): register read
  ArraySet,       // (context, value, index): register write at base + stride * index
  ArrayGet,       // (context, index): register read at base + stride * index
  ArrayFieldSet,  // (context, value, index): field setter at base + stride * index
  ArrayFieldGet,  // (context, index): field getter at base + stride * index
  EntrySet,       // (context, value, index): field setter of packed entry `index`
  EntryGet,       // (context, index): field getter of packed entry `index`
  PerBitGet,      // (context, index): bit lsb + index of a field (one-bit view)
};

// The register space an accessor reaches: the MAC registers directly, or the
// indirect register space through the core's indirect routines.
enum class Space { Mac, Indirect };

constexpr bool isSetter(AccessorKind kind) {
  return kind == AccessorKind::FieldSet || kind == AccessorKind::RegSet ||
         kind == AccessorKind::ArraySet || kind == AccessorKind::ArrayFieldSet ||
         kind == AccessorKind::EntrySet;
}

constexpr bool isIndexed(AccessorKind kind) {
  return !(kind == AccessorKind::FieldSet || kind == AccessorKind::FieldGet ||
           kind == AccessorKind::RegSet || kind == AccessorKind::RegGet);
}

}  // namespace regfields

// The kinds of register and field accessor: what the generator produces and
// what the manifest of the produced accessors records.
#pragma once

namespace regfields {

enum class AccessorKind {
  FieldSet,       // (context, value): macBitWrite, or macRegWrite for bits 31:0
  FieldGet,       // (context): macBitRead, or macRegRead for bits 31:0
  RegSet,         // (context, value): macRegWrite
  RegGet,         // (context): macRegRead
  ArraySet,       // (context, value, index): macRegWrite at base + 4 * index
  ArrayGet,       // (context, index): macRegRead at base + 4 * index
  ArrayFieldSet,  // (context, value, index): field setter at base + 4 * index
  ArrayFieldGet,  // (context, index): field getter at base + 4 * index
  EntrySet,       // (context, value, index): field setter of packed entry `index`
  EntryGet,       // (context, index): field getter of packed entry `index`
  PerBitGet,      // (context, index): bit lsb + index of a field
};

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

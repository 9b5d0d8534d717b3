// Tracked copies of values read from outside.
#include "tracked_alloc.h"

#include <cstring>

namespace vouch {

unsigned char* tracked_copy(std::span<const std::uint8_t> value, AllocTag tag) {
  auto* copy = static_cast<unsigned char*>(__quillet_malloc(value.size() + 1, tag));
  if (!copy) return nullptr;
  if (!value.empty()) std::memcpy(copy, value.data(), value.size());
  copy[value.size()] = 0;
  return copy;
}

}  // namespace vouch

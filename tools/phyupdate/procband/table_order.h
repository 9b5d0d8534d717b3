// Tables indexed by an enumeration: a compile-time check that every row sits
// at the index of its own key and that the table has one row per key.
#pragma once

#include <cstddef>

namespace procband {

template <typename Row, std::size_t N, typename Key>
consteval bool rows_in_order(const Row (&rows)[N], Key Row::*key, std::size_t count) {
  std::size_t i = 0;
  for (const Row& row : rows) {
    if (static_cast<std::size_t>(row.*key) != i++) return false;
  }
  return i == count;
}

}  // namespace procband

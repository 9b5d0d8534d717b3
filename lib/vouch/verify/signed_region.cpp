// The checks every digest makes before it hashes anything.
#include "signed_region.h"

#include <algorithm>

namespace vouch {

// Puts the two TLV positions in order and returns a region only when everything fits; the signed
// variant turns negatives away before its casts could make them huge, then relies on the same
// checks.
std::optional<SignedRegion> signed_region(std::uint64_t total, std::uint64_t s1,
                                          std::uint64_t s2, int l, std::uint64_t head) {
  if (l <= 0) return std::nullopt;
  const auto length = static_cast<std::uint64_t>(l);
  SignedRegion r{s1, 0, length, total};
  if (s2 != 0) {
    r.first = std::min(s1, s2);
    r.second = std::max(s1, s2);
    if (r.second - r.first < length) return std::nullopt;  // the TLVs overlap
  }
  const std::uint64_t last = r.two() ? r.second : r.first;
  // Subtracting after the first test cannot wrap, as adding could: with total 1000 and length 259,
  // last 741 passes and 742 fails.
  if (last > total || length > total - last) return std::nullopt;
  if (r.first < head) return std::nullopt;
  return r;
}

std::optional<SignedRegion> signed_region_signed(std::int64_t total, std::int64_t s1,
                                                 std::int64_t s2, int l, std::uint64_t head) {
  if (total < 0 || s1 < 0 || s2 < 0) return std::nullopt;
  return signed_region(static_cast<std::uint64_t>(total), static_cast<std::uint64_t>(s1),
                       static_cast<std::uint64_t>(s2), l, head);
}

}  // namespace vouch

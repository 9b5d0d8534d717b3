// Where the signature TLVs lie in a signed image, and the spans of the image
// that its digest covers.
#pragma once

#include <cstdint>
#include <optional>

namespace vouch {

inline constexpr std::uint64_t kZeroHeadBytes = 56;  // counted as zeros with bit 0x100
inline constexpr unsigned kOperationZeroHead = 0x100;
inline constexpr unsigned kOperationTerminal = 16;    // the whole word
inline constexpr std::uint64_t kDigestStep = 65536;   // hashed, read or copied per step

struct SignedRegion {
  std::uint64_t first;   // A: the lower signature TLV
  std::uint64_t second;  // B: the higher one, 0 when there is one TLV
  std::uint64_t length;  // L: bytes left out at each
  std::uint64_t total;   // T: image size

  bool two() const { return second != 0; }
  // Where the digest goes on after the last TLV.
  std::uint64_t after_last() const { return (two() ? second : first) + length; }
};

// The region of an image of TOTAL bytes with TLVs at S1 and S2 (0: none),
// each L bytes long, when they fit: L above 0, the two apart, the last inside
// the image, and the first at or after HEAD.  nullopt otherwise.
std::optional<SignedRegion> signed_region(std::uint64_t total, std::uint64_t s1,
                                          std::uint64_t s2, int l, std::uint64_t head);

// The same for the digests that take signed arguments: nullopt when any of
// them is negative.
std::optional<SignedRegion> signed_region_signed(std::int64_t total, std::int64_t s1,
                                                 std::int64_t s2, int l, std::uint64_t head);

}  // namespace vouch

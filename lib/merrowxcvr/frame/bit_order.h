// Bit-order helpers for values the PHY holds with the bits of each byte
// reversed (bit 0 of a byte in bit 7): the OUI of the identifier registers
// and the configuration patterns' values.
#pragma once

#include <cstdint>

namespace merrow {

// Reverses the order of the bits within each byte of `v`, leaving the
// bytes where they are.
constexpr std::uint32_t reverseBitsInBytes(std::uint32_t v) {
  v = (v & 0x55555555u) << 1 | (v >> 1 & 0x55555555u);
  v = (v & 0x33333333u) << 2 | (v >> 2 & 0x33333333u);
  return (v & 0x0F0F0F0Fu) << 4 | (v >> 4 & 0x0F0F0F0Fu);
}

static_assert(reverseBitsInBytes(0x00000001) == 0x00000080);
static_assert(reverseBitsInBytes(0x00C0FE01) == 0x00037F80);

// A register's 16-bit value with its two bytes swapped.
constexpr std::uint16_t swapBytes(std::uint16_t v) {
  return static_cast<std::uint16_t>(v << 8 | v >> 8);
}

}  // namespace merrow

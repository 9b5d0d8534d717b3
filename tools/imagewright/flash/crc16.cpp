/*
 * Computes CRC-16 over bytes in order or reversed within words, and uses the former to check an
 * image's header block.
 */
#include "crc16.h"

namespace flash {

uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc) {
  for (uint8_t b : bytes) crc = crc16Step(crc, b);
  return crc;
}

// Each 4-byte group is fed last byte first; a tail of 1 to 3 bytes is left out.
uint16_t crc16OfWords(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    for (int k = 3; k >= 0; --k) crc = crc16Step(crc, bytes[i + k]);
  return crc;
}

NcbCheck checkNcb(std::span<const uint8_t> image) {
  constexpr size_t kHeader = 10;
  NcbCheck r;
  if (image.size() < kHeader) return r;
  r.stored = static_cast<uint16_t>(image[0] | image[1] << 8);
  r.endOffset = static_cast<uint32_t>(image[8] | image[9] << 8);
  if (r.endOffset > image.size()) return r;
  r.fits = true;
  // The end offset is exclusive: 20 covers bytes 4 to 19.
  r.computed = r.endOffset > 4 ? crc16(image.subspan(4, r.endOffset - 4)) : 0;
  r.intact = r.computed == r.stored;
  return r;
}

}  // namespace flash

/*
 * Computes the 16-bit CRC with polynomial 0x1021, high bit first, and applies it to flash images.
 * The 256-entry table is checked against a bit-by-bit calculation at compile time and then
 * expanded into eight slice tables, so that long data is folded in eight bytes at a time and only
 * the remainder goes byte by byte. On top of that sit a CRC over an offset range, one over 32-bit
 * words with their bytes reversed, and a check of a block that stores its own CRC and end offset.
 * There is no mutable shared state: the running CRC is passed in and returned.
 */
#include "flashengine/crc16.h"

namespace {

// The table entry for byte value i, computed bit by bit.
constexpr uint16_t bitwiseEntry(unsigned i) {
  auto c = static_cast<uint16_t>(i << 8);
  // For i = 1, c starts at 0x0100; seven plain shifts bring it to 0x8000, and the eighth pushes
  // the bit out and XORs in the polynomial, giving 0x1021, which is table entry 1.
  for (int b = 0; b < 8; ++b)
    c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
  return c;
}

}  // namespace

// clang-format off
extern "C" constexpr uint16_t ZQ_CRC16Table[256] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
    0x1231, 0x0210, 0x3273, 0x2252, 0x52B5, 0x4294, 0x72F7, 0x62D6,
    0x9339, 0x8318, 0xB37B, 0xA35A, 0xD3BD, 0xC39C, 0xF3FF, 0xE3DE,
    0x2462, 0x3443, 0x0420, 0x1401, 0x64E6, 0x74C7, 0x44A4, 0x5485,
    0xA56A, 0xB54B, 0x8528, 0x9509, 0xE5EE, 0xF5CF, 0xC5AC, 0xD58D,
    0x3653, 0x2672, 0x1611, 0x0630, 0x76D7, 0x66F6, 0x5695, 0x46B4,
    0xB75B, 0xA77A, 0x9719, 0x8738, 0xF7DF, 0xE7FE, 0xD79D, 0xC7BC,
    0x48C4, 0x58E5, 0x6886, 0x78A7, 0x0840, 0x1861, 0x2802, 0x3823,
    0xC9CC, 0xD9ED, 0xE98E, 0xF9AF, 0x8948, 0x9969, 0xA90A, 0xB92B,
    0x5AF5, 0x4AD4, 0x7AB7, 0x6A96, 0x1A71, 0x0A50, 0x3A33, 0x2A12,
    0xDBFD, 0xCBDC, 0xFBBF, 0xEB9E, 0x9B79, 0x8B58, 0xBB3B, 0xAB1A,
    0x6CA6, 0x7C87, 0x4CE4, 0x5CC5, 0x2C22, 0x3C03, 0x0C60, 0x1C41,
    0xEDAE, 0xFD8F, 0xCDEC, 0xDDCD, 0xAD2A, 0xBD0B, 0x8D68, 0x9D49,
    0x7E97, 0x6EB6, 0x5ED5, 0x4EF4, 0x3E13, 0x2E32, 0x1E51, 0x0E70,
    0xFF9F, 0xEFBE, 0xDFDD, 0xCFFC, 0xBF1B, 0xAF3A, 0x9F59, 0x8F78,
    0x9188, 0x81A9, 0xB1CA, 0xA1EB, 0xD10C, 0xC12D, 0xF14E, 0xE16F,
    0x1080, 0x00A1, 0x30C2, 0x20E3, 0x5004, 0x4025, 0x7046, 0x6067,
    0x83B9, 0x9398, 0xA3FB, 0xB3DA, 0xC33D, 0xD31C, 0xE37F, 0xF35E,
    0x02B1, 0x1290, 0x22F3, 0x32D2, 0x4235, 0x5214, 0x6277, 0x7256,
    0xB5EA, 0xA5CB, 0x95A8, 0x8589, 0xF56E, 0xE54F, 0xD52C, 0xC50D,
    0x34E2, 0x24C3, 0x14A0, 0x0481, 0x7466, 0x6447, 0x5424, 0x4405,
    0xA7DB, 0xB7FA, 0x8799, 0x97B8, 0xE75F, 0xF77E, 0xC71D, 0xD73C,
    0x26D3, 0x36F2, 0x0691, 0x16B0, 0x6657, 0x7676, 0x4615, 0x5634,
    0xD94C, 0xC96D, 0xF90E, 0xE92F, 0x99C8, 0x89E9, 0xB98A, 0xA9AB,
    0x5844, 0x4865, 0x7806, 0x6827, 0x18C0, 0x08E1, 0x3882, 0x28A3,
    0xCB7D, 0xDB5C, 0xEB3F, 0xFB1E, 0x8BF9, 0x9BD8, 0xABBB, 0xBB9A,
    0x4A75, 0x5A54, 0x6A37, 0x7A16, 0x0AF1, 0x1AD0, 0x2AB3, 0x3A92,
    0xFD2E, 0xED0F, 0xDD6C, 0xCD4D, 0xBDAA, 0xAD8B, 0x9DE8, 0x8DC9,
    0x7C26, 0x6C07, 0x5C64, 0x4C45, 0x3CA2, 0x2C83, 0x1CE0, 0x0CC1,
    0xEF1F, 0xFF3E, 0xCF5D, 0xDF7C, 0xAF9B, 0xBFBA, 0x8FD9, 0x9FF8,
    0x6E17, 0x7E36, 0x4E55, 0x5E74, 0x2E93, 0x3EB2, 0x0ED1, 0x1EF0,
};
// clang-format on

namespace {

constexpr bool tableMatchesPolynomial() {
  for (unsigned i = 0; i < 256; ++i)
    if (ZQ_CRC16Table[i] != bitwiseEntry(i)) return false;
  return true;
}
// A mistyped table entry stops the build here instead of producing wrong CRCs at run time.
static_assert(tableMatchesPolynomial());

// Slicing by eight: kSlices[k][v] is the CRC of byte v followed by k zero
// bytes, so eight bytes are folded in with eight independent lookups.  The
// register's two bytes go into the first two message bytes.
struct SliceTables {
  uint16_t t[8][256];
};

constexpr SliceTables makeSlices() {
  SliceTables s{};
  for (unsigned v = 0; v < 256; ++v) s.t[0][v] = ZQ_CRC16Table[v];
  // Row k appends one more zero byte to row k - 1, so the rows must be filled in rising order. For
  // k = 1 and v = 1, the previous value 0x1021 gives 0x2100 ^ entry 0x10 (0x1231) = 0x3331.
  for (unsigned k = 1; k < 8; ++k)
    for (unsigned v = 0; v < 256; ++v)
      s.t[k][v] = static_cast<uint16_t>((s.t[k - 1][v] << 8) ^ ZQ_CRC16Table[s.t[k - 1][v] >> 8]);
  return s;
}

constexpr SliceTables kSlices = makeSlices();

inline uint16_t foldEight(uint16_t crc, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                          uint8_t b5, uint8_t b6, uint8_t b7) {
  const auto &t = kSlices.t;
  // The slice number is the count of bytes that follow: seven after b0, none after b7. Changing
  // the order of either changes the CRC. Both halves of crc are at most 0xFF, so each index stays
  // within 256.
  return static_cast<uint16_t>(t[7][b0 ^ (crc >> 8)] ^ t[6][b1 ^ (crc & 0xFF)] ^ t[5][b2] ^
                               t[4][b3] ^ t[3][b4] ^ t[2][b5] ^ t[1][b6] ^ t[0][b7]);
}

}  // namespace

namespace flash {

// Passing the result of one call as crc to the next continues the same message across pieces.
// Empty input returns crc unchanged.
uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc) {
  const uint8_t *p = bytes.data();
  size_t n = bytes.size();
  // For 19 bytes this folds 16 in two rounds and leaves three for the byte loop.
  for (; n >= 8; n -= 8, p += 8) crc = foldEight(crc, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  for (; n > 0; --n) crc = crc16Step(crc, *p++);
  return crc;
}

// The range is half open: end itself is not included. A null pointer or an empty or reversed range
// gives 0, which is also a value a real CRC can take.
uint16_t crc16Range(const uint8_t *data, uint32_t start, uint32_t end) {
  if (!data || start >= end) return 0;
  return crc16({data + start, end - start});
}

// Takes each 4-byte group last byte first, so 01 02 03 04 enters the CRC as 04 03 02 01. Only
// whole words count: of 10 bytes the last two are left out.
uint16_t crc16OfWords(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  const uint8_t *p = bytes.data();
  size_t words = bytes.size() / 4;
  for (; words >= 2; words -= 2, p += 8)
    crc = foldEight(crc, p[3], p[2], p[1], p[0], p[7], p[6], p[5], p[4]);
  if (words)
    for (int k = 3; k >= 0; --k) crc = crc16Step(crc, p[k]);
  return crc;
}

NcbCheck checkNcb(std::span<const uint8_t> image) {
  constexpr size_t kHeader = 10;
  NcbCheck r;
  // Bytes 8 and 9 are read below, so a shorter image returns before anything is filled in.
  if (image.size() < kHeader) return r;
  r.stored = static_cast<uint16_t>(image[0] | image[1] << 8);
  r.endOffset = static_cast<uint32_t>(image[8] | image[9] << 8);
  // A block whose CRC does not cover its own header (the end offset
  // included) protects nothing: a file of zeros would pass.
  if (r.endOffset < kHeader || r.endOffset > image.size()) return r;
  r.fits = true;
  // The bounds above keep this subtraction from going below zero and the span inside the image.
  // The CRC starts at byte 4, after the stored value; an end offset of 10 covers the six bytes 4
  // to 9.
  r.computed = crc16(image.subspan(4, r.endOffset - 4));
  r.intact = r.computed == r.stored;
  return r;
}

}  // namespace flash

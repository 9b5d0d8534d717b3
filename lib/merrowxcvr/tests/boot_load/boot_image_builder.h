// Boot images and provisioning tables built by hand for the gang load tests:
// a body of seeded random bytes with the header page in bytes 8 and 9, the
// boot header at page x 4096 (+ 0x300 except for TARVO) holding the four
// 24-bit little-endian section fields, and the body's CRC-16/XMODEM appended
// high byte first.  A decoy header at the place the other layout would look
// points at other bytes of the body, so a loader that takes the wrong rule
// loads the wrong bytes.  Tables carry their CRC low byte first.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "simphy/memory.h"
#include "zq_types.h"

namespace merrowtest {

inline std::uint16_t xmodem(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : bytes) crc = simphy::crc16Xmodem(crc, b);
  return crc;
}

struct ImageSpec {
  std::uint32_t kind = ZQ_KESH;  // TARVO or another layout
  std::uint16_t page = 1;
  std::uint32_t bodySize = 0x3000;
  // Field values as the header stores them: absolute on TARVO, from
  // page x 4096 otherwise.
  std::uint32_t instrOffset = 0x400, instrLength = 0x802;
  std::uint32_t dataOffset = 0xC00, dataLength = 0xF03;
  std::uint32_t seed = 7;
};

struct BootImage {
  std::vector<std::uint8_t> bytes;  // body and CRC, exactly sized
  std::uint64_t instrAt = 0, dataAt = 0;
  std::uint32_t instrLength = 0, dataLength = 0;

  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes.size()); }
  std::vector<std::uint8_t> section(std::uint64_t at, std::uint32_t length) const {
    return {bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length)};
  }
  std::vector<std::uint8_t> instructions() const { return section(instrAt, instrLength); }
  std::vector<std::uint8_t> data() const { return section(dataAt, dataLength); }

  void setLe16(std::uint64_t at, std::uint16_t v) {
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void setLe24(std::uint64_t at, std::uint32_t v) {
    for (int k = 0; k < 3; ++k) bytes[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  // The table offset field of the data section.
  void setTableOffset(std::uint16_t offset) { setLe16(dataAt + 0x28C, offset); }
  // Appends the CRC again after the body changed.
  void sealCrc() {
    const std::uint16_t crc = xmodem(std::span(bytes).first(bytes.size() - 2));
    bytes[bytes.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
    bytes[bytes.size() - 1] = static_cast<std::uint8_t>(crc);
  }
};

inline BootImage buildImage(const ImageSpec& s) {
  BootImage img;
  img.bytes.resize(s.bodySize + 2);
  std::mt19937 rng(s.seed);
  for (auto& b : img.bytes) b = static_cast<std::uint8_t>(rng());
  img.bytes[8] = static_cast<std::uint8_t>(s.page);
  img.bytes[9] = static_cast<std::uint8_t>((s.page >> 8 & 0x0F) | 0xA0);  // bits 7:4 unused
  const bool tarvo = s.kind == ZQ_TARVO;
  const std::uint64_t base = std::uint64_t{s.page} * 0x1000;
  const std::uint64_t header = tarvo ? base : base + 0x300;
  const std::uint64_t decoy = tarvo ? base + 0x300 : base;
  const std::uint64_t from = tarvo ? 0 : base;
  img.setLe24(header + 4, s.instrOffset);
  img.setLe24(header + 7, s.instrLength);
  img.setLe24(header + 10, s.dataOffset);
  img.setLe24(header + 13, s.dataLength);
  // The decoy's sections lie 0x10 further on and fit the body whichever way
  // they are counted.
  img.setLe24(decoy + 4, s.instrOffset + 0x10);
  img.setLe24(decoy + 7, s.instrLength);
  img.setLe24(decoy + 10, s.dataOffset + 0x10);
  img.setLe24(decoy + 13, s.dataLength);
  img.instrAt = from + s.instrOffset;
  img.dataAt = from + s.dataOffset;
  img.instrLength = s.instrLength;
  img.dataLength = s.dataLength;
  img.sealCrc();
  return img;
}

// `length` seeded random bytes followed by their CRC, low byte first (or,
// wrongly, high byte first).
inline std::vector<std::uint8_t> buildTable(std::uint32_t length, std::uint32_t seed = 11,
                                            bool crcHighFirst = false) {
  std::vector<std::uint8_t> t(length);
  std::mt19937 rng(seed);
  for (auto& b : t) b = static_cast<std::uint8_t>(rng());
  const std::uint16_t crc = xmodem(t);
  const auto hi = static_cast<std::uint8_t>(crc >> 8), lo = static_cast<std::uint8_t>(crc);
  t.push_back(crcHighFirst ? hi : lo);
  t.push_back(crcHighFirst ? lo : hi);
  return t;
}

}  // namespace merrowtest

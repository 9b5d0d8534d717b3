// The package header as vouchimage reads it: the header length (big-endian
// 32 bits at offset 64) measured against the file, then the TLVs from offset
// 144, each signature envelope (type 12) handed to the verification.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace vouchimage {

constexpr uint64_t kMaxPackageSize = 0x7FFFFFFF;  // 2^31 - 1 and above are refused
constexpr uint64_t kTlvStart = 144;
constexpr uint32_t kEnvelopeType = 12;

// Result codes of the code-signing library that the walk gives itself.
constexpr int kResultUnsigned = 4;
constexpr int kResultGeneral = 13;

struct HeaderWalk {
  int result = kResultUnsigned;
  uint64_t envelope_offset = 0;  // of the last envelope's value
  uint64_t envelope_length = 0;
  bool corrupted = false;  // the header length runs past the file
};

// Verifies the envelope value at OFFSET, LENGTH bytes long; returns the
// library's result code.
using VerifyEnvelope = std::function<int(uint64_t offset, uint64_t length)>;

// Walks the header of IMAGE (the whole package), calling VERIFY for every
// envelope; the last envelope's result, offset and length count.
HeaderWalk walk_package_header(std::span<const uint8_t> image, const VerifyEnvelope& verify);

}  // namespace vouchimage

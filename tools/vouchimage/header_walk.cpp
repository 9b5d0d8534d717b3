#include "header_walk.h"

namespace vouchimage {

namespace {

constexpr uint64_t kHeaderLengthAt = 64;
constexpr uint64_t kTlvHead = 8;

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

HeaderWalk walk_package_header(std::span<const uint8_t> image, const VerifyEnvelope& verify) {
  HeaderWalk walk;
  const uint64_t size = image.size();
  if (size >= kMaxPackageSize || size < kTlvStart) {
    walk.result = kResultGeneral;
    return walk;
  }
  const uint64_t header_length = be32(image.data() + kHeaderLengthAt);
  if (header_length > size) {
    walk.corrupted = true;
    walk.result = kResultGeneral;
    return walk;
  }
  // Every envelope is verified and the last one counts; a length is refused
  // only above the header length, so a length of 0 is taken and a value may
  // run past the header's end.  The package header's other walks, in
  // libvouch, stop at the first envelope and refuse a value that ends past
  // the header: code_sign_get_image_envelope (lib/vouch/formats/
  // package_envelope.cpp) also refuses a length of 0 or of 0x20000 and more,
  // verify_package_image (lib/vouch/verify/package_file_verify.cpp) takes
  // both.  All three refuse a header length past the file.
  // Offsets stay in 64 bits: a length near the header length sends the next
  // start past 2^31.
  for (uint64_t at = kTlvStart; at < header_length && header_length - at >= kTlvHead;) {
    const uint32_t type = be32(image.data() + at);
    const uint64_t length = be32(image.data() + at + 4);
    if (length > header_length) {
      walk.result = kResultGeneral;
      break;
    }
    if (type == kEnvelopeType) {
      walk.envelope_offset = at + kTlvHead;
      walk.envelope_length = length;
      walk.result = verify(walk.envelope_offset, walk.envelope_length);
    }
    at += kTlvHead + ((length + 3) & ~uint64_t{3});
  }
  return walk;
}

}  // namespace vouchimage

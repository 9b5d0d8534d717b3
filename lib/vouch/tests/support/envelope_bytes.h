// Hand-made signature envelopes and LDWM envelopes for the parser tests: a
// version TLV, a header-length TLV and an area of TLVs (tag, 16-bit
// big-endian length, value) closed by 0xEB pad bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vouch_test {

using Bytes = std::vector<unsigned char>;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A TLV; LENGTH_FIELD overrides the length written.
inline Bytes tlv(unsigned char tag, const Bytes& value,
                 std::optional<uint16_t> length_field = std::nullopt) {
  const uint16_t n = length_field.value_or(static_cast<uint16_t>(value.size()));
  return Bytes{tag, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)} + value;
}

inline Bytes byte_tlv(unsigned char tag, unsigned char value) { return tlv(tag, Bytes{value}); }

// N bytes counting up from FIRST.
inline Bytes pattern(size_t n, unsigned char first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(first + i);
  return b;
}

inline Bytes signer_identity(const Bytes& fields) { return tlv(3, fields); }

inline Bytes standard_signer() {
  return signer_identity(tlv(4, text("CN=Build;OU=Releases;O=Orvane")) +
                         tlv(5, Bytes{0x12, 0x34, 0x56}) + tlv(6, text("Orvane CA")));
}

// Tags 7 to 10 as a valid envelope carries them.
inline Bytes standard_algorithms(unsigned char digest = 0, unsigned char sign = 1,
                                 unsigned char modulus = 0, unsigned char key_type = 1) {
  return byte_tlv(7, digest) + byte_tlv(8, sign) + byte_tlv(9, modulus) + byte_tlv(10, key_type);
}

// Every required tag of a signature envelope; a 256-byte signature.
inline Bytes standard_tlvs() {
  return standard_signer() + standard_algorithms() + tlv(11, pattern(256, 1)) + byte_tlv(12, 'A');
}

// 0xEB bytes up to the next multiple of 4 after N bytes.
inline Bytes pads_after(size_t n) { return Bytes((4 - n % 4) % 4, 0xEB); }

struct Header {
  unsigned char major = 1, minor = 1;
  std::optional<uint32_t> area_length;  // default: the area's size
};

// Version and header-length TLVs, then AREA as it is.
inline Bytes with_header(const Bytes& area, const Header& h = {}) {
  const uint32_t H = h.area_length.value_or(static_cast<uint32_t>(area.size()));
  return Bytes{1, 0, 2, h.major, h.minor, 2, 0, 4, static_cast<unsigned char>(H >> 24),
               static_cast<unsigned char>(H >> 16), static_cast<unsigned char>(H >> 8),
               static_cast<unsigned char>(H)} +
         area;
}

// An envelope of the TLVs, padded.
inline Bytes envelope(const Bytes& tlvs, const Header& h = {}) {
  return with_header(tlvs + pads_after(tlvs.size()), h);
}

}  // namespace vouch_test

// An independent model of ferrel's sealed payload, on OpenSSL's EVP
// AES-128-CBC and HMAC-SHA256: it seals a payload with given keys, IV,
// chassis and sequence, crafts malformed ones, and opens a sealed payload
// into its fields.  Written from the payload layout alone; the module's
// code and the kernel stand-in's crypto are not used.
//
// Sealed payload of a plain payload of n bytes, p = (16 - (n + 4) % 16) % 16
// and c = n + p + 4:
//   [0, c)        encrypted: payload, checksum (RFC 1071, as an IPv4 header
//                 stores it), p zero bytes, p, 0xFD
//   [c, c+16)     IV
//   [c+16, c+20)  chassis, then the IV length as 24 bits big-endian (16)
//   [c+20, c+24)  sequence number, big-endian
//   [c+24, c+28)  class marker 00 BB FE ED
//   [c+28, c+60)  HMAC-SHA256 under K2 of bytes [0, c+28)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ferrel_ref {

using Bytes = std::vector<uint8_t>;
using Key = std::array<uint8_t, 16>;

struct Keys {
  Key k1{};  // AES-128
  Key k2{};  // HMAC-SHA256
};

inline constexpr size_t kTrailer = 60;
inline constexpr size_t kMinSealed = 76;
inline constexpr std::array<uint8_t, 4> kMarker{0x00, 0xBB, 0xFE, 0xED};

struct SealParams {
  Keys keys;
  std::array<uint8_t, 16> iv{};
  uint8_t chassis = 0;
  uint32_t seq = 1;
  // Fields a crafted payload sets otherwise (the HMAC still covers them).
  std::array<uint8_t, 4> marker = kMarker;
  uint32_t iv_len = 16;                 // 24 bits
  std::optional<uint8_t> pad_byte;      // the encrypted pad length byte
};

unsigned pad_of(size_t n);
// RFC 1071 one's complement sum of the bytes, complemented: the two bytes
// an IPv4 header would carry.
std::array<uint8_t, 2> inet_checksum(std::span<const uint8_t> bytes);

Bytes seal(std::span<const uint8_t> payload, const SealParams& params);

struct Opened {
  size_t len = 0;             // the sealed length
  bool hmac_ok = false;
  std::array<uint8_t, 4> marker{};
  std::array<uint8_t, 16> iv{};
  uint8_t chassis = 0;
  uint32_t iv_len = 0;
  uint32_t seq = 0;
  // Of the decrypted bytes [0, c), c = (len - 60) rounded down to 16:
  unsigned pad = 0;           // the byte at c - 2
  uint8_t end_byte = 0;       // the byte at c - 1 (0xFD)
  bool pad_zero = false;      // the p bytes before the pad byte are zero
  bool pad_fits = false;      // p <= c - 4
  Bytes plain;                // the first c - 4 - p bytes (when pad_fits)
  bool checksum_ok = false;   // the checksum field holds the plain's checksum
};

// Opens a sealed payload with the keys; nullopt when it is shorter than
// kMinSealed.  Every field is reported, whether or not it is valid.
std::optional<Opened> open(std::span<const uint8_t> sealed, const Keys& keys);

// Raw primitives, also for the benchmark's baseline.
Bytes aes128_cbc(const Key& key, const std::array<uint8_t, 16>& iv,
                 std::span<const uint8_t> in, bool encrypt);
std::array<uint8_t, 32> hmac_sha256(const Key& key, std::span<const uint8_t> data);

// Hexadecimal text of bytes, and back (nullopt on bad text).
std::string hex(std::span<const uint8_t> bytes);
std::optional<Bytes> unhex(std::string_view text);

}  // namespace ferrel_ref

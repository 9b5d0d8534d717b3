// The independent sealing reference over OpenSSL (ferrel_ref.h).
#include "ferrel_ref.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace ferrel_ref {

namespace {

// Fills from the last byte backwards, so the low bytes of v are kept and higher bits are dropped:
// 16 in 3 bytes becomes 00 00 10.
void put_be(uint8_t* p, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint32_t get_be(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// The 4 covers the checksum, the pad length byte and the end byte. The outer % 16 turns a pad of
// 16 into 0: n = 12 gives 0, n = 13 gives 15.
unsigned pad_of(size_t n) { return static_cast<unsigned>((16 - (n + 4) % 16) % 16); }

// An odd last byte counts as the high half of a word whose low half is zero. Empty input gives FF
// FF.
std::array<uint8_t, 2> inet_checksum(std::span<const uint8_t> bytes) {
  uint64_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 2)
    sum += (static_cast<uint32_t>(bytes[i]) << 8) | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  const auto c = static_cast<uint16_t>(~sum);
  return {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

Bytes aes128_cbc(const Key& key, const std::array<uint8_t, 16>& iv, std::span<const uint8_t> in,
                 bool encrypt) {
  // Cipher padding is switched off below, so only whole blocks can be processed; seal and open
  // each pass a multiple of 16.
  if (in.size() % 16) throw std::invalid_argument("CBC length is not a multiple of 16");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  // One spare block beyond the input; the resize at the end cuts it back to the bytes OpenSSL
  // reported.
  Bytes out(in.size() + 16);
  int n = 0, fin = 0;
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(),
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + n, &fin) != 1)
    throw std::runtime_error("OpenSSL AES-128-CBC failed");
  out.resize(static_cast<size_t>(n + fin));
  return out;
}

std::array<uint8_t, 32> hmac_sha256(const Key& key, std::span<const uint8_t> data) {
  std::array<uint8_t, 32> mac{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
            mac.data(), &len) ||
      len != mac.size())
    throw std::runtime_error("OpenSSL HMAC-SHA256 failed");
  return mac;
}

Bytes seal(std::span<const uint8_t> payload, const SealParams& params) {
  // For n = 20: p = 8 and c = 32, so the sealed result is 92 bytes.
  const size_t n = payload.size(), p = pad_of(n), c = n + p + 4;
  Bytes plain(payload.begin(), payload.end());
  const auto sum = inet_checksum(payload);
  plain.insert(plain.end(), sum.begin(), sum.end());
  plain.insert(plain.end(), p, 0);
  // An override changes only this stored byte; the number of zero bytes before it stays p, so the
  // two can disagree.
  plain.push_back(params.pad_byte.value_or(static_cast<uint8_t>(p)));
  plain.push_back(0xFD);
  Bytes out = aes128_cbc(params.keys.k1, params.iv, plain, true);
  // The ciphertext is exactly c bytes here. Growing may move the buffer, so t is taken only
  // afterwards.
  out.resize(c + kTrailer);
  uint8_t* t = out.data() + c;
  std::copy(params.iv.begin(), params.iv.end(), t);
  t[16] = params.chassis;
  put_be(t + 17, params.iv_len, 3);
  put_be(t + 20, params.seq, 4);
  std::copy(params.marker.begin(), params.marker.end(), t + 24);
  // Must come after every other trailer field is written, since it covers the ciphertext and the
  // first 28 trailer bytes.
  const auto mac = hmac_sha256(params.keys.k2, std::span(out.data(), c + 28));
  std::copy(mac.begin(), mac.end(), t + 28);
  return out;
}

std::optional<Opened> open(std::span<const uint8_t> sealed, const Keys& keys) {
  const size_t len = sealed.size();
  // 76 is the trailer plus one cipher block, which keeps c at 16 or more, so c - 2 and c - 4 below
  // can't wrap.
  if (len < kMinSealed) return std::nullopt;
  Opened o;
  o.len = len;
  const uint8_t* t = sealed.data() + len - kTrailer;
  // Covers everything but the last 32 bytes. A mismatch is only recorded; decryption goes on
  // regardless.
  const auto mac = hmac_sha256(keys.k2, sealed.first(len - 32));
  o.hmac_ok = std::equal(mac.begin(), mac.end(), sealed.data() + len - 32);
  std::copy(t + 24, t + 28, o.marker.begin());
  std::copy(t, t + 16, o.iv.begin());
  o.chassis = t[16];
  o.iv_len = get_be(t + 17, 3);
  o.seq = get_be(t + 20, 4);
  // Rounding down keeps aes128_cbc from throwing on odd lengths: len = 100 leaves 40 bytes, of
  // which 32 are decrypted.
  const size_t c = (len - kTrailer) & ~size_t{15};
  const Bytes dec = aes128_cbc(keys.k1, o.iv, sealed.first(c), false);
  o.pad = dec[c - 2];
  o.end_byte = dec[c - 1];
  // Guards the subtraction below. With c = 16 a pad of 13 doesn't fit, so plain stays empty and
  // pad_zero and checksum_ok stay false.
  o.pad_fits = o.pad <= c - 4;
  if (o.pad_fits) {
    const size_t n = c - 4 - o.pad;
    o.plain.assign(dec.begin(), dec.begin() + static_cast<long>(n));
    // Skips the two checksum bytes and stops before the pad byte: c = 16 and pad 3 give n = 9 and
    // bytes 11 to 13. A pad of 0 leaves an empty range, which passes.
    o.pad_zero = std::all_of(dec.begin() + static_cast<long>(n + 2),
                             dec.begin() + static_cast<long>(c - 2),
                             [](uint8_t b) { return b == 0; });
    const auto sum = inet_checksum(o.plain);
    o.checksum_ok = dec[n] == sum[0] && dec[n + 1] == sum[1];
  }
  return o;
}

std::string hex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

// Takes either letter case. Empty text gives an empty vector, not nullopt.
std::optional<Bytes> unhex(std::string_view text) {
  auto nibble = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  if (text.size() % 2) return std::nullopt;
  Bytes out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace ferrel_ref

// RSASSA-PKCS1-v1_5 signature check (RFC 8017, section 8.2.2) with the
// exponentiation on the big-number pool.
#include <algorithm>
#include <cstring>
#include <utility>

#include "bignum.h"

namespace vouch {
namespace {

constexpr std::size_t kMinModulusBytes = 11;
constexpr std::size_t kMinPaddingBytes = 8;
constexpr std::size_t kSha512DigestBytes = 64;
// DER DigestInfo prefix for SHA-512 (RFC 8017, section 9.2, note 1).
constexpr unsigned char kSha512DigestInfo[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                               0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                               0x03, 0x05, 0x00, 0x04, 0x40};

// Holds a pool number and releases it when it goes out of scope.
class PoolNumber {
 public:
  explicit PoolNumber(RsaLibNumber* n = nullptr) : n_(n) {}
  PoolNumber(const PoolNumber&) = delete;
  PoolNumber& operator=(const PoolNumber&) = delete;
  ~PoolNumber() { bn::release(n_); }
  RsaLibNumber* get() const { return n_; }
  // Hands the number to an operation that consumes it.
  RsaLibNumber* take() { return std::exchange(n_, nullptr); }

 private:
  RsaLibNumber* n_;
};

bool equal_bytes(std::span<const unsigned char> a, std::span<const unsigned char> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Checks the encoded message EM = 00 01 FF.. 00 T against the digest.
int check_encoding(std::span<const unsigned char> em, std::span<const unsigned char> digest) {
  if (em.size() < kMinModulusBytes || em[0] != 0x00 || em[1] != 0x01) return 0;
  std::size_t pos = 2;
  while (pos < em.size() && em[pos] == 0xFF) ++pos;
  if (pos == em.size() || pos - 2 < kMinPaddingBytes || em[pos] != 0x00) return 0;
  std::span<const unsigned char> t = em.subspan(pos + 1);
  if (digest.size() == kSha512DigestBytes && t.size() == sizeof kSha512DigestInfo + kSha512DigestBytes) {
    if (!equal_bytes(t.first(sizeof kSha512DigestInfo), kSha512DigestInfo)) return 0;
    return equal_bytes(t.subspan(sizeof kSha512DigestInfo), digest) ? 1 : 0;
  }
  return equal_bytes(t, digest) ? 2 : 0;
}

}  // namespace

VerifyOutcome signature_verify_locked(std::uint32_t exponent,
                                      std::span<const unsigned char> modulus,
                                      std::span<const unsigned char> digest,
                                      unsigned char* digest_out,
                                      std::span<const unsigned char> signature) {
  VerifyOutcome outcome;
  // PKCS#1 v1.5 takes a signature of exactly the modulus length whose value
  // is below the modulus; anything else is refused before any arithmetic.
  if (signature.size() != modulus.size()) return outcome;
  PoolNumber s(bn::extract_be(signature.size(), signature.data()));
  RsaLibNumber* power = nullptr;
  {
    PoolNumber n(bn::extract_be(modulus.size(), modulus.data()));
    PoolNumber e(bn::set(exponent));
    if (s.get() == nullptr || n.get() == nullptr || bn::compare(s.get(), n.get()) >= 0) return outcome;
    power = bn::exp(s.take(), e.get(), n.get());
  }
  PoolNumber m(power);
  if (m.get() == nullptr) return outcome;

  // The encoded message is written into a pool number used as a byte buffer.
  const std::uint64_t digits = (std::uint64_t{modulus.size()} + 3) / 4;
  PoolNumber buffer(bn::alloc(static_cast<int>(digits)));
  if (buffer.get() == nullptr) return outcome;
  auto em = reinterpret_cast<unsigned char*>(buffer.get()->n);
  bn::insert_be(m.get(), modulus.size(), em);
  outcome.computed = true;
  outcome.result = check_encoding({em, modulus.size()}, digest);
  if (outcome.result != 0 && digest_out != nullptr && !digest.empty())
    std::memcpy(digest_out, digest.data(), digest.size());
  return outcome;
}

}  // namespace vouch

extern "C" int rsalib_signature_verify(const rsa_public_key* key, const unsigned char* digest,
                                       std::uint32_t digest_length, unsigned char* digest_out,
                                       const unsigned char* signature,
                                       std::int32_t signature_length, int /*reserved*/) noexcept {
  if (key == nullptr || signature == nullptr || signature_length < 0 ||
      (digest == nullptr && digest_length > 0))
    return 0;
  std::lock_guard guard(vouch::bn::pool_lock());
  return vouch::signature_verify_locked(
             key->exponent, {key->modulus, key->modulus_size}, {digest, digest_length},
             digest_out, {signature, static_cast<std::size_t>(signature_length)})
      .result;
}

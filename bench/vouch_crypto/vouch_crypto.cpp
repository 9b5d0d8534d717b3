// Speed of libvouch's digests and RSA-2048 signature check beside OpenSSL's
// libcrypto, measured the same way in the same process: thread CPU time,
// one digest per message of the given size (init, update, final), rounds of
// ours and theirs alternating, best round kept (the host is shared).
//
// Usage: vouch_crypto [rounds]   (default 5)
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "digest/sha1_compress.h"
#include "digest/sha512_compress.h"
#include "vouch.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr double kRunSeconds = 0.3;

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Calls FN (which handles BYTES bytes a call) for kRunSeconds of CPU time;
// returns bytes (or calls, with BYTES 1) per CPU second.
double rate(const std::function<void()>& fn, double bytes) {
  double start = cpu_seconds(), n = 0, spent;
  do {
    fn();
    n += bytes;
  } while ((spent = cpu_seconds() - start) < kRunSeconds);
  return n / spent;
}

// One message of BLOCK bytes after another over DATA, digested by FN.
double digest_rate(const Bytes& data, size_t block, void (*fn)(const unsigned char*, size_t)) {
  return rate([&] {
    for (size_t off = 0; off + block <= data.size(); off += block) fn(data.data() + off, block);
  }, static_cast<double>(data.size() / block * block));
}

void vouch_sha512(const unsigned char* p, size_t n) {
  SHA512Context ctx;
  unsigned char d[64];
  SHA512Init(&ctx);
  SHA512Update(&ctx, p, static_cast<uint32_t>(n));
  SHA512Final(d, &ctx);
}
void vouch_sha1(const unsigned char* p, size_t n) {
  CsSHA1Context ctx;
  unsigned char d[20];
  cs_SHA1Reset(&ctx);
  cs_SHA1Input(&ctx, p, static_cast<uint32_t>(n));
  cs_SHA1Result(&ctx, d);
}
void vouch_md5(const unsigned char* p, size_t n) {
  CsMD5Context ctx;
  unsigned char d[16];
  cs_MD5Init(&ctx);
  cs_MD5Update(&ctx, p, static_cast<uint32_t>(n));
  cs_MD5Final(d, &ctx);
}
template <const EVP_MD* (*Md)()>
void openssl_digest(const unsigned char* p, size_t n) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(p, n, d, &len, Md(), nullptr);
}

struct Digest {
  const char* name;
  void (*ours)(const unsigned char*, size_t);
  void (*theirs)(const unsigned char*, size_t);
};
const Digest kDigests[] = {
    {"sha512", vouch_sha512, openssl_digest<EVP_sha512>},
    {"sha1", vouch_sha1, openssl_digest<EVP_sha1>},
    {"md5", vouch_md5, openssl_digest<EVP_md5>},
};

// A fresh 2048-bit key and one SHA-512 DigestInfo signature, as both sides
// take them: libvouch's rsa_public_key record and OpenSSL's key object.
struct RsaCase {
  Bytes key, digest, signature;
  EVP_PKEY* pkey = nullptr;
};

bool make_rsa_case(RsaCase& rc) {
  std::mt19937 rng(7);
  rc.digest.resize(64);
  for (auto& b : rc.digest) b = static_cast<unsigned char>(rng());
  EVP_PKEY_CTX* gen = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  bool ok = gen && EVP_PKEY_keygen_init(gen) > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(gen, 2048) > 0 &&
            EVP_PKEY_keygen(gen, &rc.pkey) > 0;
  EVP_PKEY_CTX_free(gen);
  if (!ok) return false;
  EVP_PKEY_CTX* sign = EVP_PKEY_CTX_new(rc.pkey, nullptr);
  size_t sig_len = 256;
  rc.signature.resize(sig_len);
  ok = sign && EVP_PKEY_sign_init(sign) > 0 &&
       EVP_PKEY_CTX_set_rsa_padding(sign, RSA_PKCS1_PADDING) > 0 &&
       EVP_PKEY_CTX_set_signature_md(sign, EVP_sha512()) > 0 &&
       EVP_PKEY_sign(sign, rc.signature.data(), &sig_len, rc.digest.data(), 64) > 0 && sig_len == 256;
  EVP_PKEY_CTX_free(sign);
  BIGNUM* n = nullptr;
  if (!ok || EVP_PKEY_get_bn_param(rc.pkey, "n", &n) <= 0) return false;
  Bytes mod(256);
  ok = BN_bn2binpad(n, mod.data(), 256) == 256;
  BN_free(n);
  rc.key.assign(8, 0);
  uint32_t e = 65537, size = 256;
  std::memcpy(rc.key.data(), &e, 4);
  std::memcpy(rc.key.data() + 4, &size, 4);
  rc.key.insert(rc.key.end(), mod.begin(), mod.end());
  return ok;
}

void check(bool good, const char* what) {
  if (!good) {
    std::fprintf(stderr, "vouch_crypto: %s\n", what);
    std::exit(1);
  }
}

double ours_rsa_verify_us(const RsaCase& rc) {
  auto key = reinterpret_cast<const rsa_public_key*>(rc.key.data());
  return 1e6 / rate([&] {
    check(rsalib_signature_verify(key, rc.digest.data(), 64, nullptr, rc.signature.data(), 256, 0) == 1,
          "libvouch refused the signature");
  }, 1);
}

double openssl_rsa_verify_us(const RsaCase& rc) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(rc.pkey, nullptr);
  check(ctx && EVP_PKEY_verify_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
            EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha512()) > 0,
        "OpenSSL verify set-up failed");
  double us = 1e6 / rate([&] {
    check(EVP_PKEY_verify(ctx, rc.signature.data(), 256, rc.digest.data(), 64) == 1,
          "OpenSSL refused the signature");
  }, 1);
  EVP_PKEY_CTX_free(ctx);
  return us;
}

void keep_max(double& best, double v) { if (v > best) best = v; }
void keep_min(double& best, double v) { if (v > 0 && (best == 0 || v < best)) best = v; }

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1) rounds = 1;
  Bytes data(1 << 20);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  RsaCase rc;
  check(make_rsa_case(rc), "could not make an RSA key with OpenSSL");

  constexpr size_t kBlock = 16384;
  constexpr size_t kDigestCount = sizeof kDigests / sizeof kDigests[0];
  double ours[kDigestCount] = {}, theirs[kDigestCount] = {};
  double sha512_portable = 0, sha512_chosen = 0, sha1_portable = 0, sha1_chosen = 0;
  double rsa_ours = 0, rsa_theirs = 0;
  const double whole = static_cast<double>(data.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < kDigestCount; ++i) {
      keep_max(ours[i], digest_rate(data, kBlock, kDigests[i].ours));
      keep_max(theirs[i], digest_rate(data, kBlock, kDigests[i].theirs));
    }
    uint64_t s512[8] = {};
    keep_max(sha512_portable, rate([&] { vouch::sha512_compress_portable(s512, data.data(), data.size() / 128); }, whole));
    keep_max(sha512_chosen, rate([&] { vouch::sha512_compress()(s512, data.data(), data.size() / 128); }, whole));
    uint32_t s1[5] = {};
    keep_max(sha1_portable, rate([&] { vouch::sha1_compress_portable(s1, data.data(), data.size() / 64); }, whole));
    keep_max(sha1_chosen, rate([&] { vouch::sha1_compress()(s1, data.data(), data.size() / 64); }, whole));
    keep_min(rsa_ours, ours_rsa_verify_us(rc));
    keep_min(rsa_theirs, openssl_rsa_verify_us(rc));
  }
  EVP_PKEY_free(rc.pkey);

  std::printf("best of %d rounds, thread CPU time, %zu-byte messages\n", rounds, kBlock);
  for (size_t i = 0; i < kDigestCount; ++i)
    std::printf("%-6s vouch %7.1f MB/s  openssl %7.1f MB/s  ratio %.2f\n", kDigests[i].name,
                ours[i] / 1e6, theirs[i] / 1e6, theirs[i] > 0 ? ours[i] / theirs[i] : 0);
  std::printf("sha512 compression: portable %.1f MB/s, chosen (%s) %.1f MB/s\n", sha512_portable / 1e6,
              vouch::sha512_compress() == vouch::sha512_compress_portable ? "portable" : "avx2+bmi2",
              sha512_chosen / 1e6);
  std::printf("sha1 compression: portable %.1f MB/s, chosen (%s) %.1f MB/s\n", sha1_portable / 1e6,
              vouch::sha1_compress() == vouch::sha1_compress_portable ? "portable" : "sha extensions",
              sha1_chosen / 1e6);
  std::printf("rsa2048 verify: vouch %.1f us  openssl %.1f us  ratio %.2f\n", rsa_ours, rsa_theirs,
              rsa_theirs > 0 ? rsa_ours / rsa_theirs : 0);
  return 0;
}

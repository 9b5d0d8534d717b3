// Speed of libvouch's digests and RSA-2048 signature check beside OpenSSL's
// libcrypto, measured the same way in the same process: thread CPU time,
// one digest per message of the given size (init, update, final).  Each
// round measures both sides back to back, the first side alternating; the
// median and range of the per-round ratios are printed (the host is shared).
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
#include "paired_rounds.h"
#include "vouch.h"

namespace {

using Bytes = std::vector<unsigned char>;
// Lower bound on one measurement, not its exact length: the clock is read only after a full call,
// so a run overshoots by up to one call. Each side spends at least this much per round.
constexpr double kRunSeconds = 0.3;

// Counts only the calling thread's CPU time, so time spent preempted by other processes on the
// host is left out.
double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Calls FN (which handles BYTES bytes a call) for kRunSeconds of CPU time;
// returns bytes (or calls, with BYTES 1) per CPU second.
double rate(const std::function<void()>& fn, double bytes) {
  // The do-while runs FN at least once, and spent is set in the loop condition after that call, so
  // the division uses the elapsed time that matches n.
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
    // A tail shorter than BLOCK is skipped, and the byte count passed to rate() rounds down the
    // same way. With 1 MiB of data and 16384-byte messages, one call digests 64 messages and
    // counts all 1048576 bytes.
    for (size_t off = 0; off + block <= data.size(); off += block) fn(data.data() + off, block);
  }, static_cast<double>(data.size() / block * block));
}

// The length is narrowed to 32 bits for the update call, so a message must stay below 4 GiB. The
// SHA-1 and MD5 wrappers share this limit.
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
// Taking the EVP getter as a template argument makes each instance a plain function, which fits
// the same pointer type as the libvouch wrappers.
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
  // key holds 264 bytes: a 4-byte exponent, a 4-byte modulus size, both in host byte order, then
  // the 256-byte modulus, most significant byte first.
  Bytes key, digest, signature;
  // Owned by the case but without a destructor; main frees it after the last measurement.
  EVP_PKEY* pkey = nullptr;
};

bool make_rsa_case(RsaCase& rc) {
  std::mt19937 rng(7);
  rc.digest.resize(64);
  // Random bytes stand in for a SHA-512 result. No message is hashed, since both verifiers take
  // the digest itself.
  for (auto& b : rc.digest) b = static_cast<unsigned char>(rng());
  EVP_PKEY_CTX* gen = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  bool ok = gen && EVP_PKEY_keygen_init(gen) > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(gen, 2048) > 0 &&
            EVP_PKEY_keygen(gen, &rc.pkey) > 0;
  EVP_PKEY_CTX_free(gen);
  if (!ok) return false;
  EVP_PKEY_CTX* sign = EVP_PKEY_CTX_new(rc.pkey, nullptr);
  // Passed in as the buffer's capacity and overwritten by EVP_PKEY_sign with the length written,
  // hence the comparison with 256 afterwards.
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
  // Pads on the left with zeros to exactly 256 bytes, so the modulus always fills the size stated
  // in the record.
  ok = BN_bn2binpad(n, mod.data(), 256) == 256;
  BN_free(n);
  rc.key.assign(8, 0);
  uint32_t e = 65537, size = 256;
  std::memcpy(rc.key.data(), &e, 4);
  std::memcpy(rc.key.data() + 4, &size, 4);
  rc.key.insert(rc.key.end(), mod.begin(), mod.end());
  return ok;
}

// Also runs inside the timed loops, so a refused signature ends the program instead of being
// counted as a fast verification.
void check(bool good, const char* what) {
  if (!good) {
    std::fprintf(stderr, "vouch_crypto: %s\n", what);
    std::exit(1);
  }
}

double ours_rsa_verify_us(const RsaCase& rc) {
  auto key = reinterpret_cast<const rsa_public_key*>(rc.key.data());
  // Turns calls per second into microseconds per call: 20000 calls a second gives 50 us.
  return 1e6 / rate([&] {
    check(rsalib_signature_verify(key, rc.digest.data(), 64, nullptr, rc.signature.data(), 256, 0) == 1,
          "libvouch refused the signature");
  }, 1);
}

double openssl_rsa_verify_us(const RsaCase& rc) {
  // The context is set up once, outside the timed loop, and reused, so the figure covers only
  // EVP_PKEY_verify.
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

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  // atoi gives 0 for text that is not a number, so such an argument means one round.
  if (rounds < 1) rounds = 1;
  Bytes data(1 << 20);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  RsaCase rc;
  check(make_rsa_case(rc), "could not make an RSA key with OpenSSL");

  constexpr size_t kBlock = 16384;
  const double whole = static_cast<double>(data.size());
  char text[64];
  std::printf("%d paired rounds, thread CPU time, %zu-byte messages; ratio ours/theirs: "
              "median (range)\n", rounds, kBlock);
  for (const Digest& d : kDigests) {
    const bench::Paired p = bench::paired_rounds(
        rounds, [&] { return digest_rate(data, kBlock, d.ours); },
        [&] { return digest_rate(data, kBlock, d.theirs); });
    std::printf("%-6s vouch %7.1f MB/s  openssl %7.1f MB/s  speed ratio %s\n", d.name,
                p.our_figure().median / 1e6, p.their_figure().median / 1e6, p.ratio_text(text, sizeof text));
  }
  const vouch::Sha512Variant& chosen = vouch::sha512_chosen();
  for (const vouch::Sha512Variant& v : vouch::sha512_variants()) {
    // Must come before any call to compress: a variant may use instructions this CPU lacks.
    if (!v.runs_here()) {
      std::printf("sha512 compression %-10s does not run on this CPU\n", v.name);
      continue;
    }
    // The state carries over from call to call and is never checked; only the speed matters here.
    // Each call compresses 1 MiB / 128 = 8192 blocks.
    uint64_t s512[8] = {};
    const auto variant = [&] { return rate([&] { v.compress(s512, data.data(), data.size() / 128); }, whole); };
    // Compares addresses, not contents, so the mark relies on sha512_chosen() referring to an
    // element of the list being walked.
    const char* mark = &v == &chosen ? "  (chosen)" : "";
    // The portable code is the baseline for the other variants, so it is timed alone and printed
    // without a ratio.
    if (v.compress == vouch::sha512_compress_portable) {
      std::vector<double> rates;
      for (int r = 0; r < rounds; ++r) rates.push_back(variant());
      std::printf("sha512 compression %-10s %7.1f MB/s%s\n", v.name, bench::spread_of(rates).median / 1e6, mark);
      continue;
    }
    const bench::Paired p = bench::paired_rounds(rounds, variant, [&] {
      return rate([&] { vouch::sha512_compress_portable(s512, data.data(), data.size() / 128); }, whole);
    });
    std::printf("sha512 compression %-10s %7.1f MB/s, %s x portable%s\n", v.name, p.our_figure().median / 1e6,
                p.ratio_text(text, sizeof text), mark);
  }
  uint32_t s1[5] = {};
  const bench::Paired sha1 = bench::paired_rounds(
      rounds, [&] { return rate([&] { vouch::sha1_compress()(s1, data.data(), data.size() / 64); }, whole); },
      [&] { return rate([&] { vouch::sha1_compress_portable(s1, data.data(), data.size() / 64); }, whole); });
  // Any function other than the portable one is labelled "sha extensions", so a further SHA-1
  // variant would need its own name here.
  std::printf("sha1 compression chosen (%s) %.1f MB/s, %s x portable\n",
              vouch::sha1_compress() == vouch::sha1_compress_portable ? "portable" : "sha extensions",
              sha1.our_figure().median / 1e6, sha1.ratio_text(text, sizeof text));
  // These figures are times, so a ratio below 1 means libvouch is faster, the reverse of the speed
  // ratios above.
  const bench::Paired rsa = bench::paired_rounds(
      rounds, [&] { return ours_rsa_verify_us(rc); }, [&] { return openssl_rsa_verify_us(rc); });
  std::printf("rsa2048 verify: vouch %.1f us  openssl %.1f us  time ratio %s\n", rsa.our_figure().median,
              rsa.their_figure().median, rsa.ratio_text(text, sizeof text));
  EVP_PKEY_free(rc.pkey);
  return 0;
}

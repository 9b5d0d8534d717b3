// Speed of libvouch's SHA-512 and RSA-2048 signature check, printed beside
// `openssl speed sha512` and `openssl speed rsa2048` run in the same
// invocation.  The host is shared and noisy, so each figure is the best of
// several rounds, ours and openssl's interleaved.
//
// Usage: vouch_crypto [rounds]   (default 5)
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sha512_compress.h"
#include "vouch.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRunSeconds = 0.4;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Bytes per second of SHA-512 over separate messages of BLOCK bytes.
double ours_sha512(const std::vector<unsigned char>& data, size_t block) {
  unsigned char digest[64];
  size_t bytes = 0;
  auto start = Clock::now();
  do {
    for (size_t off = 0; off + block <= data.size(); off += block) {
      SHA512Context ctx;
      SHA512Init(&ctx);
      SHA512Update(&ctx, data.data() + off, static_cast<uint32_t>(block));
      SHA512Final(digest, &ctx);
      bytes += block;
    }
  } while (seconds_since(start) < kRunSeconds);
  return bytes / seconds_since(start);
}

// Bytes per second of one compression variant over whole blocks.
double ours_compress(vouch::Sha512Compress fn, const std::vector<unsigned char>& data) {
  uint64_t state[8] = {};
  size_t bytes = 0;
  auto start = Clock::now();
  do {
    fn(state, data.data(), data.size() / 128);
    bytes += data.size();
  } while (seconds_since(start) < kRunSeconds);
  return bytes / seconds_since(start);
}

// Parses openssl's machine-readable "+F:<n>:sha512:<bytes/s>" line.
double openssl_sha512(size_t block) {
  std::string out = capture("openssl speed -mr -seconds 1 -bytes " + std::to_string(block) +
                            " sha512 2>/dev/null");
  size_t p = out.find(":sha512:");
  return p == std::string::npos ? 0 : std::strtod(out.c_str() + p + 8, nullptr);
}

// Parses "+F2:<n>:2048:<sign/s>:<verify/s>"; returns microseconds per verify.
double openssl_rsa_verify_us() {
  std::string out = capture("openssl speed -mr -seconds 1 rsa2048 2>/dev/null");
  size_t p = out.find("+F2:");
  if (p == std::string::npos) return 0;
  double sign = 0, verify = 0;
  int index = 0, bits = 0;
  if (std::sscanf(out.c_str() + p, "+F2:%d:%d:%lf:%lf", &index, &bits, &sign, &verify) != 4 ||
      verify <= 0)
    return 0;
  return 1e6 / verify;
}

struct RsaCase {
  std::vector<unsigned char> key;  // rsa_public_key record
  std::vector<unsigned char> digest, signature;
};

std::vector<unsigned char> read_all(const std::string& path) {
  std::vector<unsigned char> v;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return v;
  int c;
  while ((c = std::fgetc(f)) != EOF) v.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return v;
}

// A fresh 2048-bit key and one SHA-512 DigestInfo signature made by openssl.
bool make_rsa_case(RsaCase& rc) {
  char dir[] = "/tmp/vouch_crypto.XXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  std::string d = dir;
  std::string cmd = "cd " + d +
                    " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k.pem"
                    " 2>/dev/null && head -c 64 /dev/urandom > dig.bin"
                    " && openssl pkeyutl -sign -inkey k.pem -pkeyopt digest:sha512 -in dig.bin"
                    " -out sig.bin";
  bool ok = std::system(cmd.c_str()) == 0;
  std::string hex = capture("openssl rsa -in " + d + "/k.pem -noout -modulus");  // Modulus=HEX
  std::vector<unsigned char> mod;
  for (size_t i = hex.find('=') + 1; i + 1 < hex.size() && std::isxdigit(static_cast<unsigned char>(hex[i])); i += 2)
    mod.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  rc.digest = read_all(d + "/dig.bin");
  rc.signature = read_all(d + "/sig.bin");
  ok = std::system(("rm -rf " + d).c_str()) == 0 && ok;
  if (!ok || mod.size() != 256) return false;
  rc.key.assign(8, 0);
  uint32_t e = 65537, size = 256;
  std::memcpy(rc.key.data(), &e, 4);
  std::memcpy(rc.key.data() + 4, &size, 4);
  rc.key.insert(rc.key.end(), mod.begin(), mod.end());
  return true;
}

double ours_rsa_verify_us(const RsaCase& rc) {
  auto key = reinterpret_cast<const rsa_public_key*>(rc.key.data());
  int n = 0;
  auto start = Clock::now();
  do {
    if (rsalib_signature_verify(key, rc.digest.data(), 64, nullptr, rc.signature.data(), 256, 0) != 1) {
      std::fprintf(stderr, "vouch_crypto: signature check failed\n");
      std::exit(1);
    }
    ++n;
  } while (seconds_since(start) < kRunSeconds);
  return seconds_since(start) * 1e6 / n;
}

void keep_max(double& best, double v) { if (v > best) best = v; }
void keep_min(double& best, double v) { if (v > 0 && (best == 0 || v < best)) best = v; }

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1) rounds = 1;
  std::vector<unsigned char> data(1 << 20);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  RsaCase rc;
  if (!make_rsa_case(rc)) {
    std::fprintf(stderr, "vouch_crypto: could not make an RSA key with openssl\n");
    return 1;
  }

  const size_t blocks[] = {16384, 1 << 20};
  double ours[2] = {}, theirs[2] = {}, portable = 0, chosen = 0, rsa_ours = 0, rsa_theirs = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < 2; ++i) {
      keep_max(ours[i], ours_sha512(data, blocks[i]));
      keep_max(theirs[i], openssl_sha512(blocks[i]));
    }
    keep_max(portable, ours_compress(vouch::sha512_compress_portable, data));
    keep_max(chosen, ours_compress(vouch::sha512_compress(), data));
    keep_min(rsa_ours, ours_rsa_verify_us(rc));
    keep_min(rsa_theirs, openssl_rsa_verify_us());
  }

  std::printf("best of %d rounds\n", rounds);
  for (int i = 0; i < 2; ++i)
    std::printf("sha512 %7zu-byte blocks: vouch %7.1f MB/s  openssl %7.1f MB/s  ratio %.2f\n",
                blocks[i], ours[i] / 1e6, theirs[i] / 1e6, theirs[i] > 0 ? ours[i] / theirs[i] : 0);
  std::printf("sha512 compression: portable %.1f MB/s, %s %.1f MB/s\n", portable / 1e6,
              vouch::sha512_compress() == vouch::sha512_compress_portable ? "chosen (portable)"
                                                                         : "chosen (avx2+bmi2)",
              chosen / 1e6);
  std::printf("rsa2048 verify: vouch %.1f us  openssl %.1f us  ratio %.2f\n", rsa_ours, rsa_theirs,
              rsa_theirs > 0 ? rsa_ours / rsa_theirs : 0);
  return 0;
}

/*
 * Reads known-answer files into key/value records and runs a caller's digest function over them,
 * reporting mismatches as GoogleTest failures. The message check treats each record on its own,
 * while the Monte Carlo check carries its seed from one checkpoint to the next, so there the file
 * order matters. The remaining helpers convert between hex and bytes and wrap the library's init,
 * update and final calls, its key record and its signature check in single calls on byte vectors.
 */
#include "vectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vouch_test {

Bytes from_hex(const std::string& hex) {
  Bytes out;
  // Takes two digits at a time and ignores an odd one at the end: "abc" gives the single byte
  // 0xab.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string to_hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  // For a blank string both searches return npos, so the test of b must come before the
  // subtraction.
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

std::vector<Record> read_records(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<Record> records;
  Record headers, current;
  // Closes the current paragraph: headers first, then its own lines, which win when a name occurs
  // in both. An empty paragraph adds no record, so repeated blank lines and a header after a blank
  // line are harmless.
  auto flush = [&] {
    if (current.empty()) return;
    Record r = headers;
    for (auto& [k, v] : current) r[k] = v;
    records.push_back(r);
    current.clear();
  };
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#') continue;
    size_t eq = line.find('=');
    if (line[0] == '[' && eq != std::string::npos) {
      flush();
      // For "[L = 64]" eq is 3 and the size 8: the name is the 2 characters from 1, the value the
      // 3 from 4, which leaves out the closing bracket. The header stays in force until another of
      // the same name replaces it.
      headers[trim(line.substr(1, eq - 1))] = trim(line.substr(eq + 1, line.size() - eq - 2));
      continue;
    }
    if (eq == std::string::npos) continue;
    current[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  flush();
  return records;
}

size_t check_message_file(const std::string& path, const DigestFn& digest) {
  size_t cases = 0;
  for (const Record& r : read_records(kVectorsDir + "/" + path)) {
    if (!r.count("Len")) continue;
    Bytes msg = from_hex(r.at("Msg"));
    // Len counts bits, so Len = 24 keeps 3 bytes.
    msg.resize(std::stoul(r.at("Len")) / 8);  // Len 0 comes with Msg = 00
    EXPECT_EQ(to_hex(digest(msg)), r.at("MD")) << path << " Len = " << r.at("Len");
    ++cases;
  }
  return cases;
}

void check_monte(const std::string& path, const DigestFn& digest) {
  Bytes seed;
  int checkpoints = 0;
  for (const Record& r : read_records(kVectorsDir + "/" + path)) {
    if (r.count("Seed")) {
      seed = from_hex(r.at("Seed"));
      continue;
    }
    if (!r.count("COUNT")) continue;
    // The seed fills all three places of the window. Each round hashes the window and shifts it by
    // one digest, so the last of 1000 digests is both the checkpoint and the next seed.
    Bytes md[3] = {seed, seed, seed};
    for (int i = 0; i < 1000; ++i) {
      Bytes m = md[0];
      m.insert(m.end(), md[1].begin(), md[1].end());
      m.insert(m.end(), md[2].begin(), md[2].end());
      md[0] = md[1];
      md[1] = md[2];
      md[2] = digest(m);
    }
    seed = md[2];
    // ASSERT leaves the function at the first mismatch, because every later checkpoint starts from
    // this seed and would fail as well.
    ASSERT_EQ(to_hex(seed), r.at("MD")) << path << " COUNT = " << r.at("COUNT");
    ++checkpoints;
  }
  EXPECT_EQ(checkpoints, 100);
}

Bytes sha512(const unsigned char* p, size_t n) {
  SHA512Context ctx;
  SHA512Init(&ctx);
  SHA512Update(&ctx, p, static_cast<uint32_t>(n));
  Bytes d(64);
  SHA512Final(d.data(), &ctx);
  return d;
}

Bytes sha1(const Bytes& b) {
  CsSHA1Context ctx;
  cs_SHA1Reset(&ctx);
  cs_SHA1Input(&ctx, b.data(), static_cast<uint32_t>(b.size()));
  Bytes d(20);
  cs_SHA1Result(&ctx, d.data());
  return d;
}

Bytes md5(const Bytes& b) {
  CsMD5Context ctx;
  cs_MD5Init(&ctx);
  cs_MD5Update(&ctx, b.data(), static_cast<uint32_t>(b.size()));
  Bytes d(16);
  cs_MD5Final(d.data(), &ctx);
  return d;
}

Bytes random_bytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<unsigned char>(rng());
  return b;
}

Bytes public_key(uint32_t e, const Bytes& n) {
  // The record is the fixed header, exponent then modulus length in bytes, with the modulus
  // directly behind it in the same block.
  rsa_public_key header{e, static_cast<uint32_t>(n.size())};
  Bytes key(sizeof header + n.size());
  std::memcpy(key.data(), &header, sizeof header);
  if (!n.empty()) std::memcpy(key.data() + sizeof header, n.data(), n.size());
  return key;
}

int verify(const Bytes& key, const Bytes& digest, const Bytes& sig, unsigned char* out) {
  return rsalib_signature_verify(reinterpret_cast<const rsa_public_key*>(key.data()), digest.data(),
                                 static_cast<uint32_t>(digest.size()), out, sig.data(),
                                 static_cast<int32_t>(sig.size()), 0);
}

}  // namespace vouch_test

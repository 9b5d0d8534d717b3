// Helpers for libvouch's tests: hex, known-answer files in the NIST CAVP
// layout, and one-call digests through the library's interface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vouch.h"

namespace vouch_test {

using Bytes = std::vector<unsigned char>;

// Directory of Debian's python3-cryptography-vectors files.
inline const std::string kVectorsDir = CAVP_DIR;

Bytes from_hex(const std::string& hex);
std::string to_hex(const unsigned char* p, size_t n);
// N bytes drawn from RNG.
Bytes random_bytes(std::mt19937& rng, size_t n);
inline std::string to_hex(const Bytes& b) { return to_hex(b.data(), b.size()); }

// One record of a CAVP file: the "key = value" lines of one paragraph, plus
// the values of the enclosing "[name = value]" headers.
using Record = std::map<std::string, std::string>;
std::vector<Record> read_records(const std::string& path);

using DigestFn = std::function<Bytes(const Bytes&)>;
// Checks every Len/Msg/MD case of the CAVP message file PATH (under the
// vectors directory) with GoogleTest expectations; returns the case count.
size_t check_message_file(const std::string& path, const DigestFn& digest);
// The CAVP Monte Carlo procedure of PATH: each of 100 checkpoints is reached
// by 1000 digests, each over the previous three.
void check_monte(const std::string& path, const DigestFn& digest);

Bytes sha512(const unsigned char* p, size_t n);
inline Bytes sha512(const Bytes& b) { return sha512(b.data(), b.size()); }
Bytes sha1(const Bytes& b);
Bytes md5(const Bytes& b);

// An rsa_public_key record for exponent E and big-endian modulus N.
Bytes public_key(uint32_t e, const Bytes& n);
int verify(const Bytes& key, const Bytes& digest, const Bytes& sig, unsigned char* out = nullptr);

}  // namespace vouch_test

// RSA keys and signatures made by openssl for libvouch's tests.
#pragma once

#include <string>
#include <vector>

#include "vectors.h"

namespace vouch_test {

// A fresh key pair in a temporary directory, with openssl doing the signing.
class OpensslKey {
 public:
  explicit OpensslKey(int bits);
  ~OpensslKey();
  OpensslKey(const OpensslKey&) = delete;
  OpensslKey& operator=(const OpensslKey&) = delete;

  const Bytes& modulus() const { return modulus_; }
  // The rsa_public_key record (exponent 65537).
  const Bytes& key() const { return key_; }

  // Signs each 64-byte digest with RSASSA-PKCS1-v1_5 and SHA-512 (DigestInfo).
  std::vector<Bytes> sign_digests(const std::vector<Bytes>& digests) const;
  // Signs the bytes with PKCS#1 v1.5 padding and no DigestInfo (bare form).
  Bytes sign_bare(const Bytes& data) const;
  // Raw RSA of a full-length encoded message (no padding added).
  Bytes sign_raw(const Bytes& em) const;

 private:
  std::vector<Bytes> sign_with(const std::vector<Bytes>& inputs, const std::string& options) const;
  std::string dir_;
  Bytes modulus_;
  Bytes key_;
};

}  // namespace vouch_test

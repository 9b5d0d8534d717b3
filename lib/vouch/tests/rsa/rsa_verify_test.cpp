// rsalib_signature_verify against the NIST CAVP PKCS#1 v1.5 files and
// against keys and signatures made by openssl.
#include <random>

#include "rsa_fixture.h"
#include "testsupport.h"
#include "vectors.h"

using namespace vouch_test;

namespace {

const Bytes kSha512DigestInfo = from_hex("3051300d060960864801650304020305000440");

// Verifies, and checks that the call left the pool as it found it: the
// in-use count is unchanged and all seven slots can be taken.
int checked_verify(const Bytes& key, const Bytes& digest, const Bytes& sig,
                   unsigned char* out = nullptr) {
  const int32_t before = RsaLibCountBigNumInUse;
  int result = verify(key, digest, sig, out);
  EXPECT_EQ(RsaLibCountBigNumInUse, before);
  RsaLibNumber* held[7];
  for (auto& h : held) {
    h = RsaLibBigNumAlloc(1);
    EXPECT_NE(h, nullptr) << "a slot was left in use";
  }
  for (auto h : held) RsaLibBigNumFree(h);
  return result;
}

// PKCS#1 v1.5 encoded message: 00 BT FF.. 00 T, K bytes.
Bytes encoded_message(size_t k, const Bytes& t, size_t pad, unsigned char block_type = 0x01) {
  Bytes em(2 + pad + 1, 0xFF);
  em[0] = 0x00;
  em[1] = block_type;
  em[2 + pad] = 0x00;
  em.insert(em.end(), t.begin(), t.end());
  EXPECT_EQ(em.size(), k);
  return em;
}

TEST(CavpSigVer15, Sha512With2048BitKeys) {
  int passes = 0, failures = 0;
  for (const char* file : {"asymmetric/RSA/FIPS_186-2/SigVer15_186-3.rsp",
                           "asymmetric/RSA/SigVer15EMTest.txt"}) {
    std::string n;  // each modulus stands in a paragraph of its own
    for (const Record& r : read_records(kVectorsDir + "/" + file)) {
      if (r.count("n")) n = r.at("n");
      if (r.count("mod") == 0 || r.at("mod") != "2048" || r.count("SHAAlg") == 0 ||
          r.at("SHAAlg") != "SHA512" || r.count("Result") == 0)
        continue;
      SCOPED_TRACE(std::string(file) + " S = " + r.at("S").substr(0, 16) + " " + r.at("Result"));
      uint32_t e = static_cast<uint32_t>(std::stoul(r.at("e"), nullptr, 16));
      Bytes key = public_key(e, from_hex(n));
      Bytes digest = sha512(from_hex(r.at("Msg")));
      bool pass = r.at("Result")[0] == 'P';
      EXPECT_EQ(checked_verify(key, digest, from_hex(r.at("S"))), pass ? 1 : 0);
      ++(pass ? passes : failures);
    }
  }
  // 18 cases in the first file (3 pass), 6 failing ones in the second.
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(failures, 21);
}

class OpensslSigned : public ::testing::Test {
 protected:
  // A key whose modulus leaves room above it in 256 bytes (top byte at most
  // 0xC0, about every second key), so that s + n still fits k bytes for a
  // good share of signatures s: the wrapped-value check then never depends
  // on the key drawn.
  static void SetUpTestSuite() {
    key_ = new OpensslKey(2048);
    while (key_->modulus()[0] > 0xC0) {
      delete key_;
      key_ = new OpensslKey(2048);
    }
  }
  static void TearDownTestSuite() {
    delete key_;
    key_ = nullptr;
  }
  static OpensslKey* key_;
  std::mt19937 rng_{12};
};
OpensslKey* OpensslSigned::key_ = nullptr;

TEST_F(OpensslSigned, HundredDigestInfoSignaturesGiveOne) {
  std::vector<Bytes> digests;
  for (int i = 0; i < 100; ++i) digests.push_back(random_bytes(rng_, 64));
  std::vector<Bytes> sigs = key_->sign_digests(digests);
  int sum_fits = 0;
  for (size_t i = 0; i < digests.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes out(64, 0xAA);
    ASSERT_EQ(checked_verify(key_->key(), digests[i], sigs[i], out.data()), 1);
    EXPECT_EQ(out, digests[i]);
    EXPECT_EQ(verify(key_->key(), digests[i], sigs[i], nullptr), 1);  // no output buffer

    // The reserved argument is not used.
    EXPECT_EQ(rsalib_signature_verify(reinterpret_cast<const rsa_public_key*>(key_->key().data()),
                                      digests[i].data(), 64, nullptr, sigs[i].data(), 256, 0x140),
              1);

    // One bit flipped anywhere: refused, and the output is left alone.
    Bytes flipped = sigs[i];
    flipped[rng_() % 256] ^= static_cast<unsigned char>(1u << (rng_() % 8));
    Bytes untouched(64, 0xAA);
    EXPECT_EQ(checked_verify(key_->key(), digests[i], flipped, untouched.data()), 0);
    EXPECT_EQ(untouched, Bytes(64, 0xAA));

    // The same value in k + 1 bytes (a 00 in front): refused.
    Bytes longer = sigs[i];
    longer.insert(longer.begin(), 0x00);
    EXPECT_EQ(checked_verify(key_->key(), digests[i], longer), 0);

    // s + n, where it still fits in k bytes: the same value modulo n, refused.
    RsaLibNumber* s = RsaLibBigNumExtractFromUcharVectorBE(256, sigs[i].data());
    RsaLibNumber* n = RsaLibBigNumExtractFromUcharVectorBE(256, key_->modulus().data());
    RsaLibNumber* sum = RsaLibBigNumAdd(s, n);
    const bool fits = sum->used <= 64;
    Bytes wrapped(256);
    RsaLibBigNumInsertToUcharVectorBE(sum, 256, wrapped.data());
    RsaLibBigNumFree(sum);
    RsaLibBigNumFree(n);
    if (fits) {
      EXPECT_EQ(checked_verify(key_->key(), digests[i], wrapped), 0);
      ++sum_fits;
    }
  }
  EXPECT_GT(sum_fits, 0);
}

TEST_F(OpensslSigned, BareDigestGivesTwo) {
  Bytes digest = random_bytes(rng_, 64);
  Bytes sig = key_->sign_bare(digest);
  Bytes out(64, 0);
  EXPECT_EQ(checked_verify(key_->key(), digest, sig, out.data()), 2);
  EXPECT_EQ(out, digest);
  // A bare digest of another length verifies the same way.
  Bytes sha1_sized = random_bytes(rng_, 20);
  EXPECT_EQ(checked_verify(key_->key(), sha1_sized, key_->sign_bare(sha1_sized)), 2);
  // The wrong digest: refused.
  Bytes other = digest;
  other[63] ^= 1;
  EXPECT_EQ(checked_verify(key_->key(), other, sig), 0);
}

TEST_F(OpensslSigned, EncodedMessageRules) {
  const size_t k = 256;
  Bytes digest = random_bytes(rng_, 64);
  Bytes t = kSha512DigestInfo;
  t.insert(t.end(), digest.begin(), digest.end());
  Bytes long_digest = random_bytes(rng_, k - 3 - 7);  // leaves room for 7 FF bytes

  Bytes wrong_prefix = t;
  wrong_prefix[12] ^= 0x01;
  Bytes moved = t;
  moved.push_back(0x00);  // DigestInfo and digest moved left by one
  Bytes em_moved = encoded_message(k, moved, k - 3 - moved.size());
  Bytes all_ff(k, 0xFF);
  all_ff[0] = 0x00;
  all_ff[1] = 0x01;

  struct Case {
    const char* what;
    Bytes em;
    Bytes digest;
    int want;
  } cases[] = {
      {"DigestInfo form", encoded_message(k, t, k - 3 - t.size()), digest, 1},
      {"wrong digest byte", encoded_message(k, t, k - 3 - t.size()), Bytes(64, 0x5A), 0},
      {"block type 02", encoded_message(k, t, k - 3 - t.size(), 0x02), digest, 0},
      {"other DigestInfo bytes", encoded_message(k, wrong_prefix, k - 3 - t.size()), digest, 0},
      {"hash moved left", em_moved, digest, 0},
      {"seven FF bytes", encoded_message(k, long_digest, 7), long_digest, 0},
      {"eight FF bytes", encoded_message(k, Bytes(long_digest.begin() + 1, long_digest.end()), 8),
       Bytes(long_digest.begin() + 1, long_digest.end()), 2},
      {"no 00 after the padding", all_ff, digest, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out(c.digest.size() + 1, 0xAA);
    int got = checked_verify(key_->key(), c.digest, key_->sign_raw(c.em), out.data());
    EXPECT_EQ(got, c.want);
    if (got == 0) {
      EXPECT_EQ(out, Bytes(out.size(), 0xAA)) << "digest written on failure";
    }
  }
}

TEST_F(OpensslSigned, MissingOrMalformedArgumentsGiveZero) {
  Bytes digest = random_bytes(rng_, 64);
  Bytes sig = key_->sign_digests({digest}).at(0);
  auto key = reinterpret_cast<const rsa_public_key*>(key_->key().data());
  EXPECT_EQ(rsalib_signature_verify(nullptr, digest.data(), 64, nullptr, sig.data(), 256, 0), 0);
  EXPECT_EQ(rsalib_signature_verify(key, nullptr, 64, nullptr, sig.data(), 256, 0), 0);
  EXPECT_EQ(rsalib_signature_verify(key, digest.data(), 64, nullptr, nullptr, 256, 0), 0);
  EXPECT_EQ(rsalib_signature_verify(key, digest.data(), 64, nullptr, sig.data(), -1, 0), 0);
  EXPECT_EQ(rsalib_signature_verify(key, digest.data(), 64, nullptr, sig.data(), 255, 0), 0);
  // A short signature in k bytes is fine: leading zero bytes are part of it.
  EXPECT_EQ(checked_verify(key_->key(), digest, sig), 1);
  // Zero as the signature, and the modulus itself.
  EXPECT_EQ(checked_verify(key_->key(), digest, Bytes(256, 0)), 0);
  EXPECT_EQ(checked_verify(key_->key(), digest, key_->modulus()), 0);
  // A modulus below 11 bytes.
  Bytes tiny = public_key(3, from_hex("c5a3e1"));
  EXPECT_EQ(checked_verify(tiny, digest, from_hex("000002")), 0);
}

TEST(RsaVerify, FourThousandNinetySixBitKeyGivesZero) {
  OpensslKey big(4096);
  std::mt19937 rng(3);
  Bytes digest = random_bytes(rng, 64);
  Bytes sig = big.sign_digests({digest}).at(0);
  ASSERT_EQ(sig.size(), 512u);
  Bytes out(64, 0xAA);
  EXPECT_EQ(checked_verify(big.key(), digest, sig, out.data()), 0);
  EXPECT_EQ(out, Bytes(64, 0xAA));
}

}  // namespace

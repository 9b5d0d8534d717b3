// Known-answer self tests of SHA-512 and of the RSA-2048 signature check.
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "common/error_texts.h"
#include "kat_data.h"
#include "rsa/bignum.h"

namespace {

constexpr unsigned kSha512DigestBytes = 64;
constexpr unsigned kRsaModulusBytes = 256;

// The public key of the RSA self test, filled on every run.
struct {
  std::uint32_t exponent;
  std::uint32_t modulus_size;
  unsigned char modulus[kRsaModulusBytes];
} array_for_rsa;

}  // namespace

extern "C" int cs_sha2_self_test(int verbose) noexcept {
  static constexpr unsigned char kMessage[] = {'a', 'b', 'c'};
  SHA512Context context;
  unsigned char digest[kSha512DigestBytes];
  SHA512Init(&context);
  SHA512Update(&context, kMessage, sizeof kMessage);
  SHA512Final(digest, &context);
  if (verbose) {
    cs_printf_trace("\nExpected hash");
    print_hash(vouch::kKatSha512Abc, kSha512DigestBytes);
    cs_printf_trace("\nObtained hash");
    print_hash(digest, kSha512DigestBytes);
  }
  for (int word = 0; word < 8; ++word) {
    if (vouch::be64(vouch::kKatSha512Abc + 8 * word) != vouch::be64(digest + 8 * word)) {
      cs_printf_trace("hash Mismatch in %d \n", word);
      return vouch::kSha512SelfTestFailure;
    }
  }
  return vouch::kOk;
}

extern "C" int cs_self_test_rsa2048(int verbose) noexcept {
  vouch::VerifyOutcome outcome;
  {
    std::lock_guard guard(vouch::bn::pool_lock());
    vouch::bn::reset_counters();
    array_for_rsa.exponent = vouch::kKatRsaExponent;
    array_for_rsa.modulus_size = kRsaModulusBytes;
    std::memcpy(array_for_rsa.modulus, vouch::kKatRsaModulus, kRsaModulusBytes);
    outcome = vouch::signature_verify_locked(
        array_for_rsa.exponent, {array_for_rsa.modulus, array_for_rsa.modulus_size},
        {vouch::kKatRsaDigest, kSha512DigestBytes}, nullptr,
        {vouch::kKatRsaSignature, kRsaModulusBytes});
  }
  if (outcome.result != 0) return vouch::kOk;
  if (verbose) cs_printf_trace("RSA Self test failed\n");
  // 65: the arithmetic could not run (no pool number); 66: it ran and the
  // signature did not verify.
  return outcome.computed ? vouch::kRsaSelfTestVerifyError : vouch::kRsaSelfTestError;
}

// Key-record signatures: SHA-512 over the record's two signed spans, checked
// with the platform's rollover key and, where the platform declares one, its
// secondary rollover key.
#include "key_signature.h"

#include <cstring>

#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"

// The platform declares a secondary rollover key by defining this; the
// library never does, and tests its address before calling it.
extern "C" __attribute__((weak, visibility("default"))) int cs_platform_sec_rollover_key_supported(
    void);

namespace vouch {
namespace {

// Decides whether a key record was signed by a key the platform holds. The exported check refuses
// a signature of the wrong length, then fetches a rollover storage, turns its first record into a
// freestanding public key and verifies the record with that key. A second pass with the secondary
// key runs only when the first key could be loaded, the check with it failed and the platform
// declares a secondary one. No state is kept between calls: each pass fetches its key anew and
// releases it afterwards.
constexpr std::uint32_t kKeySignatureBytes = 256;
constexpr std::uint32_t kDigestBytes = 64;
constexpr std::uint8_t kRsa = 1;
constexpr std::uint8_t kProductionKey = 1, kRolloverKeyType = 3;

// The first record of a storage, either version, as the loader needs it.
struct ParsedKey {
  int rc;
  std::uint8_t key_type;
  std::uint8_t algorithm;
  std::uint32_t exponent;
  std::uint32_t modulus_length;
  const unsigned char* modulus;
};

// Defining the platform function is not enough to declare the key: it must also return nonzero.
bool secondary_rollover_declared() {
  return &cs_platform_sec_rollover_key_supported != nullptr &&
         cs_platform_sec_rollover_key_supported() != 0;
}

// Parses the first record of BUFFER and makes its public key: version 2
// records (type 3, algorithm 1) when the trust anchor holds the keys, else
// version 1 (type 1 or 3, algorithm 1).
int rollover_key_of(const unsigned char* buffer, std::uint32_t length, rsa_public_key** key) {
  const unsigned char* cursor = buffer;
  std::uint32_t offset = 0;
  int rc;
  std::uint8_t type, algorithm;
  bool type_ok;
  std::uint32_t exponent = 0;
  std::span<const unsigned char> modulus;
  // Both records start zeroed because the type and algorithm are read from them below before rc is
  // looked at.
  code_sign_key_record v1{};
  code_sign_key_record_v2 v2{};
  // Asked once, so that the parser, the field checks and the cleanup all act on the same record
  // version.
  const bool trust_anchor = cs_is_tessel_keys() == 1;
  if (trust_anchor) {
    rc = code_sign_parse_key_record_v2(&cursor, &v2, &offset, length);
    type = v2.key_type;
    algorithm = v2.key_algo;
    type_ok = type == kRolloverKeyType;
    exponent = v2.public_exponent;
    modulus = {v2.modulus, v2.modulus_length};
  } else {
    rc = code_sign_parse_key_record(&cursor, &v1, &offset, static_cast<int>(length));
    type = v1.key_type;
    algorithm = v1.sign_algo;
    // A production key is accepted as well as a rollover key here.
    type_ok = type == kRolloverKeyType || type == kProductionKey;
    exponent = v1.public_exponent;
    if (v1.modulus) modulus = {v1.modulus, v1.modulus_length};
  }
  // A parser failure wins over the checks here, and the key type is judged before the algorithm: a
  // record of type 2 with algorithm 3 gives 28, not 33.
  if (rc == kOk && !type_ok) {
    cs_debug_print(kDebugErrors, "\nInvalid key type (0x%x). Expecting (0x%x)", type,
                   kRolloverKeyType);
    rc = kKeyRecordInvalidKeyType;
  } else if (rc == kOk && algorithm != kRsa) {
    cs_debug_print(kDebugErrors, "\nInvalid Key RSA Algorithm. (0x%x). Expecting (0x%x)", algorithm,
                   kRsa);
    rc = kKeyRecordUnknownAlgorithm;
  }
  if (rc == kOk) {
    if (cs_debug_key) {
      cs_debug_print(kDebugKey, "\nRollover Key");
      if (trust_anchor)
        dump_key_record_info_v2(&v2);
      else
        dump_key_record_info(&v1);
    }
    *key = public_key(exponent, modulus);
    if (!*key) rc = kNoMemory;
  }
  // Reached after failures too. It must stay behind public_key, which copies the modulus; until
  // then the span only borrows it through the record.
  if (trust_anchor)
    code_sign_cleanup_key_record_v2(&v2);
  else
    code_sign_cleanup_key_record(&v1);
  return rc;
}

// Verifies with the rollover key WHICH; 37 after NO_KEY when it cannot be had.
int verify_with(const code_sign_key_record* record, int which, const char* no_key,
                bool& key_loaded) {
  rsa_public_key* key = nullptr;
  // key_loaded lets the caller tell a key that could not be had from a signature that did not
  // verify.
  key_loaded = cs_load_rollover_public_key(&key, which) == kOk;
  if (!key_loaded) {
    cs_debug_print(kDebugErrors, "%s", no_key);
    return kNoRolloverKey;
  }
  const int rc = cs_check_key_signature(record, key);
  __quillet_free(key);
  return rc;
}

}  // namespace

rsa_public_key* public_key(std::uint32_t exponent, std::span<const unsigned char> modulus) {
  // The modulus bytes lie in the same block as the header, so one __quillet_free releases the
  // whole key.
  auto* key = static_cast<rsa_public_key*>(
      __quillet_malloc(sizeof(rsa_public_key) + modulus.size(), kTagRsaPublicKey));
  if (!key) return nullptr;
  key->exponent = exponent;
  key->modulus_size = static_cast<std::uint32_t>(modulus.size());
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!modulus.empty()) std::memcpy(key->modulus, modulus.data(), modulus.size());
  return key;
}

int cs_load_rollover_public_key(rsa_public_key** key, int which) {
  void* buffer = nullptr;
  std::uint32_t length = 0;
  // Any value of which other than kRolloverKey selects the secondary storage.
  const int rc = which == kRolloverKey
                     ? code_sign_get_rollover_key_record_buffer(&buffer, &length)
                     : code_sign_get_sec_rollover_key_record_buffer(&buffer, &length);
  if (rc != kOk) {
    cs_debug_print(kDebugErrors, "\nUnable to get platform rollover key record buffer");
    return rc;
  }
  cs_debug_print(kDebugKey, "\nrollover key buffer size: %d \n", static_cast<int>(length));
  const int parsed = rollover_key_of(static_cast<const unsigned char*>(buffer), length, key);
  // The key has its own copy of the modulus, so the storage buffer can go whether or not parsing
  // succeeded.
  __quillet_free(buffer);
  return parsed;
}

int cs_check_key_signature(const code_sign_key_record* record, const rsa_public_key* key) {
  if (!record || !key || !record->record_start || !record->span2_start || !record->signature)
    return kGeneralFailure;
  SHA512Context context;
  unsigned char digest[kDigestBytes];
  SHA512Init(&context);
  // The spans are hashed as one message, in this order and with nothing between them: spans of 100
  // and 40 bytes give the digest of 140 bytes. Swapping them would change the digest.
  SHA512Update(&context, record->record_start, record->span1_length);
  SHA512Update(&context, record->span2_start, record->span2_length);
  SHA512Final(digest, &context);
  if (cs_debug_key) {
    cs_debug_print(kDebugKey, "\nHash for the key is");
    print_hash(digest, kDigestBytes);
  }
  // Either form of the encoded digest counts.
  const int verified = rsalib_signature_verify(key, digest, kDigestBytes, nullptr,
                                               record->signature, record->signature_length, 0);
  if (verified == 0) {
    cs_debug_print(kDebugKey, "\nkey signature verification failed");
    return kKeyIntegrityFailure;
  }
  cs_debug_print(kDebugKey, "\nkey signature verification passed");
  return kOk;
}

}  // namespace vouch

extern "C" int cs_verify_key_signature(const code_sign_key_record* record) noexcept {
  if (!record) return vouch::kGeneralFailure;
  // Tested before a key is fetched, so a wrong length costs no storage read and is reported under
  // its own code.
  if (record->signature_length != vouch::kKeySignatureBytes) {
    cs_debug_print(vouch::kDebugErrors, "\nInvalid key signature length(%d), Expecting (%d)",
                   record->signature_length, static_cast<int>(vouch::kKeySignatureBytes));
    return vouch::kKeyRecordInvalidSignatureLength;
  }
  bool loaded = false;
  const int rc = vouch::verify_with(record, vouch::kRolloverKey,
                                    "\nError getting rollover key from the platform", loaded);
  // A first key that cannot be loaded ends the check with 37, even where a secondary key is
  // declared. Otherwise the second pass's result replaces the first: 35 followed by 0 returns 0,
  // and 35 followed by a missing secondary key returns 37.
  if (!loaded || rc == vouch::kOk || !vouch::secondary_rollover_declared()) return rc;
  return vouch::verify_with(record, vouch::kSecondaryRolloverKey,
                            "\nError getting secondary rollover                           "
                            "key from the platform",
                            loaded);
}

// The key search behind the verification drivers: the primary (or rollover)
// storage, then the backup storage, each walked record by record for a key
// of the image's kind and version whose RSA check accepts the signature.
#include <cstdio>
#include <cstring>

#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "keys/key_signature.h"
#include "verify_common.h"

#ifndef VOUCH_DOWNLOAD_SITE
// Used as the %s argument of the message about an obsolete key version; a build can define its own
// string.
#define VOUCH_DOWNLOAD_SITE "the software download site"
#endif

namespace vouch {
namespace {

// Decides whether a signature over a digest was made with one of the device's stored keys. The
// envelope driver reads a storage, walks its records with walk(), and falls back to the backup
// storage; the check of a Base64 signature without an envelope does the same with detached_walk().
// Both walks are templates over WalkV1 or WalkV2, which hide the record layout behind a KeyView,
// and both end in rsa_check(). The highest key version met is carried across the storages through
// one variable.
constexpr int kNullKeyRecord = 38;
constexpr std::uint8_t kRsaAlgorithm = 1;
// Images of this kind start from the rollover storage instead of the primary one, and version 1
// records of this kind are exempt from the key signature check.
constexpr std::uint8_t kRolloverKind = 3;
// The storage numbers handed to the key buffer readers.
constexpr unsigned kStoragePrimary = 0, kStorageRollover = 1, kStorageBackup = 2;
// A bit of OPERATION: it takes the first storage from the software's key buffer and also forces
// the version 1 record format.
constexpr unsigned kSoftwareKeys = 0x200;
// The size of a SHA-512 digest. The FOUND buffers have this size too, so the two must change
// together.
constexpr std::uint32_t kDigestLength = 64;
// The "SignedV2 Hash" signature is always 256 bytes, whatever length the
// envelope's last signature field gave.
constexpr std::int32_t kSecondSignatureLength = 256;

// One key of a walk, as both record versions give it.
struct KeyView {
  std::uint8_t version;
  std::uint32_t exponent;
  // Points at the modulus the record refers to, not at a copy, so a view must not be used after
  // its record has been released.
  const unsigned char* modulus;
  std::uint16_t modulus_length;
};

// The two record versions' parser, dump and release, and the lines of
// each walk (the version 1 lines carry the walk's name in their first %s).
struct WalkV1 {
  using Record = code_sign_key_record;
  static constexpr const char* kName = "code_sign_verify_signature_internal";
  static constexpr bool kNamed = true;
  // Version 1 records are not checked for their algorithm in an envelope walk; detached_walk()
  // checks it for both versions.
  static constexpr bool kChecksAlgorithm = false;
  static constexpr const char* kParseFailed = "\n%s: Failed to parse the key record #%d. (%d)%s";
  static constexpr const char* kKeyCount = "\n%s: key_count: %d last parser ret: %d";
  static constexpr const char* kHigher = "\n%s: Key record version %c is higher than max key version %c";
  static constexpr const char* kVersions = "\n%s: Key version: %c, Envelope version: %c";
  static constexpr const char* kNoMemory = "\n%s: Unable to malloc %d bytes.";
  static constexpr const char* kPassed = "\n%s: Signature verification passed with key# %d.";
  static constexpr const char* kValidated = "\n%s: Digital signature successfully validated";
  static constexpr const char* kFailedKey = "\n%s: Signature verification failed for key# %d.";
  static constexpr const char* kMismatch =
      "\n%s: Key record key version %c does not match envelope key version %c";
  static constexpr const char* kNoSuitable = "\n%s: No suitable keys found in the key storage. %d";
  static constexpr const char* kFailed = "\n%s: Failed to validate digital signature";

  // KIND lets the parser turn away records for other images. The cursor and the consumed count are
  // passed by address, and the walks rely on the count to see whether the parser got any further.
  static int parse(const unsigned char** cursor, Record* r, std::uint8_t kind,
                   std::uint32_t* consumed, int length) {
    return code_sign_parse_and_verify_key_record(cursor, r, kind, consumed, length);
  }
  static void dump(const Record* r) { dump_key_record_info(r); }
  static void release(Record* r) { code_sign_cleanup_key_record(r); }
  static KeyView key(const Record& r) {
    return {r.key_version, r.public_exponent, r.modulus, r.modulus_length};
  }
  static std::uint8_t algorithm(const Record& r) { return r.sign_algo; }
  // Parses without a key kind, for the detached walk, which has no envelope to take one from.
  static int parse_form(const unsigned char** cursor, Record* r, std::uint32_t* consumed,
                        int length) {
    return code_sign_parse_key_record(cursor, r, consumed, length);
  }
  static const char* product(const Record& r) { return r.product_name; }
  // Makes key_signature() check the record's own signature before its key is used.
  static constexpr bool kKeySignature = true;
  static void print_populated(const KeyView& k) {
    cs_debug_print(kDebugVerbose, "\n%s:Mod size: %d, pub_exp: 0x%x, size of pub_exp: %d",
                   "code_sign_populate_rsa_public_key", k.modulus_length, k.exponent, 4);
  }
};

// The counterpart of WalkV1 for version 2 records. The member names must match, as the templates
// use both alike. It differs in that envelope walks check the algorithm, records carry no key
// signature check, and the lines have their prefix written out instead of a %s for the name.
struct WalkV2 {
  using Record = code_sign_key_record_v2;
  static constexpr bool kNamed = false;
  static constexpr bool kChecksAlgorithm = true;
  static constexpr const char* kParseFailed =
      "\ncs verify parser V2: Failed to parse the key record #%d. (%d)%s";
  static constexpr const char* kKeyCount = "\ncs verify signature V2: key_count: %d last parser ret: %d\n";
  static constexpr const char* kHigher =
      "\ncs verify signature V2: Key record version %c is higher than max key version %c\n";
  static constexpr const char* kVersions =
      "\ncs verify signature V2: Key version: %c, Envelope version: %c\n";
  static constexpr const char* kNoMemory = "\ncs verify signature V2: Unable to malloc %d bytes.";
  static constexpr const char* kPassed = "\ncs parse V2: Signature verification passed with key# %d.\n";
  static constexpr const char* kValidated = "\ncs parse V2: Digital signature successfully validated\n";
  static constexpr const char* kFailedKey = "\ncs parse V2: Signature verification failed for key# %d.\n";
  static constexpr const char* kMismatch =
      "\ncs verify signature V2: Key record key version %c does not match envelope key version %c\n";
  static constexpr const char* kNoSuitable = "\ncs parse V2: No suitable keys found in the key storage. %d\n";
  static constexpr const char* kFailed = "\nVerify signature V2: Failed to validate digital signature\n";

  static int parse(const unsigned char** cursor, Record* r, std::uint8_t kind,
                   std::uint32_t* consumed, int length) {
    // The cast cannot meet a negative number here: both walks turn away a length of 0 or less
    // before they parse.
    return code_sign_parse_and_verify_key_record_v2(cursor, r, kind, consumed,
                                                    static_cast<std::uint32_t>(length));
  }
  static void dump(const Record* r) { dump_key_record_info_v2(r); }
  static void release(Record* r) { code_sign_cleanup_key_record_v2(r); }
  static KeyView key(const Record& r) {
    return {r.key_version, r.public_exponent, r.modulus, r.modulus_length};
  }
  static std::uint8_t algorithm(const Record& r) { return r.key_algo; }
  static int parse_form(const unsigned char** cursor, Record* r, std::uint32_t* consumed,
                        int length) {
    return code_sign_parse_key_record_v2(cursor, r, consumed, static_cast<std::uint32_t>(length));
  }
  static const char* product(const Record& r) { return r.product_name; }
  static constexpr bool kKeySignature = false;
  static void print_populated(const KeyView& k) {
    cs_debug_print(kDebugVerbose,
                   "\ncs populate RSA public Key: Mod size: %d, pub_exp: 0x%x, size of pub_exp: %d\n",
                   k.modulus_length, k.exponent, 4);
  }
};

// Prints a walk line: the version 1 lines name the walk first.
template <class W, class... Args>
void say(int debug_class, const char* format, Args... args) {
  // The choice is made at compile time, as the formats differ in their first conversion: a version
  // 1 line given without the name would read its first argument as a string.
  if constexpr (W::kNamed)
    cs_debug_print(debug_class, format, W::kName, args...);
  else if constexpr (sizeof...(Args) == 0)
    cs_debug_print(debug_class, "%s", format);  // a line without conversions
  else
    cs_debug_print(debug_class, format, args...);
}

// "Embedded Hash   SHA2: " and the digest the signature carried.
void print_embedded_hash(const unsigned char* digest, unsigned operation) {
  const bool terminal = operation == kOperationTerminal;
  print_labelled_hash("Embedded Hash   SHA2: ", digest, kDigestLength, terminal, !terminal);
}

// The RSA check of SIGNATURE over DIGEST with one key: 1 verified, 0 not,
// -1 when there is no memory for the public key record.  FOUND receives the
// digest the signature carries.
template <class W>
int rsa_check(const KeyView& k, const SignatureView& signature, const unsigned char* digest,
              unsigned char* found, int flag) {
  // One allocation holds the fixed part and the modulus behind it, so the size depends on the
  // record. For a 256-byte modulus it is sizeof(rsa_public_key) + 256.
  auto* key = static_cast<rsa_public_key*>(
      __quillet_malloc(sizeof(rsa_public_key) + k.modulus_length, kTagRsaPublicKey));
  if (!key) return -1;
  std::memset(key, 0, sizeof(rsa_public_key) + k.modulus_length);
  key->exponent = k.exponent;
  key->modulus_size = k.modulus_length;
  if (k.modulus_length) std::memcpy(key->modulus, k.modulus, k.modulus_length);
  W::print_populated(k);
  // The library's answer is folded to 1 or 0 below, which keeps -1 free for the failed allocation.
  // Callers must therefore test for a negative value before treating the result as true.
  const int verified = rsalib_signature_verify(key, digest, kDigestLength, found, signature.bytes,
                                               signature.length, flag);
  __quillet_free(key);
  return verified ? 1 : 0;
}

// Tries one key of a driver's walk: 1 verified, 0 not, -1 no memory.
template <class W>
int try_key(const KeyView& k, const SignatureView& signature, const unsigned char* digest,
            unsigned operation, int verbose) {
  // Zeroed beforehand, so the buffer has defined contents whatever the check writes to it.
  unsigned char found[kDigestLength] = {};
  const int verified = rsa_check<W>(k, signature, digest, found, 0);
  if (verified < 0) say<W>(kDebugErrors, W::kNoMemory, static_cast<int>(k.modulus_length) + 8);
  // The embedded digest is shown only for the key that verified, so a walk over several keys
  // prints it at most once.
  if (verified > 0 && verbose) print_embedded_hash(found, operation);
  return verified;
}

template <class W>
int walk(const code_sign_envelope* envelope, const unsigned char* digest, unsigned char* newest,
         const unsigned char* keys, int keys_length, unsigned operation, int verbose) {
  // Stands until a record says otherwise, so missing arguments, an empty storage and a storage
  // holding only other kinds of key all end in this code.
  int result = kNoKeysOfType;
  // Remembers that a key of the right version was tried, since a later record may overwrite
  // RESULT.
  bool tried = false;
  if (keys && keys_length > 0 && envelope && digest && newest) {
    const SignatureView signature = signature_of(*envelope);
    const std::uint8_t kind = envelope->key_type;
    const std::uint8_t version = envelope->key_version;
    const unsigned char* cursor = keys;
    std::uint32_t consumed = 0;
    int count = 0;
    for (;;) {
      cs_process_suspend();
      // Empty at the start of each round, so the release at the end of the round also works on a
      // record the parser refused.
      typename W::Record record{};
      // Kept to notice a parser that reports an error without moving on; the loop would otherwise
      // read the same record forever.
      const std::uint32_t before = consumed;
      const int rc = W::parse(&cursor, &record, kind, &consumed, keys_length);
      if (rc != kOk) {
        if (rc != kNoFurtherKeyRecord) {
          ++count;
          say<W>(kDebugErrors, W::kParseFailed, count, rc,
                 code_sign_decode_error_string(static_cast<unsigned>(rc)));
          // A record for another kind of image is expected in a shared storage and is not kept as
          // the error. Other parse errors are kept, but the walk still goes on to the next record.
          if (rc != kKeyRecordInvalidKeyType) result = rc;
        }
        say<W>(kDebugErrors, W::kKeyCount, count, result);
      } else {
        ++count;
        if (cs_debug_verbose) {
          cs_debug_print(kDebugVerbose, "\nKey # %d", count);
          W::dump(&record);
        }
        const KeyView key = W::key(record);
        // Done before the algorithm and version tests, so a key that cannot be used for this image
        // still counts as the newest. The caller needs that to tell an old image from a device
        // with old keys.
        if (key.version > *newest) {
          say<W>(kDebugVerbose, W::kHigher, key.version, *newest);
          *newest = key.version;
        }
        say<W>(kDebugVerbose, W::kVersions, key.version, version);
        if (W::kChecksAlgorithm && W::algorithm(record) != kRsaAlgorithm) {
          cs_debug_print(kDebugErrors, "\nKey #: %d Invalid Key RSA Algorithm. (0x%x). Expecting (0x%x)\n",
                         count, W::algorithm(record), kRsaAlgorithm);
          // Here kOk means that a record was found but did not verify; it is turned into
          // kVerificationFailure after the loop. Success leaves the function from inside the loop.
          result = kOk;
        } else if (key.version == version) {
          const int verified = try_key<W>(key, signature, digest, operation, verbose);
          // Tested first, because -1 would pass as true in the test for a verified key. Running
          // out of memory ends the walk and is not taken for a bad signature.
          if (verified < 0) {
            W::release(&record);
            return kAllocationFailure;
          }
          if (verified) {
            say<W>(kDebugVerbose, W::kPassed, count);
            say<W>(kDebugVerbose, W::kValidated);
            // KEY points into this record, so the release has to wait until the check is over.
            // Each way out of the loop body needs its own release.
            W::release(&record);
            return kOk;
          }
          say<W>(kDebugErrors, W::kFailedKey, count);
          // Example: a key of version B fails, then a record of version C sets RESULT to
          // kKeyVersionMismatch. This flag still makes the walk report kVerificationFailure.
          tried = true;
          result = kOk;
        } else {
          say<W>(kDebugErrors, W::kMismatch, key.version, version);
          result = kKeyVersionMismatch;
        }
      }
      // Reached after parse errors too, so whatever the parser had already attached to the record
      // is handed back in the same place.
      W::release(&record);
      // The end of the storage, or a parser that could not move on.
      if (rc == kNoFurtherKeyRecord || consumed >= static_cast<std::uint32_t>(keys_length) ||
          consumed == before)
        break;
    }
  }
  // A key that was tried and failed outranks any other reason. Without this translation a kOk left
  // in RESULT would reach the caller as a verified signature.
  if (result == kOk || tried) {
    say<W>(kDebugErrors, W::kFailed);
    return kVerificationFailure;
  }
  say<W>(kDebugErrors, W::kNoSuitable, result);
  return result;
}


// ---- detached signatures ---------------------------------------------------

constexpr std::size_t kProductNameCompared = 75;

// The key signature of a version 1 record that is not a rollover key;
// version 2 records come from the trust anchor and are used as they are.
template <class W>
int key_signature(const typename W::Record& record) {
  // Decided at compile time: key_type is read and the check compiled only for version 1 records,
  // and the other instance just returns kOk.
  if constexpr (W::kKeySignature) {
    if (record.key_type != kRolloverKind) {
      cs_debug_print(kDebugKey, "\nVerifying the key signature");
      return cs_verify_key_signature(&record);
    }
  }
  return kOk;
}

// One walk of a detached check: no envelope, so no key kind or version is
// asked for; records are refused for their algorithm, an invalid version, a
// product name that differs, or (version 1, other than rollover keys) a key
// signature that does not verify.
template <class W>
int detached_walk(const SignatureView& signature, const unsigned char* digest,
                  unsigned char* newest, const unsigned char* keys, int keys_length, int show,
                  const char* product) {
  // PRODUCT is not tested here, as a null name is allowed and turns the product comparison off.
  if (!keys || keys_length <= 0 || !digest || !newest) {
    cs_debug_print(kDebugErrors, "\nNo suitable keys found in the key storage. %d", kNoKeysOfType);
    return kNoKeysOfType;
  }
  // Holds the reason of the latest refusal. As in walk(), kOk stands for a key that was tried
  // without success and must not leave the function as it is.
  int result = kNoKeysOfType;
  int count = 0;
  const unsigned char* cursor = keys;
  std::uint32_t consumed = 0;
  for (;;) {
    cs_process_suspend();
    typename W::Record record{};
    const std::uint32_t before = consumed;
    const int rc = W::parse_form(&cursor, &record, &consumed, keys_length);
    if (rc != kOk) {
      if (rc != kNoFurtherKeyRecord) {
        ++count;
        cs_debug_print(kDebugErrors, "\nFailed to parse the key record #%d. (%d)%s", count, rc,
                       code_sign_decode_error_string(static_cast<unsigned>(rc)));
        // A record of another kind does not replace the reason noted so far; other parse errors
        // do, and the loop then goes on.
        if (rc != kKeyRecordInvalidKeyType) result = rc;
      }
      cs_debug_print(kDebugErrors, "\nkey_count: %d last parser ret: %d", count, result);
    } else if (W::algorithm(record) != kRsaAlgorithm) {
      cs_debug_print(kDebugErrors, "\nInvalid Key RSA Algorithm. (0x%x). Expecting (0x%x)",
                     W::algorithm(record), kRsaAlgorithm);
      // Refusals in this chain come before the counter, so the key numbers printed below count
      // parse failures and tried keys, not positions in the storage.
      result = kKeyRecordUnknownAlgorithm;
    } else if (const KeyView key = W::key(record); key.version < 'A' || key.version > 'Z') {
      // Accepted versions are the capital letters A to Z. The view declared in this condition
      // stays in scope for the branches after it, which is how the last one gets its key.
      cs_debug_print(kDebugErrors, "\nInvalid key rec key version %x", key.version);
      result = kKeyRecordInvalidKeyVersion;
    } else if (product && (!W::product(record) ||
                           std::strncmp(W::product(record), product, kProductNameCompared) != 0)) {
      // Leaves RESULT alone, so a storage in which every record belongs to another product ends in
      // kNoKeysOfType. Names that agree in their first 75 characters count as equal.
      cs_debug_print(kDebugVerbose, "\nKey record product name does not match ");
    } else if (const int checked = key_signature<W>(record); checked != kOk) {
      cs_debug_print(kDebugErrors, "\nError verifying the key signature");
      // The code of the key signature check is passed on. A key whose own signature fails is not
      // used for the RSA check.
      result = checked;
    } else {
      ++count;
      if (cs_debug_verbose) {
        cs_debug_print(kDebugVerbose, "\nKey # %d", count);
        W::dump(&record);
      }
      // Unlike in walk(), the newest version is raised only by records that passed the tests
      // above.
      if (key.version > *newest) {
        cs_debug_print(kDebugVerbose, "\nKey record version %c is higher than max key version %c",
                       key.version, *newest);
        *newest = key.version;
      }
      unsigned char found[kDigestLength] = {};
      // SHOW serves twice: as the flag handed to the RSA library and, after a success, as the
      // switch for printing the embedded digest.
      const int verified = rsa_check<W>(key, signature, digest, found, show);
      if (verified < 0) {
        cs_debug_print(kDebugErrors, "\nUnable to malloc %d bytes.", key.modulus_length + 8);
        W::release(&record);
        return kAllocationFailure;
      }
      if (verified) {
        cs_debug_print(kDebugVerbose, "\n: Signature verification passed with key# %d.", count);
        cs_debug_print(kDebugVerbose, "\nDigital signature successfully validated");
        if (show) print_labelled_hash("Embedded Hash   SHA2: ", found, kDigestLength, false, true);
        W::release(&record);
        return kOk;
      }
      cs_debug_print(kDebugErrors, "\nSignature verification failed for key# %d.", count);
      // Marks a tried key. There is no separate flag as in walk(), so a later record that is
      // refused can replace this with its own code, which is a failure as well.
      result = kOk;
    }
    // Shared by refused, unparsed and failed records. The two early returns above release the
    // record themselves.
    W::release(&record);
    if (rc == kNoFurtherKeyRecord || consumed >= static_cast<std::uint32_t>(keys_length) ||
        consumed == before)
      break;
  }
  if (result == kOk) {
    cs_debug_print(kDebugErrors, "\nFailed to validate digital signature");
    return kVerificationFailure;
  }
  cs_debug_print(kDebugErrors, "\nNo suitable keys found in the key storage. %d", result);
  return result;
}

// One storage walked with the record version the key source calls for.
int walk_storage(const code_sign_envelope* envelope, const unsigned char* digest,
                 unsigned char* newest, const void* keys, std::uint32_t length,
                 unsigned operation, int verbose) {
  const auto* bytes = static_cast<const unsigned char*>(keys);
  // The walks take an int. A length of 0x80000000 would become negative and be seen as an empty
  // storage; it is cut to 2,147,483,647 instead.
  const int size = static_cast<int>(length > 0x7FFFFFFFu ? 0x7FFFFFFFu : length);
  // Both conditions are needed for version 2 records: the platform reports such keys, and the
  // caller has not asked for software keys.
  if (cs_is_tessel_keys() == 1 && !(operation & kSoftwareKeys))
    return code_sign_verify_signature_internal_v2(envelope, digest, newest, bytes, size,
                                                  operation, verbose);
  return code_sign_verify_signature_internal(envelope, digest, newest, bytes, size, operation,
                                             verbose);
}

}  // namespace

// Prefers the second signature, but only if its tag bit is set and the pointer is there; otherwise
// the first is used with the length the envelope gives. The view points at the envelope's bytes,
// so the envelope must outlive it.
SignatureView signature_of(const code_sign_envelope& envelope) {
  if ((envelope.tag_mask & kSecondSignatureBit) && envelope.second_signature)
    return {envelope.second_signature, kSecondSignatureLength};
  return {envelope.signature, envelope.signature_length};
}

}  // namespace vouch

using namespace vouch;

extern "C" int code_sign_verify_signature_internal(const code_sign_envelope* envelope,
                                                   const unsigned char* digest,
                                                   unsigned char* newest_version,
                                                   const unsigned char* keys, int keys_length,
                                                   unsigned operation, int verbose) noexcept {
  return walk<WalkV1>(envelope, digest, newest_version, keys, keys_length, operation, verbose);
}

extern "C" int code_sign_verify_signature_internal_v2(const code_sign_envelope* envelope,
                                                      const unsigned char* digest,
                                                      unsigned char* newest_version,
                                                      const unsigned char* keys, int keys_length,
                                                      unsigned operation, int verbose) noexcept {
  return walk<WalkV2>(envelope, digest, newest_version, keys, keys_length, operation, verbose);
}

// Fills a key record supplied by the caller. OUT must have room for modulus_length bytes at its
// modulus, since no size is passed in to check against.
extern "C" int code_sign_populate_rsa_public_key(rsa_public_key* out,
                                                 const code_sign_key_record* record) noexcept {
  if (!record) {
    cs_debug_print(kDebugErrors, "\n%s: Cannot have null key record", __func__);
    return kNullKeyRecord;
  }
  if (!out) return kInvalidParameter;
  const KeyView k = WalkV1::key(*record);
  out->exponent = k.exponent;
  out->modulus_size = k.modulus_length;
  // A version 1 record without a modulus leaves those bytes of OUT as they were, while the size
  // field is still set.
  if (k.modulus && k.modulus_length) std::memcpy(out->modulus, k.modulus, k.modulus_length);
  WalkV1::print_populated(k);
  return kOk;
}

// The version 2 form, with the same demand on the room behind OUT.
extern "C" int code_sign_populate_rsa_public_key_v2(rsa_public_key* out,
                                                    const code_sign_key_record_v2* record) noexcept {
  if (!record) {
    cs_debug_print(kDebugErrors, "\n%s: Cannot have null key record", __func__);
    return kNullKeyRecord;
  }
  if (!out) return kInvalidParameter;
  const KeyView k = WalkV2::key(*record);
  out->exponent = k.exponent;
  out->modulus_size = k.modulus_length;
  if (k.modulus_length) std::memcpy(out->modulus, k.modulus, k.modulus_length);
  WalkV2::print_populated(k);
  return kOk;
}

// Runs the whole search for an image: first storage, backup storage, then an explanation when the
// key versions differ. OPERATION picks the source of the first storage and the record format, and
// VERBOSE switches on the messages meant for users.
extern "C" int code_sign_verify_signature(const code_sign_envelope* envelope,
                                          const unsigned char* digest, unsigned operation,
                                          int verbose) noexcept {
  static constexpr const char* kName = "code_sign_verify_signature";
  if (!envelope || !digest) return kInvalidParameter;
  const std::uint8_t kind = envelope->key_type;
  const std::uint8_t version = envelope->key_version;
  // The lowest version letter. Both walks below raise the same variable, so after them it holds
  // the newest key of either storage, or still A if none was higher.
  unsigned char newest = 'A';
  const unsigned first = kind == kRolloverKind ? kStorageRollover : kStoragePrimary;

  void* keys = nullptr;
  std::uint32_t length = 0;
  int rc;
  // The software switch applies to the first storage alone; the backup keys further down come from
  // the platform in either case.
  if (operation & kSoftwareKeys) {
    cs_debug_print(kDebugVerbose, "Reading the keys from software, operation: %d/%x\n", operation,
                   operation);
    rc = code_sign_get_soft_key_record_buffer(&keys, &length, first);
  } else {
    cs_debug_print(kDebugVerbose, "Reading the keys from platform, operation: %d/%x\n", operation,
                   operation);
    rc = code_sign_get_platform_key_record_buffer(&keys, &length, first);
  }
  // A first storage that cannot be read does not end the search; control falls through to the
  // backup keys.
  if (rc != kOk) {
    cs_debug_print(kDebugErrors, "\n%s: Unable to get platform key record buffer", kName);
  } else {
    rc = walk_storage(envelope, digest, &newest, keys, length, operation, verbose);
    // The buffer is handed over by the reader and freed here after the walk. Clearing the pointer
    // matters because the same variable is filled again for the backup storage.
    __quillet_free(keys);
    keys = nullptr;
    if (rc == kOk) {
      cs_debug_print(kDebugVerbose, "\n%s: Digital signature successfully validated", kName);
      return kOk;
    }
    // Once the rollover storage has been walked without success, such an image gets no second try
    // with the backup keys.
    if (kind == kRolloverKind) {
      cs_debug_print(kDebugVerbose,
                     "\n%s: Digital signature verification failed for revocation image: %d", kName,
                     rc);
      return rc;
    }
  }

  cs_debug_print(kDebugVerbose,
                 "\n%s: Could not verify signature with Primary keys.  Proceed to verify with "
                 "backup keys.",
                 kName);
  rc = code_sign_get_platform_key_record_buffer(&keys, &length, kStorageBackup);
  if (rc != kOk) {
    cs_debug_print(kDebugErrors, "\n%s: Unable to get platform key record buffer", kName);
    return rc;
  }
  // Replaces the first walk's code, so on failure the caller sees why the backup keys did not
  // match.
  rc = walk_storage(envelope, digest, &newest, keys, length, operation, verbose);
  __quillet_free(keys);

  char text[512];
  // The comparison only explains and leaves RC as it is. An image of version C on a device whose
  // newest key is B gets message 22, telling the user to upgrade the key.
  if (version > newest) {
    cs_debug_print(kDebugVerbose,
                   "\n%s: envelope key version (%c), is higher than any keys in the key storage. "
                   "version (%c)",
                   kName, version, newest);
    if (verbose) {
      std::snprintf(text, sizeof text,
                    "The image is signed with the key version %c, which is newer than the device "
                    "key version %c. The device key must be revoked and upgraded before "
                    "attempting to boot the image.",
                    version, newest);
      cs_errmsg(22, nullptr, text);
    }
  } else if (newest > version) {
    // The opposite case: an image of version B where a key of version C was met gets message 23,
    // telling the user to fetch a newer image.
    cs_debug_print(kDebugVerbose,
                   "\n%s: Software key version (%c), is lower than the keys in key storage (%c). "
                   "Upgrade the software to key version %c",
                   kName, version, newest, newest);
    if (verbose) {
      std::snprintf(text, sizeof text,
                    "The image is signed with a key version %c that is now obsolete. Obtain the "
                    "latest signed copy of the image from %s.",
                    version, VOUCH_DOWNLOAD_SITE);
      cs_errmsg(23, nullptr, text);
    }
  }
  return rc;
}

extern "C" int code_sign_verify_rsa_signature_internal(const unsigned char* signature,
                                                       int signature_length,
                                                       const unsigned char* digest,
                                                       unsigned char* newest_version,
                                                       const unsigned char* keys, int keys_length,
                                                       int show, const char* product) noexcept {
  return detached_walk<WalkV1>({signature, signature_length}, digest, newest_version, keys,
                               keys_length, show, product);
}

extern "C" int code_sign_verify_rsa_signature_internal_v2(const unsigned char* signature,
                                                          int signature_length,
                                                          const unsigned char* digest,
                                                          unsigned char* newest_version,
                                                          const unsigned char* keys,
                                                          int keys_length, int show,
                                                          const char* product) noexcept {
  return detached_walk<WalkV2>({signature, signature_length}, digest, newest_version, keys,
                               keys_length, show, product);
}

// Checks a Base64 signature that comes without an envelope. DIGEST must hold 64 bytes, as
// rsa_check() passes that length on. A null PRODUCT accepts keys of any product.
extern "C" int code_sign_verify_hash_signature(const char* text, const unsigned char* digest,
                                               int show, const char* product,
                                               unsigned operation) noexcept {
  if (!text || !digest) {
    cs_debug_print(kDebugErrors, "\n Invalid input parameters");
    return kGeneralFailure;
  }
  const int text_length = static_cast<int>(std::strlen(text));
  if (text_length == 0) {
    cs_debug_print(kDebugErrors, "\n Error determining size of signature");
    return kGeneralFailure;
  }
  // Called without an output for the size alone. The result is used both for the allocation and as
  // the signature length, so 0 or less is refused before either.
  const int length = cns_map_from_base64(text, text_length, nullptr);
  if (length <= 0) {
    cs_debug_print(kDebugErrors, "\nBase64 verification: Convertion from Base64 failed");
    return kInvalidParameter;
  }
  // Owned by this function: the block is given back on every return below, so the loop needs no
  // cleanup for it.
  TrackedBlock decoded = tracked_block(static_cast<std::uint64_t>(length), kTagDetachedSignature);
  if (!decoded) {
    cs_debug_print(kDebugErrors, "\nBase64 verification: Unable to malloc %d bytes.", length);
    return kAllocationFailure;
  }
  // The decoder takes the address of the output pointer, hence a separate variable; the block
  // keeps its own pointer for the release and for the view.
  char* out = reinterpret_cast<char*>(decoded.get());
  cns_map_from_base64(text, text_length, &out);
  const SignatureView signature{decoded.get(), length};
  // Settled once for both rounds, by the same rule as in walk_storage().
  const bool v2 = cs_is_tessel_keys() == 1 && !(operation & kSoftwareKeys);
  unsigned char newest = 'A';

  // Storage 0, then the platform's backup storage.
  for (const bool backup : {false, true}) {
    if (backup)
      cs_debug_print(kDebugVerbose,
                     "\nCould not verify signature with Primary keys.  Proceed to verify with "
                     "backup keys.");
    void* keys = nullptr;
    std::uint32_t keys_length = 0;
    const int got = !backup && (operation & kSoftwareKeys)
                        ? code_sign_get_soft_key_record_buffer(&keys, &keys_length, kStoragePrimary)
                        : code_sign_get_platform_key_record_buffer(
                              &keys, &keys_length, backup ? kStorageBackup : kStoragePrimary);
    // Differs from code_sign_verify_signature: a storage that cannot be read ends the check at
    // once, even when it is the first and the backup has not been tried.
    if (got != kOk) {
      cs_debug_print(kDebugErrors, "\nUnable to get platform key record buffer");
      return got;
    }
    const auto* bytes = static_cast<const unsigned char*>(keys);
    const int size = static_cast<int>(keys_length > 0x7FFFFFFFu ? 0x7FFFFFFFu : keys_length);
    const int rc = v2 ? detached_walk<WalkV2>(signature, digest, &newest, bytes, size, show, product)
                      : detached_walk<WalkV1>(signature, digest, &newest, bytes, size, show, product);
    // Freed before the result is looked at, so success, failure and the next round all leave no
    // key buffer behind.
    __quillet_free(keys);
    if (rc == kOk) {
      cs_debug_print(kDebugVerbose, "\nDigital signature successfully validated");
      return kOk;
    }
    // In the first round a failure is dropped and the backup keys get their turn; in the second
    // the walk's own code is returned.
    if (backup) return rc;
  }
  return kVerificationFailure;  // not reached
}

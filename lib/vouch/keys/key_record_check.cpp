// The parse-and-verify wrappers through which key walks read their records:
// parse one record, then check its key type, algorithm and key version and,
// for a version 1 record that is not a rollover key, its signature.
#include <cstdint>

#include "common/error_texts.h"
#include "common/trace.h"
#include "vouch.h"

namespace {

// Both wrappers parse one record, then compare key type, algorithm and key version in that order,
// and stop at the first failure with its code. The version 1 wrapper goes on to the signature
// unless a rollover key was asked for. The caller's cursor and offset are handed on to the parser,
// and the wrappers never move them themselves.
constexpr std::uint8_t kRsa = 1, kSecondAlgorithm = 3;
constexpr std::uint8_t kRolloverKey = 3;

// Only the bytes 0x41 to 0x5A pass, so a key version left at zero, a digit or a lower-case letter
// is refused.
bool letter(std::uint8_t version) { return version >= 'A' && version <= 'Z'; }

}  // namespace

// When a check after the parse fails, the record keeps what the parser stored, since nothing is
// cleared or released here. Use its contents as a verified key only when the result is kOk.
extern "C" int code_sign_parse_and_verify_key_record(const unsigned char** cursor,
                                                     code_sign_key_record* record,
                                                     std::uint8_t expected_type,
                                                     std::uint32_t* offset, int size) noexcept {
  constexpr const char* kName = "code_sign_parse_and_verify_key_record";
  if (!record) {
    cs_debug_print(vouch::kDebugErrors, "\n%s: Key Record argument cannot be null", kName);
    return vouch::kGeneralFailure;
  }
  const int rc = code_sign_parse_key_record(cursor, record, offset, size);
  if (rc != vouch::kOk) {
    // This code means the walk has run out of records, so it goes back without an error line.
    if (rc != vouch::kNoFurtherKeyRecord)
      cs_debug_print(vouch::kDebugErrors, "\n%s: Failed to parse the key record (%d)%s", kName, rc,
                     code_sign_decode_error_string(static_cast<unsigned>(rc)));
    return rc;
  }
  if (record->key_type != expected_type) {
    cs_debug_print(vouch::kDebugErrors, "\n%s: Invalid key type (0x%x). Expecting (0x%x)", kName,
                   record->key_type, expected_type);
    return vouch::kKeyRecordInvalidKeyType;
  }
  if (record->sign_algo != kRsa) {
    cs_debug_print(vouch::kDebugErrors, "\n%s: Invalid Key RSA Algorithm. (0x%x). Expecting (0x%x)",
                   kName, record->sign_algo, kRsa);
    return vouch::kKeyRecordUnknownAlgorithm;
  }
  if (!letter(record->key_version)) {
    cs_debug_print(vouch::kDebugErrors, "\nInvalid key rec key version %x", record->key_version);
    return vouch::kKeyRecordInvalidKeyVersion;
  }
  // The type check has passed, so the record itself has this type too. Placed any earlier, this
  // return would also skip the algorithm and version checks.
  if (expected_type == kRolloverKey) {
    cs_debug_print(vouch::kDebugKey, "\nSkipping key verification");
    return vouch::kOk;
  }
  cs_debug_print(vouch::kDebugKey, "\nVerifying the key signature");
  if (int verified = cs_verify_key_signature(record)) {
    cs_debug_print(vouch::kDebugErrors, "\nError verifying the key signature");
    return verified;
  }
  return vouch::kOk;
}

extern "C" int code_sign_parse_and_verify_key_record_v2(const unsigned char** cursor,
                                                        code_sign_key_record_v2* record,
                                                        std::uint8_t expected_type,
                                                        std::uint32_t* offset,
                                                        std::uint32_t size) noexcept {
  if (!cursor || !record) return vouch::kGeneralFailure;
  // A nonzero code goes back unchanged, the end-of-walk code included. After a successful parse
  // the cursor is already past the record, so a caller refused for a wrong type can call again for
  // the next one.
  if (int rc = code_sign_parse_key_record_v2(cursor, record, offset, size)) return rc;
  if (record->key_type != expected_type) return vouch::kKeyRecordInvalidKeyType;
  // Version 2 accepts 1 and 3 where version 1 accepts 1 alone; a value of 2 is refused by both.
  if (record->key_algo != kRsa && record->key_algo != kSecondAlgorithm) {
    cs_debug_print(vouch::kDebugErrors,
                   "\ncs parse v2: Invalid Key RSA Algorithm. (0x%x). Expecting (0x%x or 0x%x)",
                   record->key_algo, kRsa, kSecondAlgorithm);
    return vouch::kKeyRecordUnknownAlgorithm;
  }
  if (!letter(record->key_version)) {
    cs_debug_print(vouch::kDebugErrors, "\ncs parse v2:Invalid key rec key version %x",
                   record->key_version);
    return vouch::kKeyRecordInvalidKeyVersion;
  }
  // Version 2 records are used as they are: no signature is checked.
  return vouch::kOk;
}

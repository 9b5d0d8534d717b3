// The key-record signature check's internal steps.
#pragma once

#include <cstdint>
#include <span>

#include "vouch.h"

namespace vouch {

// Which rollover key cs_load_rollover_public_key fetches.
enum RolloverKey : int {
  kSecondaryRolloverKey = 0,  // storage 4
  kRolloverKey = 1,           // storage 1
};

// The public key of the first record of a rollover key storage, in a new
// tracked block the caller releases with __quillet_free: 0, or the getter's
// or parser's code, 28 (key type), 33 (algorithm), 2 (no memory).
int cs_load_rollover_public_key(rsa_public_key** key, int which);

// A tracked public key record (the caller releases it with __quillet_free)
// of EXPONENT and MODULUS, or nullptr when there is no memory.
rsa_public_key* public_key(std::uint32_t exponent, std::span<const unsigned char> modulus);

// 0 when the record's signature verifies with KEY over its two signed spans,
// 35 when it does not, 1 when the record or the key is missing.
int cs_check_key_signature(const code_sign_key_record* record, const rsa_public_key* key);

}  // namespace vouch

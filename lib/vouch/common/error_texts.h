// Result codes of the library that its own code names; the texts are rows of
// the vocabulary table (code_sign_decode_error_string).
#pragma once

#include <cstddef>

namespace vouch {

inline constexpr std::size_t kErrorCodeCount = 92;

enum ErrorCode : int {
  kOk = 0,
  kNoMemory = 2,
  kInvalidParameter = 3,
  kSignatureNotPresent = 4,
  kVerificationFailure = 19,
  kSpecialImageNotSupported = 20,
  kSpecialImageBootRefused = 21,
  kNoKeysOfType = 29,
  kEnvelopeVersionUnsupported = 39,
  kEnvelopeDuplicateTag = 40,
  kEnvelopeIncomplete = 41,
  kEnvelopeInvalidLength = 43,
  kEnvelopeInvalidPad = 44,
  kEnvelopeUnknownAlgorithm = 45,
  kEnvelopeInvalidSignatureLength = 46,
  kEnvelopeInvalidKeyType = 47,
  kEnvelopeInvalidSignerTag = 48,
  kEnvelopeInvalidSignerLength = 49,
  kEnvelopeInvalidKeyVersion = 50,
  kKeyVersionMismatch = 51,
  kEnvelopeInvalidVersionLength = 52,
  kEnvelopeInvalidHeaderLength = 53,
  kEnvelopeMissingFields = 54,
  kEnvelopeVersionNotFound = 55,
  kEnvelopeHeaderLengthNotFound = 56,
  // key records, key-record signatures and key storages
  kGeneralFailure = 1,
  kKeyRecordNoMemory = 17,
  kNoFurtherKeyRecord = 24,
  kKeyRecordRevokedV2 = 25,
  kKeyRecordInvalidMagic = 26,
  kKeyRecordInvalidLength = 27,
  kKeyRecordInvalidKeyType = 28,
  kKeyRecordRevoked = 28,  // version 1
  kKeyRecordDuplicateTag = 30,
  kKeyRecordInvalidPad = 31,
  kKeyRecordMissingTags = 32,
  kKeyRecordUnknownAlgorithm = 33,
  kKeyRecordInvalidKeyVersion = 34,
  kKeyIntegrityFailure = 35,
  kKeyRecordInvalidSignatureLength = 36,
  kNoRolloverKey = 37,
  kInvalidStorageHandle = 57,
  kInvalidStorageSize = 60,
  kStorageSizeUnknown = 61,
  kStorageReadFailure = 62,
  kStorageWriteFailure = 63,
  // self tests
  kSha512SelfTestFailure = 64,
  kRsaSelfTestError = 65,
  kRsaSelfTestVerifyError = 66,

  // Image digests, ELF notes, package headers (and kGeneralFailure above).
  kCopyOutOfBounds = 2,
  kInvalidImage = 9,
  kGeneralFileFailure = 13,
  kFileOpenFailure = 15,
  kFileReadFailure = 16,
  kAllocationFailure = 17,
};

}  // namespace vouch

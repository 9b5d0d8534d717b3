// The library's allocations from the platform's memory-tracking allocator.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "quillet.h"

namespace vouch {

// Type tags under which the platform accounts the library's memory.
enum AllocTag : std::uint32_t {
  kTagSignatureEnvelope = 0x76630103,  // fields of a code_sign_envelope
  kTagLdwmEnvelope = 0x76630104,       // fields of a code_sign_ldwm_envelope
  kTagKeyRecord = 0x76630201,          // fields of a version 1 code_sign_key_record
  kTagRsaPublicKey = 0x76630202,       // an rsa_public_key handed to the caller
  kTagKeyStorage = 0x76630203,         // a copy of a key storage
  kTagElfSectionHeaders = 0x76630109,  // an ELF file's section header table
  kTagElfEnvelope = 0x76631109,        // an envelope read from an ELF note
  kTagBasePackageInfo = 0x76630111,    // values of the base package's .pkginfo
  kTagDigestBlock = 0x76630114,        // the 64 KiB block of the file and list digests
  kTagVerifyEnvelope = 0x76630108,     // a driver's envelope copy and parsed record
  kTagReportSignerName = 0x76630112,   // the boot-up report's copy of the signer name
  kTagDetachedSignature = 0x76630115,  // a detached signature decoded from Base64
  kTagHovikPair = 0x76630117,          // a hovik package with its envelope behind it
  kTagHovikEnvelope = 0x76631117,      // a hovik envelope file read for the show commands
  kTagShowSignerName = 0x76630118,     // the show commands' copy of a signer name
};

// A tracked copy of VALUE followed by one zero byte, or nullptr.
unsigned char* tracked_copy(std::span<const std::uint8_t> value, AllocTag tag);

// Releases a tracked block and clears the owner's pointer.
template <class T>
void tracked_release(T*& block) {
  __quillet_free(block);
  block = nullptr;
}

// A block of the tracked allocator, released when it goes.
struct TrackedFree {
  void operator()(void* block) const { __quillet_free(block); }
};
using TrackedBlock = std::unique_ptr<unsigned char, TrackedFree>;

// SIZE bytes under TAG; empty when there is no memory.
inline TrackedBlock tracked_block(std::uint64_t size, AllocTag tag) {
  return TrackedBlock(static_cast<unsigned char*>(__quillet_malloc(size, tag)));
}

}  // namespace vouch

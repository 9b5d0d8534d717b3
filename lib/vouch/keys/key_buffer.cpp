// The key buffer getters, which copy a whole key storage into a fresh
// tracked block for a key walk, and the platform key writer.
#include <cstdint>
#include <cstdio>

#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "vouch.h"

namespace {

// One family's storage calls.  The platform hooks are reached through the
// dynamic linker, so a platform library or program that defines them serves
// its own storages.
struct StorageCalls {
  // Takes the storage number and the mode. A negative result is a failure; 0 is a valid handle.
  int (*open)(unsigned, int);
  // Returns 0 on success and gives the size in bytes through the pointer.
  int (*stat)(int, std::uint32_t*);
  // Returns the number of bytes read; fewer than asked for counts as a failure.
  int (*read)(int, void*, unsigned);
  int (*close)(int);
  const char* getting;  // the first line, with the storage number
};

// The families differ only in these entries, so copy_storage follows the same steps for both.
constexpr StorageCalls kSoftware{cs_open_code_sign_storage, cs_stat_code_sign_storage,
                                 cs_read_code_sign_storage, cs_close_code_sign_storage,
                                 "\nGetting software key record buffer for storage %d"};
constexpr StorageCalls kPlatform{platform_open_code_sign_storage, platform_stat_code_sign_storage,
                                 platform_read_code_sign_storage, platform_close_code_sign_storage,
                                 "\nGetting key record buffer for storage %d"};

void no_handle() {
  cs_debug_print(vouch::kDebugErrors, "\n%%Error : Unable to get the handle for the key storage");
}
constexpr unsigned kReadMode = 0, kWriteMode = 1;
// Storages 0 and 1 have a trust anchor substitute in get_buffer; storage 4 has none.
constexpr unsigned kPrimary = 0, kRevocation = 1, kSecondaryRollover = 4;

// Opens, sizes and reads the storage into a new block.  On failure nothing
// is left allocated and *BUFFER is null.
int copy_storage(const StorageCalls& calls, void** buffer, std::uint32_t* length,
                 unsigned storage) {
  // Once the handle is open, every outcome below is kept in rc and runs on to the single close at
  // the end, so no failure can leave the handle open.
  const int handle = calls.open(storage, kReadMode);
  if (handle < 0) {
    no_handle();
    return vouch::kInvalidStorageHandle;
  }
  int rc = vouch::kOk;
  // The size goes straight into the caller's *length, which later failures do not reset. Callers
  // must go by the result code, not by the length.
  if (calls.stat(handle, length) != 0) {
    rc = vouch::kStorageSizeUnknown;
  } else {
    cs_debug_print(vouch::kDebugVerbose, "\n%%Size of the platform key storage (%d)",
                   static_cast<int>(*length));
    // The signed view refuses 0 and also sizes from 0x80000000 up, which turn negative. Sizes that
    // pass can be matched by the int count that the read returns.
    if (static_cast<std::int32_t>(*length) < 1) {
      rc = vouch::kInvalidStorageSize;
    } else if (!(*buffer = __quillet_malloc(*length, vouch::kTagKeyStorage))) {
      rc = vouch::kNoMemory;
    } else {
      const int count = calls.read(handle, *buffer, *length);
      // Both sides are widened to 64 bits: as an unsigned 32-bit value, a result of -1 would be
      // 4294967295 and pass for a full read.
      if (static_cast<std::int64_t>(count) < static_cast<std::int64_t>(*length)) {
        cs_debug_print(vouch::kDebugErrors, "\n%%Error :  Bytes read (%d), asked to read (%d)",
                       count, static_cast<int>(*length));
        vouch::tracked_release(*buffer);
        rc = vouch::kStorageReadFailure;
      }
    }
  }
  calls.close(handle);
  return rc;
}

int get_buffer(const StorageCalls& calls, void** buffer, std::uint32_t* length, unsigned storage,
               bool trust_anchor) {
  // A pointer already in *buffer is overwritten below, not freed, so the caller must release an
  // earlier block before calling again.
  if (!buffer || !length) return vouch::kInvalidParameter;
  *buffer = nullptr;
  cs_debug_print(vouch::kDebugVerbose, calls.getting, storage);
  if (trust_anchor && cs_is_tessel_keys() == 1) {
    // The trust anchor's keys stand in for the platform storages.
    std::uint16_t anchor_length = 0;
    // For other storages, such as kSecondaryRollover, neither call is made and the result is still
    // kOk with a null buffer and length 0. Callers must therefore test the pointer as well as the
    // code.
    if (storage == kPrimary) *buffer = cs_read_tessel_whitelist_keys(&anchor_length);
    if (storage == kRevocation) *buffer = cs_read_tessel_rootkey(&anchor_length);
    *length = *buffer ? anchor_length : 0;
    return vouch::kOk;
  }
  return copy_storage(calls, buffer, length, storage);
}

}  // namespace

extern "C" int code_sign_get_soft_key_record_buffer(void** buffer, std::uint32_t* length,
                                                    unsigned storage) noexcept {
  // Software storages are read as they are, even while the trust anchor's keys are in use.
  return get_buffer(kSoftware, buffer, length, storage, false);
}

extern "C" int code_sign_get_platform_key_record_buffer(void** buffer, std::uint32_t* length,
                                                        unsigned storage) noexcept {
  return get_buffer(kPlatform, buffer, length, storage, true);
}

extern "C" int code_sign_get_rollover_key_record_buffer(void** buffer,
                                                       std::uint32_t* length) noexcept {
  // Going through the platform getter keeps the trust anchor branch in force, so this may yield
  // cs_read_tessel_rootkey's block.
  return code_sign_get_platform_key_record_buffer(buffer, length, kRevocation);
}

extern "C" int code_sign_get_sec_rollover_key_record_buffer(void** buffer,
                                                           std::uint32_t* length) noexcept {
  return code_sign_get_platform_key_record_buffer(buffer, length, kSecondaryRollover);
}

extern "C" int code_sign_write_platform_key_record_buffer(unsigned storage, unsigned offset,
                                                         const void* source,
                                                         unsigned length) noexcept {
  cs_debug_print(vouch::kDebugVerbose, "\nOpen storage type: %d", storage);
  const int handle = platform_open_code_sign_storage(storage, kWriteMode);
  if (handle < 0) {
    no_handle();
    return vouch::kInvalidStorageHandle;
  }
  cs_debug_print(vouch::kDebugVerbose, "\nWriting %d bytes at offset %d", static_cast<int>(length),
                 static_cast<int>(offset));
  // Pushes out what stdio still holds for stdout before the storage write begins.
  std::fflush(stdout);
  int rc = vouch::kOk;
  const int written = platform_write_code_sign_storage(handle, offset, source, length);
  // The count must match exactly. Comparing in 64 bits keeps a result of -1 from equalling a
  // length of 0xFFFFFFFF. Nothing here undoes a partial write.
  if (static_cast<std::int64_t>(written) != std::int64_t{length}) {
    cs_debug_print(vouch::kDebugErrors, "\n%%Error :  Bytes written (%d), asked to write(%d)",
                   written, static_cast<int>(length));
    rc = vouch::kStorageWriteFailure;
  }
  platform_close_code_sign_storage(handle);
  return rc;
}

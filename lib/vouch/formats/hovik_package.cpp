// Hovik packages: a package file and a file holding only its signature
// envelope.  The pair is verified by laying the envelope right behind the
// package bytes in one buffer and handing that buffer to the buffer driver
// with the envelope at the package's size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "io/file_data.h"
#include "ownedfile/owned_file.h"
#include "verify/verify_common.h"

namespace vouch {
namespace {

// Checks a package against a signature held in a second file. Both files are opened and measured
// first, the envelope's minimum and the combined size are tested next, and only then is memory
// taken, filled and passed to cs_verify_digital_signature_buffer. No return path closes or frees
// by hand: cleanup rests on the FileDescriptor and TrackedBlock objects.
constexpr int kOpenFailure = 15;
constexpr int kFileStatusFailure = 8;
constexpr int kReadFailure = 16;
constexpr int kTooLarge = 13;
constexpr std::uint64_t kMinimumEnvelopeSize = 256;
constexpr std::uint64_t kLargestPair = 2147483646;
constexpr std::size_t kFailureTextSize = 192;

}  // namespace
}  // namespace vouch

using namespace vouch;

extern "C" int verify_hovik_package_internal(const char* package_path, const char* envelope_path,
                                             int operation, int verbose) noexcept {
  if (package_path == nullptr || envelope_path == nullptr) return kInvalidParameter;
  const ownedfile::FileDescriptor package(open(package_path, O_RDONLY | O_CLOEXEC));
  if (!package) {
    cs_debug_print(kDebugErrors, "File %s open failed", package_path);
    return kOpenFailure;
  }
  const ownedfile::FileDescriptor envelope(open(envelope_path, O_RDONLY | O_CLOEXEC));
  if (!envelope) {
    cs_debug_print(kDebugErrors, "File %s open failed", envelope_path);
    return kOpenFailure;
  }
  // Sizes are taken from the open descriptors, not from the paths, so they belong to the very
  // files read below even if a name is repointed meanwhile.
  struct stat package_status {};
  struct stat envelope_status {};
  if (fstat(package.get(), &package_status) != 0) {
    cs_debug_print(kDebugErrors, "File %s fstat failed", package_path);
    return kFileStatusFailure;
  }
  if (fstat(envelope.get(), &envelope_status) != 0) {
    cs_debug_print(kDebugErrors, "File %s fstat failed", envelope_path);
    return kFileStatusFailure;
  }
  // open() with O_RDONLY succeeds on a directory, so this has to be caught before st_size is used
  // as a content length.
  if (S_ISDIR(package_status.st_mode) || S_ISDIR(envelope_status.st_mode)) {
    cs_debug_print(kDebugErrors, "File %s or %s is a directory", package_path, envelope_path);
    return kFileStatusFailure;
  }
  const auto package_size = static_cast<std::uint64_t>(package_status.st_size);
  const auto envelope_size = static_cast<std::uint64_t>(envelope_status.st_size);
  // 255 bytes are refused and 256 go on. The package has no minimum: an empty one puts the
  // envelope at offset 0.
  if (envelope_size < kMinimumEnvelopeSize) {
    cs_debug_print(kDebugErrors, "Signature envelope have invalid size\n");
    return kFileStatusFailure;
  }
  // Both sizes come from st_size (at most 2^63 - 1 each), so the sum cannot
  // wrap; it is checked before anything is allocated or read.
  const std::uint64_t total = package_size + envelope_size;
  // A package of 2147483390 bytes with a 256-byte envelope just passes; one byte more is refused.
  if (total > kLargestPair) return kTooLarge;
  TrackedBlock buffer = tracked_block(total, kTagHovikPair);
  if (!buffer) {
    cs_debug_print(kDebugErrors, "File %s malloc failed", package_path);
    return kKeyRecordNoMemory;
  }
  // A file that shrank since fstat ends early and fails here; one that grew is read only up to the
  // size noted above.
  if (!read_exactly(package.get(), buffer.get(), package_size) ||
      !read_exactly(envelope.get(), buffer.get() + package_size, envelope_size)) {
    cs_debug_print(kDebugErrors, "File %s read failed", package_path);
    return kReadFailure;
  }
  const int result = cs_verify_digital_signature_buffer(buffer.get(), total, package_size,
                                                        envelope_size, verbose,
                                                        static_cast<unsigned>(operation));
  if (result == kOk) {
    // The pointer leads into the buffer, so this must run before the buffer goes. The 32-bit cast
    // loses nothing, as the total was limited above.
    if (static_cast<unsigned>(operation) & kOperationBootUp)
      cs_save_bootup_verification_from_envptr(package_path, buffer.get() + package_size,
                                              static_cast<std::uint32_t>(envelope_size));
    return kOk;
  }
  // snprintf cuts the message at 191 characters, so a long path can push out the error text; the
  // path is also passed on separately.
  char text[kFailureTextSize];
  std::snprintf(text, sizeof text, "Digital signature verification failed for %s. error=%s",
                package_path, code_sign_decode_error_string(static_cast<unsigned>(result)));
  cs_errmsg(result, package_path, text);
  return result;
}

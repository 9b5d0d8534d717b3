// Verification of a package file named in device form, with its result
// left in /tarnvol/cs_verify_rc.txt for the command line's scripts.
#include "package_file_verify.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/byte_order.h"
#include "common/error_texts.h"
#include "common/trace.h"
#include "ownedfile/owned_file.h"
#include "quillet.h"
#include "verify_common.h"

namespace vouch {
namespace {

constexpr const char* kResultFile = "/tarnvol/cs_verify_rc.txt";
constexpr std::uint64_t kHeaderLengthAt = 64;
constexpr std::uint64_t kShortestFile = kHeaderLengthAt + 4;
constexpr std::uint64_t kTlvAreaStart = 144;
constexpr std::uint64_t kTlvHeadBytes = 8;  // type, length
constexpr std::uint32_t kEnvelopeType = 12;
constexpr std::uint64_t kLargestFile = 4294967294;
constexpr int kStatusFailure = 8;

// A read-only private mapping of a whole file.
class Mapping {
 public:
  Mapping(int fd, std::uint64_t size)
      : size_(size), map_(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)) {}
  ~Mapping() {
    if (map_ != MAP_FAILED) munmap(map_, size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  explicit operator bool() const { return map_ != MAP_FAILED; }
  const unsigned char* bytes() const { return static_cast<const unsigned char*>(map_); }

 private:
  std::uint64_t size_;
  void* map_;
};

int verify_open_file(int fd, const char* path, int verbose) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    cs_debug_print(kDebugErrors, "File %s fstat failed", path);
    return kFileReadFailure;
  }
  if (S_ISDIR(st.st_mode)) {
    cs_debug_print(kDebugErrors, "File %s is a directory", path);
    return kStatusFailure;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Without a whole header length there is nothing to walk.
  if (size < kShortestFile) return kGeneralFileFailure;
  const Mapping map(fd, size);
  if (!map) {
    cs_debug_print(kDebugErrors, "File %s mmap failed", path);
    return kNoMemory;
  }
  return verify_package_image(map.bytes(), size, verbose);
}

// Replaces the result file's text.  Only a regular file of root or of this
// user with one name that neither group nor others can write is written; an
// object of someone else, a link, a FIFO, a directory or a second name of
// some file gives way to a new file made exclusively.  Where ours cannot be
// written, no earlier result stays under the name.
void save_result(int result) {
  bool not_replaced = false;
  const ownedfile::FileDescriptor fd(
      ownedfile::open_fixed_file(kResultFile, O_WRONLY | O_CREAT, 0644, not_replaced,
                                 ownedfile::plain_open, ownedfile::Misfit::kReplace));
  int error = fd ? 0 : errno;
  if (fd) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d", result);
    if (ftruncate(fd.get(), 0) != 0)
      error = errno;
    else if (const ssize_t written = write(fd.get(), text, static_cast<std::size_t>(length));
             written != length)
      error = written < 0 ? errno : EIO;
    if (!error) return;
  }
  if (not_replaced)
    cs_debug_print(kDebugErrors, "Error: %s is not this system's file and could not be replaced\n",
                   kResultFile);
  cs_debug_print(kDebugErrors, "Error: failed to write file %s, Error:%s\n", kResultFile,
                 std::strerror(error));
  // What stays under the name must not pass for this verification's result.
  if (unlink(kResultFile) != 0 && errno != ENOENT && errno != EISDIR)
    cs_debug_print(kDebugErrors, "Error: failed to remove file %s, Error:%s\n", kResultFile,
                   std::strerror(errno));
}

}  // namespace

int verify_package_image(const unsigned char* image, std::uint64_t size, int verbose) {
  if (size < kShortestFile) return kGeneralFileFailure;
  const std::uint64_t hl = be32(image + kHeaderLengthAt);
  // A header longer than the file would take the walk past the mapping.
  if (hl > size) return kGeneralFileFailure;
  if (hl <= kTlvAreaStart) return kSignatureNotPresent;
  // The first envelope is verified in place; a length of 0 or of any size is
  // taken as long as its value ends in the header.  The package header's
  // other walks: code_sign_get_image_envelope (formats/package_envelope.cpp)
  // also stops at the first envelope but refuses a length of 0 or of 0x20000
  // and more; vouchimage's walk_package_header
  // (tools/vouchimage/header_walk.cpp) verifies every envelope and keeps the
  // last.  All three refuse a header length past the file.
  // All sums in 64 bits: no length can wrap them.
  for (std::uint64_t at = kTlvAreaStart; at < hl;) {
    if (kTlvHeadBytes > hl - at) break;  // a head cut by the header's end
    const std::uint64_t length = be32(image + at + 4);
    if (at + kTlvHeadBytes + length > hl) {
      cs_debug_print(kDebugErrors, "TLV length %d exceeds header\n", static_cast<int>(length));
      return kGeneralFailure;
    }
    if (be32(image + at) == kEnvelopeType) {
      if (size > kLargestFile) return kGeneralFileFailure;
      return cs_verify_digital_signature_buffer(image, size, at + kTlvHeadBytes,
                                                static_cast<std::uint32_t>(length), verbose,
                                                kPackageHead);
    }
    at += kTlvHeadBytes + (length + 3) / 4 * 4;
  }
  return kSignatureNotPresent;
}

int verify_package_file(const char* name, int verbose) {
  if (verbose) std::printf("\nStarting image verification\n");
  char* path = convert_filename_from_norvex_to_linux(name);
  int result;
  {
    const ownedfile::FileDescriptor fd(path ? open(path, O_RDONLY | O_CLOEXEC) : -1);
    if (!fd) {
      cs_debug_print(kDebugErrors, "File %s open failed", path ? path : (name ? name : ""));
      result = kFileOpenFailure;
    } else {
      result = verify_open_file(fd.get(), path, verbose);
    }
  }
  if (path) {
    if (result != kOk)
      cs_debug_print(kDebugVerbose, "Digital signature verification failed for %s. error=%s", path,
                     code_sign_decode_error_string(static_cast<unsigned>(result)));
    else
      cs_debug_print(kDebugVerbose, "Digital signature successfully verified for %s", path);
    __quillet_free(path);
  }
  cs_errmsg(result, name, nullptr);
  save_result(result);
  return result;
}

}  // namespace vouch

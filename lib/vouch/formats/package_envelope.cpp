// The signature envelope of a package file, found by walking the package
// header of the read-only mapped file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/byte_order.h"
#include "common/error_texts.h"
#include "common/reader_texts.h"
#include "common/trace.h"
#include "vouch.h"

namespace {

using vouch::kDebugErrors;

constexpr std::uint64_t kHeaderLengthAt = 64;
constexpr std::uint64_t kTlvAreaStart = 144;
constexpr std::uint64_t kTlvHeadBytes = 8;  // type, length
constexpr std::uint32_t kEnvelopeType = 12;
constexpr std::uint32_t kMaxTlvLength = 0x20000;  // lengths must stay below

// The file's descriptor and read-only private mapping, both released when it
// goes.
class MappedFile {
 public:
  explicit MappedFile(int fd) : fd_(fd) {}
  ~MappedFile() {
    if (map_ != MAP_FAILED && munmap(map_, size_) != 0) cs_printf_trace("munmap failed.\n");
    close(fd_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool map(std::size_t size) {
    size_ = size;
    map_ = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
    return map_ != MAP_FAILED;
  }
  const unsigned char* bytes() const { return static_cast<const unsigned char*>(map_); }

 private:
  int fd_;
  void* map_ = MAP_FAILED;
  std::size_t size_ = 0;
};

struct Found {
  std::uint64_t offset;  // of the envelope (the value of the type-12 TLV)
  std::uint32_t length;
};

// Walks the TLVs of a header of HL bytes (HL within the mapping) to the first
// envelope: 0 with FOUND, 4 when there is none, 1 for a bad length.
// The package header has two other walks, each with its own rule:
// verify_package_image (verify/package_file_verify.cpp) also stops at the
// first envelope but takes a length of 0 or of any size whose value ends in
// the header, and vouchimage's walk_package_header
// (tools/vouchimage/header_walk.cpp) verifies every envelope and keeps the
// last.  This walk alone refuses a length of 0 or of 0x20000 and more.  All
// three refuse a header length past the file.
int walk_header(const unsigned char* file, std::uint64_t hl, Found& found) {
  for (std::uint64_t at = kTlvAreaStart; at < hl;) {
    if (kTlvHeadBytes > hl - at) break;  // no room left for a TLV head
    const std::uint32_t length = vouch::be32(file + at + 4);
    if (length == 0 || length >= kMaxTlvLength) {
      cs_printf_trace("Invalid file format.\n");
      return vouch::kGeneralFailure;
    }
    if (length > hl || length > hl - at - kTlvHeadBytes) {
      cs_debug_print(kDebugErrors, "TLV length %d exceeds header\n", static_cast<int>(length));
      return vouch::kGeneralFailure;
    }
    if (vouch::be32(file + at) == kEnvelopeType) {
      found = {at + kTlvHeadBytes, length};
      return vouch::kOk;
    }
    at += kTlvHeadBytes + (std::uint64_t{length} + 3) / 4 * 4;
  }
  return vouch::kSignatureNotPresent;
}

}  // namespace

extern "C" int code_sign_get_image_envelope(const char* path, code_sign_envelope* envelope,
                                            std::int32_t* envelope_offset,
                                            std::uint32_t* envelope_length, int verbose) noexcept {
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    cs_debug_print(kDebugErrors, "\nFailed to stat %s not a regular file\n", path ? path : "");
    return vouch::kInvalidParameter;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    cs_debug_print(kDebugErrors, "\nFile %s open failed\n", path);
    return vouch::kFileOpenFailure;
  }
  MappedFile file(fd);
  if (fstat(fd, &st) != 0) {
    cs_debug_print(kDebugErrors, "\nFile %s fstat failed\n", path);
    return vouch::kFileReadFailure;
  }
  // What was opened may not be what was examined by name.
  if (!S_ISREG(st.st_mode)) {
    cs_debug_print(kDebugErrors, "\nFailed to stat %s not a regular file\n", path);
    return vouch::kInvalidParameter;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // A file without a whole header length is refused before it is mapped.
  if (size < kHeaderLengthAt + 4) return vouch::kGeneralFileFailure;
  if (!file.map(size)) {
    cs_debug_print(kDebugErrors, "\nFile %s mmap failed\n", path);
    return vouch::kNoMemory;
  }
  const std::uint64_t hl = vouch::be32(file.bytes() + kHeaderLengthAt);
  Found found{};
  int rc;
  if (hl > size)
    rc = vouch::kGeneralFileFailure;  // the walk would leave the file
  else if (hl <= kTlvAreaStart)
    rc = vouch::kSignatureNotPresent;
  else
    rc = walk_header(file.bytes(), hl, found);

  if (rc == vouch::kOk) {
    rc = cs_parse_signature_envelope(file.bytes() + found.offset, found.length, envelope);
    if (rc != vouch::kOk && rc != vouch::kEnvelopeMissingFields) {
      cs_debug_print(kDebugErrors, vouch::text::kEnvelopeParseFailed, __func__);
      cs_cleanup_signature_envelope(envelope);
      return rc;
    }
    if (envelope_offset) *envelope_offset = static_cast<std::int32_t>(found.offset);
    if (envelope_length) *envelope_length = found.length;
    if (verbose && rc == vouch::kEnvelopeMissingFields)
      std::puts("\nsignature verification FAILED... FIX IT!!! ");
  } else if (rc == vouch::kSignatureNotPresent && verbose) {
    std::puts("\nUnsigned package found ... continuining ...");
  }
  return rc;
}

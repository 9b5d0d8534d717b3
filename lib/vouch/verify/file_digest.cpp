// The digest of an image in an open file, read from the start in 64 KiB
// blocks, with the MD5 of every byte read when asked.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/error_texts.h"
#include "common/reader_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "hash_progress.h"
#include "signed_region.h"
#include "vouch.h"

namespace {

using vouch::kDebugErrors;
using vouch::kDebugVerbose;

// Hashes an image through a file descriptor in one forward pass, reading from the current file
// offset. The entry point checks the region, moves the file to its start and lends a block to a
// FileDigest, whose run() feeds the hashes and whose finish() writes them out after a successful
// run. A read broken off by a signal is repeated here, and other failures go back as negative
// counts. A count smaller than asked for is also returned as it is, and the loop in run() carries
// on from the new position.
ssize_t read_some(int fd, unsigned char* block, std::uint64_t size) {
  ssize_t n;
  do {
    n = read(fd, block, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// One pass over the file: every byte goes to the MD5 when it is on, the
// bytes outside the signature TLVs also to the SHA-512.
class FileDigest {
 public:
  // The MD5 context is set up only when it is on, so each later use must test md5_ first. The
  // block is borrowed and must outlive the run.
  FileDigest(int fd, const vouch::SignedRegion& region, unsigned char* block, bool md5)
      : fd_(fd), region_(region), block_(block), md5_(md5) {
    SHA512Init(&sha_);
    if (md5_) cs_MD5Init(&md5_ctx_);
  }

  int run(bool progress) {
    const std::uint64_t size = region_.total;
    // The offsets at which reading must stop. With 1000 bytes and TLVs of 100 at 300 and 600 they
    // are 300, 600 and 1000; with the one at 300 alone they are 300, 1000 and 1000.
    std::uint64_t targets[] = {region_.first, region_.two() ? region_.second : size, size};
    std::size_t next = 0;
    std::uint64_t position = 0;
    std::uint64_t remaining = size;
    while (remaining > 0) {
      const std::uint64_t target = targets[next];
      if (position < target) {
        // Limited by the distance to the next stop as well as by the block size, so that no
        // signature byte ends up in a piece meant for the SHA-512.
        const ssize_t n = read_some(fd_, block_, std::min(target - position, vouch::kDigestStep));
        if (n < 0) {
          cs_debug_print(kDebugErrors, "\nFailed to read file, during SHA512 computation.");
          return vouch::kFileReadFailure;
        }
        // The file ended before the size measured at the start was reached. Failing here also ends
        // the loop, which would otherwise wait for bytes that do not come.
        if (n == 0) {
          cs_debug_print(kDebugVerbose, "\n%s: bytes_read is 0, remaining_size is: %d, current_offset: %d",
                         "code_sign_compute_sha512", static_cast<int>(remaining),
                         static_cast<int>(position));
          return vouch::kFileReadFailure;
        }
        const auto count = static_cast<std::uint64_t>(n);
        SHA512Update(&sha_, block_, static_cast<std::uint32_t>(count));
        if (md5_) cs_MD5Update(&md5_ctx_, block_, static_cast<std::uint32_t>(count));
        position += count;
        remaining -= std::min(remaining, count);
        // When the last bytes lie outside a TLV, the pass ends here, without a further hook call
        // or percentage.
        if (remaining == 0) break;
      }
      // A signature TLV starts here (also right at the start or right after
      // the other one): read past it, into the MD5 only.
      if (position == target && next < 2) {
        if (int rc = skip_signature(position, remaining)) return rc;
        // After the first of two TLVs the next stop is the second one, otherwise the end of the
        // file. If the second starts right behind the first, the next round finds position and
        // target equal and reads no payload in between. At 2 no further TLV is looked for.
        next = (next == 0 && region_.two()) ? 1 : 2;
      }
      cs_process_suspend();
      if (progress) {
        vouch::show_hash_progress(size, position, false);
        std::fflush(stdout);
      }
    }
    return vouch::kOk;
  }

  // To be called once, after run() has returned kOk. MD5 may be null when the sum is off, since it
  // is then not used.
  void finish(unsigned char* sha512, unsigned char* md5) {
    SHA512Final(sha512, &sha_);
    cs_debug_print(kDebugVerbose, "\nFinished sha2 calculation");
    if (md5_) cs_MD5Final(md5, &md5_ctx_);
  }

 private:
  int skip_signature(std::uint64_t& position, std::uint64_t& remaining) {
    static constexpr const char* kName = "code_sign_compute_sha512";
    cs_debug_print(kDebugVerbose, "\n%s: Finished reading %d bytes", kName,
                   static_cast<int>(position));
    const ssize_t n = read_some(fd_, block_, region_.length);
    if (n < 0) {
      cs_debug_print(kDebugErrors, "\n%s: Failed to read the signature, during SHA512 computation.",
                     kName);
      return vouch::kFileReadFailure;
    }
    if (md5_) cs_MD5Update(&md5_ctx_, block_, static_cast<std::uint32_t>(n));
    cs_debug_print(kDebugVerbose, "\n%s: Skipping bytes: %d", kName,
                   static_cast<int>(region_.length));
    position += region_.length;
    remaining -= std::min(remaining, region_.length);
    return vouch::kOk;
  }

  int fd_;
  vouch::SignedRegion region_;
  unsigned char* block_;
  bool md5_;
  SHA512Context sha_;
  CsMD5Context md5_ctx_;
};

}  // namespace

extern "C" int code_sign_compute_sha512(int fd, int sig_offset, int second_sig_offset,
                                        std::int16_t sig_tlv_length, unsigned char* sha512,
                                        unsigned char* md5, int progress,
                                        int compute_md5) noexcept {
  static constexpr const char* kName = "code_sign_compute_sha512";
  const std::int64_t size = cs_fd_get_size(fd);
  const auto region =
      vouch::signed_region_signed(size, sig_offset, second_sig_offset, sig_tlv_length, 0);
  // An MD5 buffer is required only when the sum is asked for. A failed size query is left to the
  // region check, which gets the size in its signed form.
  if (!region || !sha512 || (compute_md5 && !md5)) return vouch::kInvalidParameter;
  // The reads go by the descriptor's own offset, so a caller that has already read from it would
  // otherwise get the digest of the wrong bytes. A descriptor that cannot seek is refused here.
  if (lseek(fd, 0, SEEK_SET) != 0) {
    cs_debug_print(kDebugErrors, "\n%s: Error while seeking to the beginning of the file.", kName);
    return vouch::kFileReadFailure;
  }
  vouch::TrackedBlock block = vouch::tracked_block(vouch::kDigestStep, vouch::kTagDigestBlock);
  if (!block) {
    cs_debug_print(kDebugErrors, vouch::text::kUnableToMalloc, kName,
                   static_cast<int>(vouch::kDigestStep));
    return vouch::kAllocationFailure;
  }
  cs_fd_set_verbose(fd, progress);
  if (progress) {
    cs_printf_trace("\nStarting image verification\n");
    vouch::show_hash_progress(region->total, 0, false);
  }
  cs_debug_print(kDebugVerbose, "\nStarting sha2 calculation");
  FileDigest digest(fd, *region, block.get(), compute_md5 != 0);
  cs_debug_print(kDebugVerbose, "\nTotal step count: %d\n",
                 static_cast<int>(region->total / vouch::kDigestStep));
  int rc = digest.run(progress != 0);
  // After a failed run the contexts are dropped unfinished, so this function leaves SHA512 and MD5
  // unwritten and the caller must go by the return code.
  if (rc == vouch::kOk) {
    if (progress) {
      cs_printf_trace(" Done!\n");
      std::fflush(stdout);
    }
    digest.finish(sha512, md5);
  }
  block.reset();
  return rc;
}

// The digest of an image held in a list of buffers, copied out through one
// 64 KiB block, and the copy out of such a list.
#include <algorithm>
#include <cstdio>
#include <cstring>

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

// An entry's bytes; a negative length counts as none.
std::uint64_t entry_length(const code_sign_buflist_entry& e) {
  // The sign test must come before the cast: -1 taken as unsigned would be a huge length, and
  // copy_out would stop its search at that entry.
  return e.length > 0 ? static_cast<std::uint64_t>(e.length) : 0;
}

// Copies LENGTH bytes from OFFSET of the listed image.  The list has no
// terminator: the caller has checked OFFSET + LENGTH against the total, which
// must be the sum of the entries.
void copy_out(unsigned char* destination, const code_sign_buflist_entry* list,
              std::uint64_t offset, std::uint64_t length) {
  const code_sign_buflist_entry* e = list;
  // With entries of 10, 0 and 20 bytes, offset 12 passes the first two and leaves 2 within the
  // third. Offset 10 stops at the empty second entry with 0 left, and the copy loop then steps
  // over it.
  while (offset > 0 && offset >= entry_length(*e)) {
    offset -= entry_length(*e);
    ++e;
  }
  while (length > 0) {
    // An entry with nothing to give yields 0 here, so its buffer pointer is not touched and the
    // loop moves on to the next entry.
    const std::uint64_t n = std::min(entry_length(*e) - offset, length);
    if (n > 0) std::memcpy(destination, e->buffer + offset, n);
    destination += n;
    length -= n;
    // The rest of the offset counts in the first entry alone; later entries are copied from their
    // start.
    offset = 0;
    ++e;
  }
}

// The running SHA-512 over a buffer list. The list and the block belong to the caller and must
// stay valid through the last span(); spans must come in rising order, as the hash takes bytes in
// the order they are fed.
class ListDigest {
 public:
  ListDigest(const code_sign_buflist_entry* list, const vouch::SignedRegion& region,
             unsigned char* block, bool progress, bool terminal)
      : list_(list), region_(region), block_(block), progress_(progress), terminal_(terminal) {
    SHA512Init(&sha_);
  }

  // Hashes [from, to) piece by piece; STEPPED adds the process hook and the
  // progress display after each piece.
  void span(std::uint64_t from, std::uint64_t to, bool stepped) {
    while (from < to) {
      // The block holds kDigestStep bytes, so a piece must not be larger. Each piece searches the
      // list again from its first entry, so no position in the list is kept between calls.
      const std::uint64_t n = std::min(to - from, vouch::kDigestStep);
      copy_out(block_, list_, from, n);
      SHA512Update(&sha_, block_, static_cast<std::uint32_t>(n));
      from += n;
      // The bytes between two TLVs are hashed without the hook or the display.
      if (!stepped) continue;
      cs_process_suspend();
      if (progress_) {
        vouch::show_hash_progress(region_.total, from, terminal_);
        std::fflush(stdout);
      }
    }
  }

  // Reads nothing but the hash context, which lets the caller give up the block beforehand.
  void finish(unsigned char* out) { SHA512Final(out, &sha_); }

 private:
  const code_sign_buflist_entry* list_;
  vouch::SignedRegion region_;
  unsigned char* block_;
  bool progress_;
  bool terminal_;
  SHA512Context sha_;
};

}  // namespace

extern "C" int code_sign_copy_data_from_buflist(unsigned char* destination,
                                                const code_sign_buflist_entry* list,
                                                int total_length, int offset,
                                                int length) noexcept {
  // Added in 64 bits: offset 2,147,483,000 with length 1000 ends at 2,147,484,000, past the
  // largest int, and must still compare as greater than the total.
  const std::int64_t end = std::int64_t{offset} + length;
  if (total_length < end || offset < 0 || length < 0) {
    cs_debug_print(kDebugVerbose,
                   "%s: Trying to copy from buffer out of bounds. Full buffer size: %d, "
                   "(offset + copysize):%d",
                   __func__, total_length, static_cast<int>(end));
    return vouch::kCopyOutOfBounds;
  }
  if (length > 0 && (!destination || !list)) return vouch::kInvalidParameter;
  copy_out(destination, list, static_cast<std::uint64_t>(offset),
           static_cast<std::uint64_t>(length));
  return vouch::kOk;
}

extern "C" int code_sign_compute_sha512_buflist(const code_sign_buflist_entry* list,
                                                int total_length, int sig_offset,
                                                int second_sig_offset,
                                                std::int16_t sig_tlv_length, unsigned char* sha512,
                                                int progress, unsigned operation) noexcept {
  static constexpr const char* kName = "code_sign_compute_sha512_buflist";
  // The last argument is 0 because there is no zeroed head here: the image's first bytes are
  // hashed as they are, whatever OPERATION says.
  const auto region = vouch::signed_region_signed(total_length, sig_offset, second_sig_offset,
                                                  sig_tlv_length, 0);
  if (!list || !sha512 || !region) return vouch::kInvalidParameter;
  // An equality, not a bit test, so any further bit in OPERATION sends the output to the trace.
  const bool terminal = operation == vouch::kOperationTerminal;
  cs_debug_print(kDebugVerbose, "\nStarting sha2 calculation");
  vouch::show_hash_progress(region->total, 0, terminal);
  vouch::TrackedBlock block = vouch::tracked_block(vouch::kDigestStep, vouch::kTagDigestBlock);
  if (!block) {
    cs_debug_print(kDebugErrors, vouch::text::kUnableToMalloc, kName,
                   static_cast<int>(vouch::kDigestStep));
    return vouch::kAllocationFailure;
  }
  if (terminal)
    std::puts("\nStarting image verification");
  else
    cs_printf_trace("\nStarting image verification\n");
  ListDigest digest(list, *region, block.get(), progress != 0, terminal);
  // The three spans leave out the TLVs. When a TLV starts at offset 0, this first one is empty and
  // the loop does not run.
  digest.span(0, region->first, true);
  cs_debug_print(kDebugVerbose, "\n%s:current offset: %d, remaining size: %d, sig tlv offset: %d\n",
                 kName, static_cast<int>(region->first), 0, sig_offset);
  // With a single TLV there is no middle span, and the last one takes up right behind that TLV.
  if (region->two()) digest.span(region->first + region->length, region->second, false);
  digest.span(region->after_last(), region->total, true);
  if (progress) {
    vouch::show_hash_done(terminal);
    std::fflush(stdout);
  }
  // The last piece has been hashed, so the block can go. DIGEST still holds its address, so no
  // span() may follow.
  block.reset();
  digest.finish(sha512);
  cs_debug_print(kDebugVerbose, "\nFinished sha2 calculation");
  return vouch::kOk;
}

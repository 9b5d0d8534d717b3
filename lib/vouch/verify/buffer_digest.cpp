// The digests of an image held in one buffer (in practice a read-only
// mapping of a package file), hashed in place in 64 KiB steps.
#include <algorithm>
#include <cstdio>

#include "common/error_texts.h"
#include "common/trace.h"
#include "hash_progress.h"
#include "io/page_release.h"
#include "signed_region.h"
#include "vouch.h"

namespace {

using vouch::SignedRegion;

// Hashes an image in memory with its signature TLVs left out of the SHA-512, and in the second
// entry point also makes a header SHA-1 and optional install sums in the same pass. Both entry
// points turn the offsets into a SignedRegion and refuse bad input before a byte of the image is
// read. A BufferWalk then hands the spans between and after the TLVs, in rising order of offset,
// to a Sha512Stream or a HeaderStreams, which keeps the running hashes. The spans must stay in
// that order, and finish() must come after the last one.
constexpr unsigned char kZeros[vouch::kZeroHeadBytes] = {};
// The header SHA-1 takes the first 4 bytes of kZeros where the SHA-512 takes the full 56, so
// changing one head must not change the other.
constexpr unsigned kHeaderSha1ZeroBytes = 4;  // stand in for the 56-byte head

// Feeds [from, to) of the image to FEED in pieces a 32-bit length can carry.
template <class Feed>
void feed_span(const unsigned char* image, std::uint64_t from, std::uint64_t to, Feed feed) {
  while (from < to) {
    // The minimum is taken in 64 bits before the cast, so no length is cut short: a span of
    // 5,000,000,000 bytes goes out as 4,294,967,295 and then 705,032,705.
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(to - from, UINT32_MAX));
    feed(image + from, n);
    from += n;
  }
}

// The walk both buffer digests share: the spans stepped with page release,
// the process hook and the progress display after each step.
class BufferWalk {
 public:
  // Keeps the image pointer, not the bytes, so the image must outlive the walk. The terminal test
  // is an equality: an operation with a further bit set is shown through the trace.
  BufferWalk(const unsigned char* image, const SignedRegion& region, bool progress,
             unsigned operation)
      : image_(image),
        region_(region),
        progress_(progress),
        terminal_(operation == vouch::kOperationTerminal),
        release_(image, region.total) {}

  // Must run before the first step, because the later percentages step back over the four
  // characters this header ends with.
  void header() const {
    if (progress_) vouch::show_hash_progress(region_.total, 0, terminal_);
  }

  template <class Feed>
  void stepped(std::uint64_t from, std::uint64_t to, Feed feed) {
    while (from < to) {
      // A span of 150,000 bytes goes out as 65,536, 65,536 and 18,928; an empty span makes no call
      // and shows nothing.
      const std::uint64_t n = std::min(to - from, vouch::kDigestStep);
      feed(image_ + from, static_cast<std::uint32_t>(n));
      from += n;
      // Comes after FEED has read the piece, since the release is told the offset up to which the
      // walk is through with the image.
      release_.after_step(from);
      cs_process_suspend();
      if (progress_) {
        // FROM is an offset in the whole image, not a count within the span, so the percentage
        // jumps over whatever lies between two stepped spans.
        vouch::show_hash_progress(region_.total, from, terminal_);
        std::fflush(stdout);
      }
    }
  }

  // For spans that need neither hook, display nor page release: the TLVs themselves and the bytes
  // between them.
  template <class Feed>
  void whole(std::uint64_t from, std::uint64_t to, Feed feed) const {
    feed_span(image_, from, to, feed);
  }

  void done() const {
    if (progress_) vouch::show_hash_done(terminal_);
  }

 private:
  const unsigned char* image_;
  SignedRegion region_;
  bool progress_;
  bool terminal_;
  vouch::PageRelease release_;
};

// A bit test, unlike the terminal test above, so this flag still works when combined with others.
bool zero_head(unsigned operation) { return (operation & vouch::kOperationZeroHead) != 0; }

// The offset at which the real bytes start to count. The same number goes to the region check and
// to the first span, and the two must agree.
std::uint64_t head_bytes(unsigned operation) {
  return zero_head(operation) ? vouch::kZeroHeadBytes : 0;
}

// The SHA-512 of the spans, with the 56 zero bytes when the head counts as zeros.
class Sha512Stream {
 public:
  // The zeros must go in first, in the place of the head that the walk skips. An image of 1000
  // bytes with one TLV of 100 is hashed as 56 zeros and 844 real bytes.
  explicit Sha512Stream(bool zero_head) {
    SHA512Init(&ctx_);
    if (zero_head) SHA512Update(&ctx_, kZeros, sizeof kZeros);
  }
  void operator()(const unsigned char* p, std::uint32_t n) { SHA512Update(&ctx_, p, n); }
  void finish(unsigned char* out) {
    SHA512Final(out, &ctx_);
    cs_debug_print(vouch::kDebugVerbose, "\nFinished sha2 calculation");
  }

 private:
  SHA512Context ctx_;
};

// The streams of the SHA-1 buffer digest: the SHA-512, the header SHA-1 and,
// while the install class is on, the SHA-1 and MD5 of every byte.
class HeaderStreams {
 public:
  // The install switch is fixed here for the whole pass, so the two install contexts are set up
  // exactly when later calls feed and finish them.
  HeaderStreams(bool zero_head, bool install) : sha512_(zero_head), install_(install) {
    cs_SHA1Reset(&header_);
    if (zero_head) cs_SHA1Input(&header_, kZeros, kHeaderSha1ZeroBytes);
    if (install_) {
      cs_SHA1Reset(&install_sha1_);
      cs_MD5Init(&install_md5_);
    }
  }

  // For bytes outside the TLVs and past a zeroed head.
  void all(const unsigned char* p, std::uint32_t n) {
    sha512_(p, n);
    cs_SHA1Input(&header_, p, n);
    install(p, n);
  }
  // For the one TLV that the SHA-512 leaves out but the header SHA-1 still covers.
  void header_and_install(const unsigned char* p, std::uint32_t n) {
    cs_SHA1Input(&header_, p, n);
    install(p, n);
  }
  // Called alone for bytes that both other hashes leave out: the lower of two TLVs and the real
  // bytes of a zeroed head.
  void install(const unsigned char* p, std::uint32_t n) {
    if (!install_) return;
    cs_SHA1Input(&install_sha1_, p, n);
    cs_MD5Update(&install_md5_, p, n);
  }

  void finish(unsigned char* sha512, unsigned char* sha1) {
    sha512_.finish(sha512);
    if (install_) {
      // Sized for the SHA-1; the MD5 overwrites its first 16 bytes, so the SHA-1 must be printed
      // before cs_MD5Final.
      unsigned char d[20];
      cs_SHA1Result(&install_sha1_, d);
      print_sum("INSTALL_SHA1_SUM:", d, 20);
      cs_MD5Final(d, &install_md5_);
      print_sum("INSTALL_MD5_SUM:", d, 16);
    }
    cs_SHA1Result(&header_, sha1);
  }

 private:
  static void print_sum(const char* label, const unsigned char* d, unsigned n) {
    cs_debug_print(vouch::kDebugInstall, "%s", label);
    for (unsigned i = 0; i < n; ++i) cs_debug_print(vouch::kDebugInstall, "%02x", d[i]);
    cs_debug_print(vouch::kDebugInstall, "|");
  }

  Sha512Stream sha512_;
  CsSHA1Context header_;
  bool install_;
  CsSHA1Context install_sha1_;
  CsMD5Context install_md5_;
};

int sha512_buffer(const unsigned char* image, const SignedRegion& r, unsigned char* out,
                  int progress, unsigned operation) {
  cs_debug_print(vouch::kDebugVerbose, "\nStarting sha2 calculation");
  BufferWalk walk(image, r, progress != 0, operation);
  walk.header();
  Sha512Stream sha(zero_head(operation));
  auto feed = [&sha](const unsigned char* p, std::uint32_t n) { sha(p, n); };
  walk.stepped(head_bytes(operation), r.first, feed);
  if (r.two()) walk.whole(r.first + r.length, r.second, feed);
  walk.stepped(r.after_last(), r.total, feed);
  walk.done();
  sha.finish(out);
  return vouch::kOk;
}

int sha512_sha1_buffer(const unsigned char* image, const SignedRegion& r, unsigned char* sha512,
                       unsigned char* sha1, int progress, unsigned operation) {
  cs_debug_print(vouch::kDebugVerbose, "\nStarting SHA1 and MD5 calculations");
  BufferWalk walk(image, r, progress != 0, operation);
  walk.header();
  HeaderStreams s(zero_head(operation), cs_debug_install != 0);
  auto all = [&s](const unsigned char* p, std::uint32_t n) { s.all(p, n); };
  const std::uint64_t head = head_bytes(operation);
  // Without the zero-head flag HEAD is 0 and this adds nothing; the first stepped span then covers
  // those bytes.
  s.install(image, static_cast<std::uint32_t>(head));  // the real head bytes
  walk.stepped(head, r.first, all);
  // The start of the TLV still to be fed. With a total of 1000 and TLVs of 100 at 300 and 600,
  // bytes 300 to 400 go to the install sums, 400 to 600 to all streams, SKIPPED becomes 600, and
  // the last span runs from 700 to 1000. With one TLV it stays 300.
  std::uint64_t skipped = r.first;
  if (r.two()) {
    walk.whole(r.first, r.first + r.length,
               [&s](const unsigned char* p, std::uint32_t n) { s.install(p, n); });
    walk.whole(r.first + r.length, r.second, all);
    skipped = r.second;
  }
  // The header SHA-1 leaves out only the lower of two TLVs.
  walk.whole(skipped, skipped + r.length,
             [&s](const unsigned char* p, std::uint32_t n) { s.header_and_install(p, n); });
  walk.stepped(skipped + r.length, r.total, all);
  walk.done();
  s.finish(sha512, sha1);
  return vouch::kOk;
}

}  // namespace

extern "C" int code_sign_compute_sha512_buffer(const unsigned char* image,
                                               std::uint64_t image_length,
                                               std::uint64_t sig_offset,
                                               std::uint64_t second_sig_offset,
                                               std::int16_t sig_tlv_length, unsigned char* sha512,
                                               int progress, unsigned operation) noexcept {
  const auto region = vouch::signed_region(image_length, sig_offset, second_sig_offset,
                                           sig_tlv_length, head_bytes(operation));
  if (!image || !sha512 || !region) return vouch::kInvalidParameter;
  return sha512_buffer(image, *region, sha512, progress, operation);
}

extern "C" int code_sign_compute_sha512_sha1_buffer(const unsigned char* image, int image_length,
                                                    int sig_offset, int second_sig_offset,
                                                    std::int16_t sig_tlv_length,
                                                    unsigned char* sha512, unsigned char* sha1,
                                                    int progress, unsigned operation) noexcept {
  const auto region = vouch::signed_region_signed(image_length, sig_offset, second_sig_offset,
                                                  sig_tlv_length, head_bytes(operation));
  if (!image || !sha512 || !sha1 || !region) return vouch::kInvalidParameter;
  return sha512_sha1_buffer(image, *region, sha512, sha1, progress, operation);
}

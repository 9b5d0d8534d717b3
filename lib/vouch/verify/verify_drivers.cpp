// The signature verification drivers: an image in a file, in one buffer or
// in a list of buffers.  One run of steps serves all three; each driver adds
// its argument checks, its way of reaching the envelope and the digest, its
// lines and its finish.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "verify_common.h"

namespace vouch {
namespace {

// Verifies an image's signature by one fixed sequence, run(), which leaves the parts that differ
// to the virtual steps of a Driver. The exported functions check their arguments, build a driver
// on the stack and hand it to run(), which copies and parses the envelope, applies the
// special-image policy, hashes the image and tries the signature. The digest step can also leave a
// side result in the driver, an MD5 or a SHA-1, that later steps read, so the order of calls
// matters. The cs_verify_arg functions at the end stand apart and only fill in a caller's record.
constexpr std::uint32_t kDigestLength = 64;
// SHA-512 gives 64 bytes, and the digest is written straight into the caller's hash, so a smaller
// one is refused before anything is hashed.
constexpr int kMinimumHashSize = 64;
constexpr int kHeaderSha1Mismatch = 89;
constexpr unsigned kSha1Length = 20;
constexpr int kVerifierKind = 3;
constexpr const char* kComputedHash = "Computed Hash   SHA2: ";

// The second signature TLV's place, as the file and list drivers print it.
void print_second_position(const char* driver, std::uint64_t position, int envelope_offset,
                           std::uint32_t tlv_offset) {
  cs_debug_print(
      kDebugVerbose,
      "\n%s: Second Signature TLV offset (from file start): %d, (from envelope offset(%d)): %d",
      driver, static_cast<int>(position), envelope_offset, static_cast<int>(tlv_offset));
}

// The special-image policy: 21 when a special-key image may not be loaded
// in a boot scenario; otherwise 0, with SPECIAL set for a special image
// that goes on.
int special_image_policy(const code_sign_envelope& envelope, unsigned operation,
                         const char* driver, const char* image, bool& special) {
  constexpr std::uint8_t kSpecialKind = 2;
  special = false;
  const std::int32_t status = platform_get_dev_image_load_status();
  // Either test alone lets the image through: a key type other than 2, or a load status of 1. The
  // rest of the function sees only key type 2 with some other status.
  if (envelope.key_type != kSpecialKind || status == 1) {
    cs_debug_print(kDebugVerbose, "\n%s: Special image is allowed.", __func__);
    return kOk;
  }
  // Tests bits, not the whole word: the mask is 0x60, so operation 0x140 counts as boot (0x140 &
  // 0x60 is 0x40), while 16 gives 0 and the image goes on.
  if (operation & kBootScenarioBits) {
    cs_debug_print(kDebugVerbose, "\n%s: Special image is not allowed, and this is a boot scenario.",
                   __func__);
    cs_debug_print(kDebugVerbose,
                   "\n%s: Cannot load a special image as the operation type is boot.", driver);
    cs_errmsg(kSpecialImageBootRefused, image, nullptr);
    return kSpecialImageBootRefused;
  }
  // Only this path sets the flag; run() holds the user's notice back until the signature and the
  // driver's finish have both passed.
  special = true;
  cs_debug_print(kDebugVerbose,
                 "\n%s: Special image is not allowed, but this is not a boot scenario.", __func__);
  return kOk;
}

// Where the signature TLVs lie in the image, and how long each is.
struct Positions {
  std::uint64_t first;   // S1
  std::uint64_t second;  // S2, 0 without a second signature TLV
  std::int16_t length;   // L
};

// One driver's part of the run.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual const char* name() const = 0;
  // The name the user lines give the image (the path; nullptr: "software").
  virtual const char* image() const { return nullptr; }
  virtual void no_memory(std::uint64_t length) const = 0;
  // Reaches the envelope: fills COPY with it; 0 or a code (after its line).
  virtual int copy_envelope(unsigned char* copy) = 0;
  // When this is false, run() frees the copy right after parsing and both finish steps get a null
  // pointer, so a driver that returns false must not read COPY there.
  virtual bool keeps_copy() const { return true; }
  virtual void parse_failed(int rc) const = 0;
  virtual void print_positions(const Positions& p, const code_sign_envelope& e) const = 0;
  // The image's digest into DIGEST; 0 or the digest's code (after its line).
  virtual int digest(const Positions& p, unsigned char* digest) = 0;
  virtual void print_digest(const unsigned char* digest) const {
    print_labelled_hash(kComputedHash, digest, kDigestLength, false, false);
  }
  virtual void search_failed() const = 0;
  // The driver's finish, after the signature search and before the success
  // line: 0 or the code that ends the run.
  virtual int finish(const unsigned char* copy, std::uint32_t copy_length,
                     const code_sign_envelope& e) {
    (void)copy, (void)copy_length, (void)e;
    // Accepts by default. An override that returns another code fails the run even though the
    // signature was good, and succeeded() is then not called.
    return kOk;
  }
  virtual void succeeded() const = 0;
  // After the special-image notice.
  virtual void finish_after_notice(const unsigned char* copy, std::uint32_t copy_length) {
    (void)copy, (void)copy_length;
  }
};

// The record and the envelope copy of one run, released on every path.
struct RunBlocks {
  TrackedBlock copy;
  // Null until the second allocation succeeds, which is why the destructor tests it: a run that
  // ends in copy_envelope() has no record to clean up.
  code_sign_envelope* record = nullptr;
  ~RunBlocks() {
    // The destructor's body runs before the members are destroyed, so the record is cleaned up
    // first and the copy, if still held, goes after it.
    if (record) code_sign_cleanup_signature_envelope(record);
  }
};

// The run every driver shares: the envelope copied and parsed, the
// special-image policy, the signature positions and the digest, the
// signature search, then the driver's finish.
int run(Driver& d, std::uint64_t envelope_offset, std::uint32_t envelope_length,
        unsigned operation, int verbose, unsigned char* digest) {
  RunBlocks blocks;
  // An empty envelope still asks for one byte, so a null block means that memory ran out and not
  // that zero bytes were requested. The parser is given the real length, 0.
  blocks.copy = tracked_block(envelope_length ? envelope_length : 1, kTagVerifyEnvelope);
  if (!blocks.copy) {
    d.no_memory(envelope_length);
    return kAllocationFailure;
  }
  if (const int rc = d.copy_envelope(blocks.copy.get()); rc != kOk) return rc;

  blocks.record = static_cast<code_sign_envelope*>(
      __quillet_malloc(sizeof(code_sign_envelope), kTagVerifyEnvelope));
  if (!blocks.record) {
    d.no_memory(sizeof(code_sign_envelope));
    return kAllocationFailure;
  }
  // The cleanup in RunBlocks also runs when parsing stops halfway, so fields the parser has not
  // reached must hold zeros and not whatever the heap left there.
  std::memset(blocks.record, 0, sizeof *blocks.record);
  const code_sign_envelope& e = *blocks.record;
  if (const int rc =
          cs_parse_and_verify_signature_envelope(blocks.copy.get(), envelope_length, blocks.record);
      rc != kOk) {
    d.parse_failed(rc);
    return rc;
  }
  if (!d.keeps_copy()) blocks.copy.reset();
  if (cs_debug_verbose) cs_dump_envelope_content(blocks.record);

  bool special = false;
  // Comes before the digest, so a refused image is turned away without being hashed.
  if (const int rc = special_image_policy(e, operation, d.name(), d.image(), special); rc != kOk)
    return rc;

  // The envelope's offsets count from its own start, while the digests want places in the image:
  // with the envelope at 4096, a TLV offset of 300 gives 4396. Without tag 13 the second position
  // must be exactly 0 and not envelope_offset, since 0 is what the print steps take as no second
  // TLV. The one length serves both TLVs; a signature length of 256 gives 259.
  const Positions p{
      envelope_offset + e.signature_tlv_offset,
      (e.tag_mask & kSecondSignatureBit) ? envelope_offset + e.second_signature_tlv_offset : 0,
      static_cast<std::int16_t>(3 + e.signature_length)};
  d.print_positions(p, e);
  if (const int rc = d.digest(p, digest); rc != kOk) return rc;
  if (verbose) d.print_digest(digest);

  if (const int rc = code_sign_verify_signature(blocks.record, digest, operation, verbose);
      rc != kOk) {
    d.search_failed();
    return rc;
  }
  if (const int rc = d.finish(blocks.copy.get(), envelope_length, e); rc != kOk) return rc;
  d.succeeded();
  if (special) cs_errmsg(kSpecialImageNotSupported, d.image(), nullptr);
  d.finish_after_notice(blocks.copy.get(), envelope_length);
  return kOk;
}

// ---- file ------------------------------------------------------------------

class FileDriver final : public Driver {
 public:
  // Borrows the path and the descriptor: the exported function opens the file and closes it only
  // after run() has returned.
  FileDriver(const char* path, int fd, int envelope_offset, int envelope_length, int verbose,
             int md5, unsigned operation)
      : path_(path), fd_(fd), offset_(envelope_offset), length_(envelope_length),
        verbose_(verbose), md5_(md5), operation_(operation) {}

  const char* name() const override { return "cs_verify_digital_signature_file"; }
  const char* image() const override { return path_; }
  void no_memory(std::uint64_t length) const override {
    cs_debug_print(kDebugErrors, "\n%s: Unable to malloc %d bytes.", name(),
                   static_cast<int>(length));
  }
  int copy_envelope(unsigned char* copy) override {
    // Whatever code the read returned, the caller sees kFileReadFailure; the list driver, by
    // contrast, passes its copy's code on. The length cast keeps its value because the exported
    // function refused negative lengths.
    if (code_sign_read_file_data(fd_, offset_, copy, static_cast<unsigned>(length_)) != kOk) {
      cs_debug_print(kDebugErrors, "\n%s: ncould not read the envelope", name());
      return kFileReadFailure;
    }
    return kOk;
  }
  void parse_failed(int rc) const override {
    cs_debug_print(kDebugErrors, "\n%s: Failed to parse & verify the Signature Envelope. (%d)%s",
                   name(), rc, code_sign_decode_error_string(static_cast<unsigned>(rc)));
  }
  void print_positions(const Positions& p, const code_sign_envelope& e) const override {
    cs_debug_print(kDebugVerbose,
                   "\n%s: Signature TLV offset (from file start): %d, (from envelope offset(%d)): %d",
                   name(), static_cast<int>(p.first), offset_,
                   static_cast<int>(e.signature_tlv_offset));
    if (p.second) print_second_position(name(), p.second, offset_, e.second_signature_tlv_offset);
  }
  int digest(const Positions& p, unsigned char* digest) override {
    const int rc = code_sign_compute_sha512(fd_, static_cast<int>(p.first),
                                            static_cast<int>(p.second), p.length, digest, md5sum_,
                                            verbose_, md5_);
    if (rc != kOk) cs_debug_print(kDebugErrors, "\n%s: Computation of SHA512 Hash failed", name());
    return rc;
  }
  void search_failed() const override {
    cs_debug_print(kDebugErrors, "\n%s: RSA signature verification failed.", name());
    // A failed search ends the run without finish(), so the MD5 has to be printed here as well; in
    // any one run only one of the two places is reached.
    print_md5();
  }
  int finish(const unsigned char* copy, std::uint32_t copy_length,
             const code_sign_envelope& e) override {
    print_md5();
    // Compares the whole word, unlike the policy's bit test: 64 alone saves the report, while 64
    // with 0x100 added, 320, does not.
    if (operation_ == kOperationBootUp) cs_save_bootup_verification_info(path_, &e);
    if (operation_ == kOperationTerminal) {
      cs_debug_print(kDebugVerbose, "\nSaving verifier info...");
      cs_save_verifier_info(copy, static_cast<std::uint16_t>(copy_length), kVerifierKind);
    }
    return kOk;
  }
  void succeeded() const override {
    cs_debug_print(kDebugVerbose, "\n%s: Signature verification for %s, was successful", name(),
                   path_);
  }

 private:
  void print_md5() const {
    if (!verbose_ || !md5_) return;
    cs_printf_trace("OVC Hash        MD5 : ");
    for (unsigned char b : md5sum_) cs_printf_trace("%02x", b);
    cs_printf_trace("\n");
  }

  const char* path_;
  int fd_;
  int offset_;
  int length_;
  int verbose_;
  int md5_;
  unsigned operation_;
  unsigned char md5sum_[16] = {};
};

// ---- one buffer ------------------------------------------------------------

class BufferDriver final : public Driver {
 public:
  // Keeps a pointer to the caller's image, not a copy, so the buffer must stay valid and unchanged
  // until run() returns: it is read for the envelope, for the digest and again for the header
  // SHA-1.
  BufferDriver(const unsigned char* image, std::uint64_t image_length,
               std::uint64_t envelope_offset, std::uint64_t envelope_length, int verbose,
               unsigned operation, int hash_size)
      : image_(image), image_length_(image_length), offset_(envelope_offset),
        length_(envelope_length), verbose_(verbose), operation_(operation),
        hash_size_(hash_size) {}

  const char* name() const override { return "cs_verify_digital_signature_buffer_returning_hash"; }
  void no_memory(std::uint64_t length) const override {
    cs_debug_print(kDebugErrors, "\n%s: Unable to malloc %lu bytes.", name(),
                   static_cast<unsigned long>(length));
  }
  int copy_envelope(unsigned char* copy) override {
    // Needs no check here: the exported function has shown with envelope_fits() that the range
    // lies inside the image, and run() allocated at least length_ bytes for COPY.
    std::memcpy(copy, image_ + offset_, length_);
    return kOk;
  }
  bool keeps_copy() const override { return false; }
  void parse_failed(int rc) const override {
    cs_debug_print(kDebugErrors, "\n%s: Failed to parse & verify the Signature Envelope.(%d)%s",
                   name(), rc, code_sign_decode_error_string(static_cast<unsigned>(rc)));
  }
  void print_positions(const Positions& p, const code_sign_envelope& e) const override {
    cs_debug_print(kDebugVerbose,
                   "\n%s: Signature TLV offset (from file start): %lu, (from envelope offset(%lu)): %u",
                   name(), static_cast<unsigned long>(p.first), static_cast<unsigned long>(offset_),
                   e.signature_tlv_offset);
    if (p.second)
      cs_debug_print(kDebugVerbose,
                     "\n%s: Second Signature TLV offset (from file start): %lu, (from envelope "
                     "offset(%lu)): %u",
                     name(), static_cast<unsigned long>(p.second),
                     static_cast<unsigned long>(offset_), e.second_signature_tlv_offset);
  }
  int digest(const Positions& p, unsigned char* digest) override {
    int rc;
    // The combined digest is given int sizes and positions, which is why the exported function
    // limits the image to INT_MAX when this bit is set. The plain digest gets the 64-bit values as
    // they are.
    if (operation_ & kHeaderSha1) {
      cs_debug_print(kDebugVerbose, "\ncomputing sha512 and sha1");
      rc = code_sign_compute_sha512_sha1_buffer(image_, static_cast<int>(image_length_),
                                                static_cast<int>(p.first),
                                                static_cast<int>(p.second), p.length, digest,
                                                sha1_, verbose_, operation_);
    } else {
      cs_debug_print(kDebugVerbose, "\ncomputing sha512");
      rc = code_sign_compute_sha512_buffer(image_, image_length_, p.first, p.second, p.length,
                                           digest, verbose_, operation_);
    }
    if (rc != kOk) cs_debug_print(kDebugErrors, "\n%s: Computation SHA512 Hash failed", name());
    return rc;
  }
  void print_digest(const unsigned char* digest) const override {
    print_labelled_hash(kComputedHash, digest, static_cast<unsigned>(hash_size_),
                        operation_ == kOperationTerminal, false);
    cs_debug_print(kDebugVerbose, "\ndoing s/w verification");
  }
  void search_failed() const override {
    cs_debug_print(kDebugErrors, "\n%s: RSA Signature Verification Failed.", name());
  }
  int finish(const unsigned char*, std::uint32_t, const code_sign_envelope&) override {
    // Holds the first 20 bytes of the image against the SHA-1 that digest() left in sha1_. The bit
    // is tested first because without it sha1_ was never filled and still holds zeros. This runs
    // after the signature has been accepted, so a mismatch turns an otherwise good run into code
    // 89.
    if ((operation_ & kHeaderSha1) && std::memcmp(image_, sha1_, kSha1Length) != 0) {
      cs_debug_print(kDebugErrors, "\n%s: SHA1sum Verification Failed.", name());
      return kHeaderSha1Mismatch;
    }
    return kOk;
  }
  void succeeded() const override {
    cs_debug_print(kDebugVerbose, "\n%s: Signature verification was successful", name());
  }


 private:
  const unsigned char* image_;
  std::uint64_t image_length_;
  std::uint64_t offset_;
  std::uint64_t length_;
  int verbose_;
  unsigned operation_;
  int hash_size_;
  unsigned char sha1_[kSha1Length] = {};
};

// ---- a list of buffers -----------------------------------------------------

class ListDriver final : public Driver {
 public:
  // TOTAL is the byte count of all the buffers together, not the number of entries: the exported
  // function measures the envelope's range against it.
  ListDriver(const code_sign_buflist_entry* list, int total, int envelope_offset,
             int envelope_length, int verbose, unsigned operation)
      : list_(list), total_(total), offset_(envelope_offset), length_(envelope_length),
        verbose_(verbose), operation_(operation) {}

  const char* name() const override { return "cs_verify_digital_signature_buflist"; }
  void no_memory(std::uint64_t length) const override {
    cs_debug_print(kDebugErrors, "\n%s: Unable to malloc %d bytes.", name(),
                   static_cast<int>(length));
  }
  int copy_envelope(unsigned char* copy) override {
    const int rc = code_sign_copy_data_from_buflist(copy, list_, total_, offset_, length_);
    if (rc != kOk)
      cs_debug_print(kDebugErrors,
                     "\n%s: Failed to get data from buffer list. Error:%d, when trying to read "
                     "envelope size (%d), at offset (%d), buffer size: %d",
                     name(), rc, length_, offset_, total_);
    return rc;
  }
  void parse_failed(int rc) const override {
    cs_debug_print(kDebugErrors, "\n%s: Failed to parse & verify the Signature Envelope. (%s)%d",
                   name(), code_sign_decode_error_string(static_cast<unsigned>(rc)), rc);
  }
  void print_positions(const Positions& p, const code_sign_envelope& e) const override {
    cs_debug_print(kDebugVerbose, "\n%s: Signature TLV offset: %d", name(),
                   static_cast<int>(e.signature_tlv_offset));
    cs_debug_print(kDebugVerbose, "\n%s: Signature TLV offset from file start: %d, size: %d",
                   name(), static_cast<int>(p.first), total_);
    cs_debug_print(kDebugVerbose, "\n%s: Signature Length: %d\n", name(), e.signature_length);
    if (p.second) print_second_position(name(), p.second, offset_, e.second_signature_tlv_offset);
  }
  int digest(const Positions& p, unsigned char* digest) override {
    const int rc = code_sign_compute_sha512_buflist(list_, total_, static_cast<int>(p.first),
                                                    static_cast<int>(p.second), p.length, digest,
                                                    verbose_, operation_);
    if (rc != kOk) cs_debug_print(kDebugErrors, "\n%s: Computation SHA512 Hash failed", name());
    return rc;
  }
  void print_digest(const unsigned char* digest) const override {
    print_labelled_hash(kComputedHash, digest, kDigestLength, operation_ == kOperationTerminal,
                        false);
  }
  void search_failed() const override {
    cs_debug_print(kDebugErrors, "\n%s: RSA Signature Verification Failed.", name());
  }
  void succeeded() const override {
    cs_debug_print(kDebugVerbose, "\n%s: Signature Verification passed, break out of the loop.",
                   name());
  }
  void finish_after_notice(const unsigned char* copy, std::uint32_t copy_length) override {
    // The whole word must be 16, so the same value with other bits added saves nothing. This step
    // returns nothing and comes last, so saving cannot change the result; the file driver saves
    // earlier, in finish().
    if (operation_ != kOperationTerminal) return;
    cs_debug_print(kDebugVerbose, "\nSaving verifier information");
    cs_save_verifier_info(copy, static_cast<std::uint16_t>(copy_length), kVerifierKind);
  }

 private:
  const code_sign_buflist_entry* list_;
  int total_;
  int offset_;
  int length_;
  int verbose_;
  unsigned operation_;
};

// Whether an envelope of LENGTH at OFFSET lies inside SIZE bytes, without
// any sum that can wrap.
bool envelope_fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // The first test guards the subtraction: offset 100 in 50 bytes stops there, before 50 - 100
  // could wrap. With offset 900 and size 1000, length 100 fits and 101 does not. An offset equal
  // to the size passes only with length 0.
  return offset <= size && length <= size - offset;
}

}  // namespace
}  // namespace vouch

using namespace vouch;

extern "C" int cs_verify_digital_signature_file(const char* path, unsigned envelope_offset,
                                                int envelope_length, int verbose, int md5,
                                                unsigned operation) noexcept {
  static constexpr const char* kName = "cs_verify_digital_signature_file";
  // A null path is folded into the failed open, so both give the same code, and no line is printed
  // here for either.
  const int fd = path ? cs_open(path, 0, 0) : -1;
  if (fd < 0) return kGeneralFileFailure;
  // A negative size fails the range test below, so it ends in kInvalidParameter and not in a file
  // error.
  const std::int64_t size = cs_fd_get_size(fd);
  // The digest and the positioned read take int positions: the envelope
  // must end below 2^31.
  const bool fits = envelope_length >= 0 && envelope_offset <= INT_MAX && size >= 0 &&
                    envelope_fits(envelope_offset, static_cast<std::uint64_t>(envelope_length),
                                  static_cast<std::uint64_t>(size)) &&
                    std::uint64_t{envelope_offset} + static_cast<std::uint64_t>(envelope_length) <=
                        INT_MAX;
  // The sum is limited even when the file is larger: offset 2147483000 with length 1000 ends at
  // 2147484000, above INT_MAX (2147483647), and is refused. run() is not reached from here, so
  // this branch closes the descriptor itself.
  if (!fits) {
    cs_debug_print(kDebugErrors,
                   "%s: file size of %s cannot be less than signature envelope offset (%d) + sig "
                   "env size (%d)\n",
                   kName, path, static_cast<int>(envelope_offset), envelope_length);
    cs_close(fd);
    return kInvalidParameter;
  }
  cs_debug_print(kDebugVerbose, "\n%s: env offset: %d, env size: %d", kName,
                 static_cast<int>(envelope_offset), envelope_length);
  FileDriver driver(path, fd, static_cast<int>(envelope_offset), envelope_length, verbose, md5,
                    operation);
  unsigned char digest[kDigestLength];
  const int rc = run(driver, envelope_offset, static_cast<std::uint32_t>(envelope_length),
                     operation, verbose, digest);
  cs_close(fd);
  return rc;
}

// The digest goes straight into HASH, so the caller gets it even when the signature search or the
// header SHA-1 then fails. Filled bytes are therefore no sign of a good image; only a return of
// kOk is. When the arguments are refused, HASH is left untouched.
extern "C" int cs_verify_digital_signature_buffer_returning_hash(
    const unsigned char* image, std::uint64_t image_length, std::uint64_t envelope_offset,
    std::uint64_t envelope_length, int verbose, unsigned operation, unsigned char* hash,
    int hash_size) noexcept {
  static constexpr const char* kName = "cs_verify_digital_signature_buffer_returning_hash";
  if (!image) {
    cs_debug_print(kDebugErrors, "\n%s: input buffer cannot be null", kName);
    return kInvalidParameter;
  }
  // An envelope length that does not fit 32 bits cannot be a parsed
  // envelope's; with the header SHA-1 the image must fit an int.
  if (!envelope_fits(envelope_offset, envelope_length, image_length) ||
      envelope_length > UINT32_MAX || ((operation & kHeaderSha1) && image_length > INT_MAX)) {
    cs_debug_print(kDebugErrors,
                   "%s: Buffer size (%lu), cannot be less than signature envelope offset (%lu) + "
                   "sig env size (%lu)\n",
                   kName, static_cast<unsigned long>(image_length),
                   static_cast<unsigned long>(envelope_offset),
                   static_cast<unsigned long>(envelope_length));
    return kInvalidParameter;
  }
  if (!hash || hash_size < kMinimumHashSize) {
    cs_debug_print(kDebugErrors, "%s: Hash buffer size (%d), cannot be less than %d\n", kName,
                   hash_size, kMinimumHashSize);
    return kInvalidParameter;
  }
  BufferDriver driver(image, image_length, envelope_offset, envelope_length, verbose, operation,
                      hash_size);
  return run(driver, envelope_offset, static_cast<std::uint32_t>(envelope_length), operation,
             verbose, hash);
}

extern "C" int cs_verify_digital_signature_buffer(const unsigned char* image,
                                                  std::uint64_t image_length,
                                                  std::uint64_t envelope_offset,
                                                  std::uint64_t envelope_length, int verbose,
                                                  unsigned operation) noexcept {
  unsigned char hash[kDigestLength];
  // The caller wants only the verdict, so the digest lands in a local array whose 64 bytes just
  // meet the minimum hash size.
  return cs_verify_digital_signature_buffer_returning_hash(
      image, image_length, envelope_offset, envelope_length, verbose, operation, hash,
      static_cast<int>(sizeof hash));
}

extern "C" int cs_verify_digital_signature_buflist(const code_sign_buflist_entry* list,
                                                   int total_length, int envelope_offset,
                                                   int envelope_length, int verbose,
                                                   int operation) noexcept {
  static constexpr const char* kName = "cs_verify_digital_signature_buflist";
  if (!list) {
    cs_debug_print(kDebugErrors, "\n%s: input buffer cannot be null", kName);
    return kInvalidParameter;
  }
  // Signs are tested before the casts: a total_length of -1 would become 2^64 - 1 and let nearly
  // any envelope fit. An envelope length of 0 gets through this check and is left to the parser.
  if (total_length < 0 || envelope_offset < 0 || envelope_length < 0 ||
      !envelope_fits(static_cast<std::uint64_t>(envelope_offset),
                     static_cast<std::uint64_t>(envelope_length),
                     static_cast<std::uint64_t>(total_length))) {
    cs_debug_print(kDebugErrors,
                   "%s: Buffer size (%d), cannot be less than signature envelope offset (%d) + "
                   "sign env size (%d)\n",
                   kName, total_length, envelope_offset, envelope_length);
    return kInvalidParameter;
  }
  ListDriver driver(list, total_length, envelope_offset, envelope_length, verbose,
                    static_cast<unsigned>(operation));
  unsigned char digest[kDigestLength];
  return run(driver, static_cast<std::uint64_t>(envelope_offset),
             static_cast<std::uint32_t>(envelope_length), static_cast<unsigned>(operation),
             verbose, digest);
}

// ---- the verify-argument record --------------------------------------------

namespace {

// Gives the argument functions one shared refusal. They pass their own __func__, so the line names
// the exported function and not this helper.
int null_verify_arg(const char* function) {
  cs_debug_print(kDebugErrors, "\n%s: Invalid argument", function);
  return kInvalidParameter;
}

}  // namespace

extern "C" int cs_verify_arg_initialize(cs_verify_arg* arg) noexcept {
  if (!arg) return null_verify_arg(__func__);
  // Each setter below writes a single field, so this call has to come first; otherwise fields that
  // nobody set keep whatever the caller's memory held. Called later, it wipes the earlier
  // settings.
  std::memset(arg, 0, sizeof *arg);
  return kOk;
}

extern "C" int cs_verify_arg_enable_ovc_md5(cs_verify_arg* arg, int value) noexcept {
  if (!arg) return null_verify_arg(__func__);
  arg->ovc_md5 = value;
  return kOk;
}

extern "C" int cs_verify_arg_set_operation_type(cs_verify_arg* arg, int value) noexcept {
  if (!arg) return null_verify_arg(__func__);
  arg->operation_type = value;
  return kOk;
}

extern "C" int cs_verify_arg_set_desc_name(cs_verify_arg* arg, const char* name) noexcept {
  if (!arg) return null_verify_arg(__func__);
  // Stores the pointer and not the text, so the string must stay alive for as long as the record
  // is used. A null name is accepted.
  arg->desc_name = name;
  return kOk;
}

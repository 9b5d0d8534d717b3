// The boot-up verification report: one short text per verified package,
// appended to /tmp/csinfo.  The directory is open to every local user, so
// the file is opened without following a link and used only when it is a
// regular file of ours with one name.
#include "bootup_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "error_texts.h"
#include "trace.h"
#include "tracked_alloc.h"
#include "verify_common.h"

namespace vouch {
namespace {

// Turns a parsed envelope into a readable report and appends it to the report file.
// cs_save_bootup_verification_info opens and checks the file, then passes the descriptor to
// write_bootup_report, which runs the section writers in the order of the text. They share one
// ReportWriter, whose first failure silences the later items, so a failed report ends early
// instead of continuing after a gap. cs_save_bootup_verification_from_envptr starts from raw
// envelope bytes and cleans up the parsed envelope after the report.
constexpr const char* kReportPath = "/tmp/csinfo";
constexpr const char* kFunction = "cs_save_bootup_verification_info";
constexpr const char* kNotPresent = "Not present";
constexpr const char* kUnknown = "Unknown";
// Items 3 to 11 are cut at 126 characters, the others at 127.
constexpr std::size_t kShortItem = 127, kLongItem = 128;

// Writes formatted items; after the first failed write it writes nothing.
class ReportWriter {
 public:
  explicit ReportWriter(int fd) : fd_(fd) {}
  bool ok() const { return ok_; }

  // SIZE includes the terminating zero and must not exceed kLongItem, the size of the buffer. The
  // attribute counts the hidden object argument as 1, which makes the format number 3.
  __attribute__((format(printf, 3, 4))) bool item(std::size_t size, const char* format, ...) {
    if (!ok_) return false;
    char buffer[kLongItem];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n < 0) return ok_ = false;
    // The length is measured again because vsnprintf returns the uncut length: a 200-character
    // item with SIZE 127 returns 200, but only 126 characters are in the buffer.
    return raw(buffer, std::strlen(buffer));
  }

  bool raw(const char* text, std::size_t length) {
    if (!ok_) return false;
    const ssize_t written = ::write(fd_, text, length);
    // A partial write is final: it is not resumed, and the bytes already written stay in the file.
    if (written < 0 || static_cast<std::size_t>(written) != length) {
      // A short write does not set errno, so ENOSPC stands in as the reason to print.
      const int error = written < 0 ? errno : ENOSPC;
      cs_debug_print(kDebugErrors, "Error: write failed for %s, Error:%s\n", kReportPath,
                     std::strerror(error));
      ok_ = false;
    }
    return ok_;
  }

 private:
  int fd_;
  bool ok_ = true;
};

// Returns a pointer into PATH, or "" for null. "/a/b.bin" gives "b.bin", and a path ending in a
// slash gives an empty name.
const char* base_name(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The key kind's name, the hash and signature names and the key version.
void write_key_kind(ReportWriter& w, const code_sign_envelope& e) {
  constexpr const char* kLabel = "\nImage type                    : ";
  if (!(e.tag_mask & kKeyTypeBit))
    w.item(kShortItem, "%s%s", kLabel, kNotPresent);
  else if (e.key_type > 3)
    w.item(kShortItem, "%s%s image type (0x%x)", kLabel, code_sign_get_key_string(e.key_type),
           e.key_type);
  else
    w.item(kShortItem, "%s%s", kLabel, code_sign_get_key_string(e.key_type));
}

void write_algorithms(ReportWriter& w, const code_sign_envelope& e) {
  constexpr const char* kHash = "\n    Hash Algorithm            : ";
  constexpr const char* kSignature = "\n    Signature Algorithm       : ";
  constexpr std::uint8_t kSha512 = 0, kSha3_384 = 4, kRsa = 1, k2048 = 0, k4096 = 2;
  // The tag bit has to be tested before the value, because 0 is itself a valid value (SHA512 here,
  // 2048-bit for the modulus) and cannot mean absent.
  if (!(e.tag_mask & kDigestAlgorithmBit)) {
    w.item(kShortItem, "%s%s", kHash, kNotPresent);
  } else if (e.digest_algo == kSha512 || e.digest_algo == kSha3_384) {
    w.item(kShortItem, "%s%s", kHash, e.digest_algo == kSha512 ? "SHA512" : "SHA3-384");
  } else {
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Invalid Hash algorithm : 0x%x,expecting : 0x%x or 0x%x",
                   kFunction, e.digest_algo, kSha512, kSha3_384);
    w.item(kShortItem, "%sUnknown algorithm (0x%x)", kHash, e.digest_algo);
  }

  if (!(e.tag_mask & kSignatureAlgorithmBit)) {
    w.item(kShortItem, "%s%s", kSignature, kNotPresent);
  } else if (e.sign_algo != kRsa) {
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Invalid Signature algorithm : 0x%x, expecting : 0x%x",
                   kFunction, e.sign_algo, kRsa);
    w.item(kShortItem, "%sUnknown algorithm (0x%x)", kSignature, e.sign_algo);
  } else if (!(e.tag_mask & kModulusSizeBit)) {
    // The modulus is looked at only once the algorithm is known to be RSA. Without it the whole
    // signature line reads "Not present", even though the algorithm was given.
    w.item(kShortItem, "%s%s", kSignature, kNotPresent);
  } else if (e.mod_size == k2048 || e.mod_size == k4096) {
    w.item(kShortItem, "%s%sRSA", kSignature, e.mod_size == k2048 ? "2048-bit " : "4096-bit ");
  } else {
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Invalid modulus size : 0x%x, expecting : 0x%x or 0x%x",
                   kFunction, e.mod_size, k2048, k4096);
    w.item(kShortItem, "%sUnknown modulus size (0x%x)", kSignature, e.mod_size);
  }

  constexpr const char* kVersion = "\n    Key Version               : ";
  // No tag bit is consulted for the key version: whatever is not a letter, 0 included, is printed
  // as unknown with its number.
  if (std::isalpha(e.key_version))
    w.item(kShortItem, "%s%c\n", kVersion, e.key_version);
  else
    w.item(kShortItem, "%sUnknown key version (0x%x)\n", kVersion, e.key_version);
}

// Items 5 to 7: the signer name cut as "KEY=value;KEY=value;KEY=rest".
// Each step skips leading delimiters, as strtok does.
bool write_signer_parts(ReportWriter& w, const code_sign_envelope& e) {
  struct Part {
    const char* label;
    const char* missing;
  };
  static constexpr Part kParts[] = {
      {"Common Name           : ", "\n%%Error: %s( ) Invalid Common Name"},
      {"Organization Unit     : ", "\n%%Error: %s( ) Invalid Organization Unit"},
      {"Organization Name     : ", "\n%%Error: %s( ) Invalid Organization Name"},
  };
  // An absent name still produces all three lines, so the report keeps its layout.
  if (!(e.tag_mask & kSignerNameBit)) {
    for (const Part& p : kParts) w.item(kShortItem, "\n        %s%s", p.label, kNotPresent);
    return w.ok();
  }
  const std::size_t length = std::strlen(e.signer_name);
  // strtok_r writes zero bytes into the text it cuts, so it works on a copy and the caller's
  // envelope stays intact. The name must be non-null and end in a zero byte; write_bootup_report
  // checks for null beforehand.
  TrackedBlock copy = tracked_block(length + 1, kTagReportSignerName);
  if (!copy) {
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Unable to allocate memory for signer name",
                   kFunction);
    return false;
  }
  std::memcpy(copy.get(), e.signer_name, length + 1);
  char* save = nullptr;
  char* text = reinterpret_cast<char*>(copy.get());
  for (std::size_t i = 0; i < std::size(kParts); ++i) {
    const char* key = strtok_r(text, "=", &save);
    text = nullptr;
    // "CN=Foo;OU=Bar;O=Baz" yields Foo, Bar and Baz in three rounds. The key only shows that a
    // part exists; its text is not compared, so labels follow position. The last round has no
    // delimiter and takes everything left, including further semicolons.
    const char* value = key ? strtok_r(nullptr, i + 1 < std::size(kParts) ? ";" : "", &save)
                            : nullptr;
    // A missing part does not stop the loop; its line says "Not present" and the next round goes
    // on from the saved position.
    if (!value) {
      cs_debug_print(kDebugShowCmd, kParts[i].missing, kFunction);
      value = kNotPresent;
    }
    w.item(kShortItem, "\n        %s%s", kParts[i].label, value);
  }
  return w.ok();
}

void write_verifier(ReportWriter& w) {
  w.item(kLongItem, "\n    %s", "Verifier Information");
  w.item(kLongItem, "\n        %s", "Verifier Name         : ");
  char* name = cs_get_base_pkg_name();
  char* version = cs_get_base_pkg_version();
  // Name and version are reported as a pair: if either is missing, both lines say "Unknown".
  const bool both = name && version;
  w.item(kLongItem, "%s", both ? name : kUnknown);
  w.item(kLongItem, "\n        %s", "Verifier Version      : ");
  w.item(kLongItem, "%s\n\n", both ? version : kUnknown);
  // Each is released on its own, since one may have been obtained without the other.
  if (name) __quillet_free(name);
  if (version) __quillet_free(version);
}

}  // namespace

void write_bootup_report(int fd, const char* path, const code_sign_envelope* envelope) {
  ReportWriter w(fd);
  const char* name = base_name(path);
  char head[kLongItem];
  std::snprintf(head, sizeof head, "\nPACKAGE %s\n", name);
  if (!w.raw(head, std::strlen(head))) return;
  char dashes[kLongItem];
  // The underline is as long as the heading with its two line feeds: "a.bin" gives 15 dashes.
  // snprintf cuts the heading at 127 characters, so the count fits the array. The dashes have no
  // terminating zero and are written by length.
  const std::size_t count = std::strlen(head);
  std::memset(dashes, '-', count);
  // A null envelope is allowed and leaves just the heading and its underline.
  if (!w.raw(dashes, count) || !envelope) return;

  const code_sign_envelope& e = *envelope;
  write_key_kind(w, e);
  if (!w.ok()) return;
  // This must come before write_signer_parts, which measures the name without a null test. The
  // report ends here, without algorithms or verifier.
  if (!e.signer_name) {
    w.raw("Error: Unknown Signer Name", std::strlen("Error: Unknown Signer Name"));
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Signer name cannot be null", kFunction);
    return;
  }
  if (!w.item(kShortItem, "\n    %s", "Signer Information")) return;
  // False can also mean that the name could not be copied. The writer is still usable then, but
  // the report stops after the "Signer Information" line.
  if (!write_signer_parts(w, e)) return;
  // Both the bit and the pointer are needed. The serial number is printed as text, so its bytes
  // must end in a zero.
  if (e.tag_mask & kCaSerialNumberBit && e.ca_serial_num)
    w.item(kShortItem, "\n    %s%s", "Certificate Serial Number : ",
           reinterpret_cast<const char*>(e.ca_serial_num));
  else
    w.item(kShortItem, "\n    %s%s", "Certificate Serial Number : ", kNotPresent);
  write_algorithms(w, e);
  if (w.ok()) write_verifier(w);
}

}  // namespace vouch

using namespace vouch;

extern "C" void cs_save_bootup_verification_info(const char* path,
                                                 const code_sign_envelope* envelope) noexcept {
  // O_APPEND places each write at the current end of the file, so earlier reports are kept even
  // when another process appends in between.
  const int fd = cs_open(kReportPath, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    cs_debug_print(kDebugErrors, "Error: failed to open file %s, Error:%s\n", kReportPath,
                   std::strerror(errno));
    return;
  }
  // Only a regular file of this user with one name takes the report: a
  // file someone else made, or a second name of another file, does not.
  struct stat st {};
  // The check uses the open descriptor, not the path, so it describes the very file that will be
  // written even if the name is changed meanwhile. Every refusal is printed as EPERM, whichever
  // condition failed.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
    cs_debug_print(kDebugErrors, "Error: failed to open file %s, Error:%s\n", kReportPath,
                   std::strerror(EPERM));
    cs_close(fd);
    return;
  }
  // A failure here is only logged, because the append mode positions the writes anyway.
  if (lseek(fd, 0, SEEK_END) < 0)
    cs_debug_print(kDebugErrors, "\n%s: Error while performing lseek", __func__);
  write_bootup_report(fd, path, envelope);
  cs_close(fd);
}

extern "C" int cs_save_bootup_verification_from_envptr(const char* path,
                                                      const unsigned char* envelope_bytes,
                                                      std::uint32_t envelope_length) noexcept {
  code_sign_envelope envelope{};
  const int rc = cs_parse_and_verify_signature_envelope(envelope_bytes, envelope_length, &envelope);
  // On failure the parser's code is returned and no report is written. kOk in turn says only that
  // the envelope was accepted: the report writer returns nothing, so its failures show up only in
  // debug output.
  if (rc != kOk) return rc;
  cs_save_bootup_verification_info(path, &envelope);
  cs_cleanup_signature_envelope(&envelope);
  return kOk;
}

extern "C" void cs_save_verifier_info(const void*, std::uint16_t, int) noexcept {}

extern "C" void cs_retrive_verifier_info(void) noexcept {}

// The boot-up verification report: one short text per verified package,
// appended to /tmp/csinfo.  The directory is open to every local user, so
// the file is opened without following a link or waiting on a FIFO, and
// used only when it is a regular file of ours with one name.
#include "bootup_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "envelope_fields.h"
#include "ownedfile/owned_file.h"
#include "verify/verify_common.h"

namespace vouch {
namespace {

// Turns a parsed envelope into a block of text and appends it to one fixed file. One entry point
// takes the envelope ready made; the other parses and verifies raw bytes first and then hands the
// result to the same routine. The text goes through a writer that remembers its first failure, so
// helpers can issue several items in a row and leave it to their caller to test the state between
// groups. The order of the items is fixed, and a missing envelope or signer name ends the report
// early.
constexpr const char* kReportPath = "/tmp/csinfo";
constexpr const char* kFunction = "cs_save_bootup_verification_info";
// Items 3 to 11 are cut at 126 characters, the others at 127.
constexpr std::size_t kShortItem = 127, kLongItem = 128;

// Writes formatted items; after the first failed write it writes nothing.
class ReportWriter {
 public:
  explicit ReportWriter(int fd) : fd_(fd) {}
  bool ok() const { return ok_; }

  // The size counts the terminator and must not exceed kLongItem, the length of the buffer. The
  // attribute's 3 and 4 are one higher than the visible positions because the hidden this is
  // argument 1.
  __attribute__((format(printf, 3, 4))) bool item(std::size_t size, const char* format, ...) {
    if (!ok_) return false;
    char buffer[kLongItem];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n < 0) return ok_ = false;
    // The length is measured again because vsnprintf returns the length before cutting: with size
    // 127 and a text of 200 characters n is 200, but the buffer holds 126.
    return raw(buffer, std::strlen(buffer));
  }

  bool raw(const char* text, std::size_t length) {
    if (!ok_) return false;
    const ssize_t written = ::write(fd_, text, length);
    if (written < 0 || static_cast<std::size_t>(written) != length) {
      // A short write sets no errno, so it is reported as a full device. The remaining bytes are
      // not retried.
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

// The part after the last slash: "/a/b/pkg.bin" gives "pkg.bin", a path without a slash is
// returned whole, and null gives an empty string. The result points into the path.
const char* base_name(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Item 3, the key kind.
void write_key_kind(ReportWriter& w, const code_sign_envelope& e) {
  char kind[kShortItem];
  key_kind_text(e.tag_mask & kKeyTypeBit, e.key_type, kind, sizeof kind);
  w.item(kShortItem, "\n%s%s", label(kLabelImageType), kind);
}

// Items 9 to 11: the hash and signature names and the key version.
void write_algorithms(ReportWriter& w, const code_sign_envelope& e) {
  char text[kShortItem];
  // The one buffer serves all three fields, so each text must be written out before the next is
  // formed.
  hash_name_text(e, kFunction, text, sizeof text);
  w.item(kShortItem, "\n    %s%s", label(kLabelHashAlgorithm), text);
  signature_name_text(e, kFunction, text, sizeof text);
  w.item(kShortItem, "\n    %s%s", label(kLabelSignatureAlgorithm), text);
  key_version_text(e.key_version, text, sizeof text);
  w.item(kShortItem, "\n    %s%s", label(kLabelKeyVersion), text);
}

// Items 5 to 7: the signer name's parts.
bool write_signer_parts(ReportWriter& w, const code_sign_envelope& e) {
  constexpr ShowLabel kParts[] = {kLabelCommonName, kLabelOrganizationUnit,
                                  kLabelOrganizationName};
  if (!(e.tag_mask & kSignerNameBit)) {
    for (const ShowLabel p : kParts) w.item(kShortItem, "\n        %s%s", label(p), kNotPresentText);
    return w.ok();
  }
  const std::size_t length = std::strlen(e.signer_name);
  // The splitter writes terminators into the text it cuts, so it works on a copy and the const
  // envelope stays as it was. The extra byte is for the terminator.
  TrackedBlock copy = tracked_block(length + 1, kTagReportSignerName);
  if (!copy) {
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Unable to allocate memory for signer name",
                   kFunction);
    // Returning false stops the report even though the writer itself has not failed.
    return false;
  }
  std::memcpy(copy.get(), e.signer_name, length + 1);
  SignerSplitter parts(reinterpret_cast<char*>(copy.get()), kFunction);
  // The splitter hands out its parts by position, so kParts must keep the order common name, unit,
  // organization.
  for (const ShowLabel p : kParts) w.item(kShortItem, "\n        %s%s", label(p), parts.next());
  return w.ok();
}

void write_verifier(ReportWriter& w) {
  w.item(kLongItem, "\n    %s", label(kLabelVerifierInformation));
  w.item(kLongItem, "\n        %s", label(kLabelVerifierName));
  char* name = cs_get_base_pkg_name();
  char* version = cs_get_base_pkg_version();
  // Name and version are shown as a pair: if either is missing, both read "Unknown". Each is still
  // released on its own below.
  const bool both = name && version;
  w.item(kLongItem, "%s", both ? name : kUnknownText);
  w.item(kLongItem, "\n        %s", label(kLabelVerifierVersion));
  w.item(kLongItem, "%s\n\n", both ? version : kUnknownText);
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
  // The underline is as long as the whole heading, its two line ends included: for the name "abc"
  // that is 13 dashes. The heading was cut at 127 characters, so the count fits the array. The
  // dashes have no terminator and are written by length.
  const std::size_t count = std::strlen(head);
  std::memset(dashes, '-', count);
  if (!w.raw(dashes, count) || !envelope) return;

  const code_sign_envelope& e = *envelope;
  write_key_kind(w, e);
  if (!w.ok()) return;
  if (!e.signer_name) {
    w.raw("Error: Unknown Signer Name", std::strlen("Error: Unknown Signer Name"));
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Signer name cannot be null", kFunction);
    return;
  }
  if (!w.item(kShortItem, "\n    %s", label(kLabelSignerInformation))) return;
  if (!write_signer_parts(w, e)) return;
  // The serial number needs both its tag bit and a pointer; with either one missing the item reads
  // "Not present".
  if (e.tag_mask & kCaSerialNumberBit && e.ca_serial_num)
    w.item(kShortItem, "\n    %s%s", label(kLabelCertificateSerial),
           reinterpret_cast<const char*>(e.ca_serial_num));
  else
    w.item(kShortItem, "\n    %s%s", label(kLabelCertificateSerial), kNotPresentText);
  write_algorithms(w, e);
  if (w.ok()) write_verifier(w);
}

}  // namespace vouch

using namespace vouch;

extern "C" void cs_save_bootup_verification_info(const char* path,
                                                 const code_sign_envelope* envelope) noexcept {
  // Only a regular file of this system with one name takes the report; an
  // object someone else left under the name gives way to a new file.
  bool not_replaced = false;
  const int fd = ownedfile::open_fixed_file(kReportPath, O_WRONLY | O_CREAT | O_APPEND, 0644,
                                            not_replaced, cs_open);
  if (fd < 0) {
    // Saved first, because the debug print may change errno before its text is formed.
    const int error = errno;
    if (not_replaced)
      cs_debug_print(kDebugErrors,
                     "Error: %s is not this system's file and could not be replaced\n",
                     kReportPath);
    cs_debug_print(kDebugErrors, "Error: failed to open file %s, Error:%s\n", kReportPath,
                   std::strerror(error));
    return;
  }
  // A failed seek is only logged, since O_APPEND already sends each write to the end of the file.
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
  // An envelope that fails here adds nothing to the report, and its code goes back to the caller.
  if (rc != kOk) return rc;
  cs_save_bootup_verification_info(path, &envelope);
  cs_cleanup_signature_envelope(&envelope);
  // Success means that the envelope verified; a report that could not be written does not change
  // the result.
  return kOk;
}

extern "C" void cs_save_verifier_info(const void*, std::uint16_t, int) noexcept {}

extern "C" void cs_retrive_verifier_info(void) noexcept {}

// The envelope block of the show commands: who signed an image, with which
// algorithms and key version.
#include <cstdio>
#include <cstring>

#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "envelope_fields.h"
#include "verify/verify_common.h"

using namespace vouch;

// Prints the signer block of a parsed envelope to standard output in a fixed order, from the image
// type down to the key version. A null envelope, a null signer name or a failed copy ends the
// block early with a nonzero code, by which time the image type may already be printed. The text
// buffer is shared by several fields, so each is printed before the next one overwrites it.
extern "C" int cs_show_envelope_info(const code_sign_envelope* e) noexcept {
  constexpr const char* kFunction = "cs_show_envelope_info";
  constexpr int kNoRecord = 1, kNoCopy = 2;
  if (e == nullptr) {
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Code sign envelope cannot be null", kFunction);
    return kNoRecord;
  }
  char text[128];
  key_kind_text(e->tag_mask & kKeyTypeBit, e->key_type, text, sizeof text);
  std::printf("%s%s", label(kLabelImageType), text);
  if (e->signer_name == nullptr) {
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Signer name cannot be null", kFunction);
    return kNoRecord;
  }
  std::printf("\n    %s", label(kLabelSignerInformation));
  const std::size_t length = std::strlen(e->signer_name);
  // The splitter gets a writable pointer to this copy, so the envelope's own signer name stays as
  // it was. The extra byte holds the terminator.
  TrackedBlock copy = tracked_block(length + 1, kTagShowSignerName);
  if (!copy) {
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Unable to allocate memory for signer name",
                   kFunction);
    return kNoCopy;
  }
  std::memcpy(copy.get(), e->signer_name, length + 1);
  constexpr ShowLabel kParts[] = {kLabelCommonName, kLabelOrganizationUnit,
                                  kLabelOrganizationName};
  const bool named = e->tag_mask & kSignerNameBit;
  SignerSplitter parts(reinterpret_cast<char*>(copy.get()), kFunction);
  // next() runs once per label, so the order of kParts has to match the order in which the
  // splitter hands out the parts.
  for (const ShowLabel p : kParts)
    std::printf("\n        %s%s", label(p), named ? parts.next() : not_present);
  copy.reset();
  // The serial is printed with %s below, so it has to be null-terminated text.
  const bool serial = (e->tag_mask & kCaSerialNumberBit) && e->ca_serial_num != nullptr;
  std::printf("\n    %s%s", label(kLabelCertificateSerial),
              serial ? reinterpret_cast<const char*>(e->ca_serial_num) : not_present);
  hash_name_text(*e, kFunction, text, sizeof text);
  std::printf("\n    %s%s", label(kLabelHashAlgorithm), text);
  signature_name_text(*e, kFunction, text, sizeof text);
  std::printf("\n    %s%s", label(kLabelSignatureAlgorithm), text);
  key_version_text(e->key_version, text, sizeof text);
  std::printf("\n    %s%s", label(kLabelKeyVersion), text);
  return kOk;
}

// The authenticity of the running software: the boot-up reports the
// packages left behind, then one block per boot entity from what the boot
// loader published.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "envelope_fields.h"
#include "ownedfile/owned_file.h"
#include "software_display.h"
#include "verify/verify_common.h"

namespace vouch {
namespace {

// Prints the saved report file first and then walks the boot entities, fetching a code_sign_info
// for each from the platform and choosing one of three block printers. The standard and LDWM
// printers parse the raw envelope into a local structure, print from it and clean it up on each
// way out; the microloader printer works from fixed texts and a few raw bytes. A negative first
// number selects the local system, otherwise the two numbers name a module. An entity without
// usable data is skipped and the walk goes on.
constexpr const char* kFunction = "code_sign_show_software_authenticity_command";
constexpr const char* kReportPath = "/tmp/csinfo";
constexpr int kEntityCount = 7;  // the boot loader verifier (7) is not shown
constexpr int kBootLoader = 4, kMicroloader = 5;
constexpr std::uint32_t kShortestEnvelope = 32;
constexpr std::size_t kLineSize = 256, kPathSize = 256;
// These presence bits belong to the tag_mask of the LDWM envelope; the standard envelope is tested
// with its own constants, so the two sets must not be mixed.
constexpr std::uint32_t kLdwmKeyTypeBit = tag_bit(7), kLdwmSignerNameBit = tag_bit(4),
                        kLdwmCaNameBit = tag_bit(6);

// Owns a string returned by the package getters and gives it back through __quillet_free at the
// end of the scope; null is allowed. A copy would free the same text twice, so keep it as a local
// that is not copied.
struct TrackedText {
  char* text;
  ~TrackedText() {
    if (text) __quillet_free(text);
  }
};

// One line of a report, with a verifier the report could not name filled
// in from the base package.
void print_report_line(const char* line) {
  const std::string_view l(line);
  // A line is replaced only if it holds both the unknown marker and one of the two field names. If
  // the package lookup returns null, control falls through and the line is printed as it was read.
  const bool unknown = l.find(kUnknownText) != std::string_view::npos;
  char text[kLineSize - 1];
  if (unknown && l.find("Verifier Name") != std::string_view::npos) {
    const TrackedText name{cs_get_base_pkg_name()};
    if (name.text) {
      std::snprintf(text, sizeof text, "        %s%s", label(kLabelVerifierName), name.text);
      std::printf("%s", text);
      return;
    }
  } else if (unknown && l.find("Verifier Version") != std::string_view::npos) {
    const TrackedText version{cs_get_base_pkg_version()};
    if (version.text) {
      // The name line above is built without a newline at its end, so this format puts one in
      // front of the version.
      std::snprintf(text, sizeof text, "\n        %s%s", label(kLabelVerifierVersion),
                    version.text);
      std::printf("%s", text);
      return;
    }
  }
  std::printf("%s", line);
}

// The report file is in /tmp, open to every local user: only a file that
// its writer would take (a regular file of root or of this user that no one
// else may change, with one name) is shown.
void print_reports(int first, int second) {
  char path[kPathSize];
  // Without a module the path is /tmp/csinfo; for 3 and 1 it is /tmp/csinfo.3-1.
  if (first < 0)
    std::snprintf(path, sizeof path, "%s", kReportPath);
  else
    std::snprintf(path, sizeof path, "%s.%d-%d", kReportPath, first, second);
  const int fd = ownedfile::open_owned_file(path, true);
  // A report that cannot be opened is passed over silently, and the caller still prints the entity
  // blocks.
  if (fd < 0) return;
  std::FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    // fdopen takes over the descriptor only on success, so here it must be closed by hand; later
    // fclose does it.
    close(fd);
    return;
  }
  // fgets delivers at most 255 characters at a time, so a longer line arrives in pieces and
  // print_report_line tests each piece by itself.
  char line[kLineSize];
  while (std::fgets(line, sizeof line, file)) print_report_line(line);
  std::fclose(file);
}

// Bounds the number before it reaches the decoder, since it comes from platform data. Entity 7 is
// accepted although it has no block of its own, because it can still be named as a verifier.
const char* entity_name(unsigned entity) {
  return entity <= 7 ? code_sign_decode_entity_string(entity) : kUnknownText;
}

// VERSION_LINE_END adds a newline after a known version only; the unknown text is printed without
// one in either case. print_envelope_block passes true, print_ldwm_block false.
void print_verifier(const code_sign_info& info, bool version_line_end) {
  std::printf("\n    %s", label(kLabelVerifierInformation));
  std::printf("\n        %s", label(kLabelVerifierName));
  std::printf("%s", entity_name(info.verifier_entity));
  std::printf("\n        %s", label(kLabelVerifierVersion));
  if (info.verifier_version)
    std::printf(version_line_end ? "%s\n" : "%s", info.verifier_version);
  else
    std::printf("%s", kUnknownText);
}

void print_envelope_block(const code_sign_info& info) {
  code_sign_envelope e{};
  int rc = cs_parse_signature_envelope(info.envelope, info.envelope_length, &e);
  // Missing fields do not count as a parse failure here: cs_show_envelope_info checks the presence
  // bits and can show such a field as not present.
  if (rc != kOk && rc != kEnvelopeMissingFields) {
    std::printf("%%Error parsing signature envelope information: %s\n",
                code_sign_decode_error_string(static_cast<unsigned>(rc)));
    cs_cleanup_signature_envelope(&e);
    return;
  }
  if (cs_debug_envelope) cs_dump_envelope_content(&e);
  rc = cs_show_envelope_info(&e);
  if (rc != kOk) {
    std::printf("%%Error decoding signature envelope information: %s\n",
                code_sign_decode_error_string(static_cast<unsigned>(rc)));
    cs_cleanup_signature_envelope(&e);
    return;
  }
  print_verifier(info, true);
  cs_cleanup_signature_envelope(&e);
}

// Parses no envelope: the signer lines are fixed, and INFO supplies just the serial bytes and the
// verifier version. cs_is_ldwm_bootloader decides the algorithm lines.
void print_microloader_block(const code_sign_info& info) {
  constexpr const char* kMaker = "OrvaneSystems";
  constexpr std::size_t kSerialBytes = 16;
  const bool ldwm = cs_is_ldwm_bootloader() == 1;
  std::printf("%sRelease", label(kLabelImageType));
  std::printf("\n    %s", label(kLabelSignerInformation));
  std::printf("\n        %s", label(kLabelCommonName));
  std::printf("%s", kMaker);
  std::printf("\n        %s", label(kLabelOrganizationName));
  std::printf("%s", kMaker);
  if (info.envelope) {
    // The serial number shows the codes of the hash text's first characters.
    std::printf("\n    %s", label(kLabelCertificateSerial));
    // Reads 16 bytes without checking the length, relying on the command having skipped envelopes
    // shorter than 32 bytes. The character '3' comes out as 33, so the line shows 32 hex digits.
    for (std::size_t i = 0; i < kSerialBytes; ++i) std::printf("%02x", info.envelope[i]);
  } else {
    std::printf("\n    %s%s", label(kLabelCertificateSerial), not_present);
  }
  std::printf("\n    %s", label(kLabelHashAlgorithm));
  if (ldwm) {
    std::printf("SHA256");
    std::printf("\n    %sLDWM (m=20, w=4, k=4, h=10)", label(kLabelSignatureAlgorithm));
  } else {
    // The HMAC case prints no signature algorithm line.
    std::printf("HMAC-SHA256");
  }
  std::printf("\n    %s", label(kLabelVerifierInformation));
  std::printf("\n        %s", label(kLabelVerifierName));
  std::printf("Hardware Anchor");
  std::printf("\n        %s", label(kLabelVerifierVersion));
  std::printf("%s", info.verifier_version ? info.verifier_version : kUnknownText);
}

// Compares the first six characters, so a signer starting with "QT4402" matches whatever follows,
// while the shorter "QT44" does not. A new row in bad_labels needs at least six characters that
// tell it apart from acceptable signers.
bool is_bad_label(const char* signer) {
  constexpr std::size_t kCompared = 6;
  for (const char* row : bad_labels)
    if (std::strncmp(signer, row, kCompared) == 0) return true;
  return false;
}

// Prints five one-byte parameters from a table whose rows tie together a label, a decoder, the
// envelope member and a debug text. The row's position also selects its presence bit, so rows
// cannot be reordered or inserted without regard to the tag numbers.
void print_ldwm_parameters(const code_sign_ldwm_envelope& e) {
  struct Parameter {
    ShowLabel label;
    const char* (*decode)(unsigned);
    std::uint8_t code_sign_ldwm_envelope::*value;
    // Each text is used as a format with the function name and the value as arguments, so it needs
    // one %s followed by one %x.
    const char* invalid;
  };
  static constexpr Parameter kParameters[] = {
      {kLabelLdwmAlgorithm, code_sign_ldwm_decode_algo_string, &code_sign_ldwm_envelope::ldwm_algo,
       "\n%%Error: %s( ) Invalid LDWM algorithm : 0x%x\n"},
      {ShowLabel(kLabelLdwmAlgorithm + 1), code_sign_ldwm_decode_sig_string,
       &code_sign_ldwm_envelope::ldwm_sig_type, "\n%%Error: %s( ) Invalid LDWM signature type : 0x%x\n"},
      {ShowLabel(kLabelLdwmAlgorithm + 2), code_sign_ldwm_decode_w_parm_string,
       &code_sign_ldwm_envelope::w_parm, "\n%%Error: %s( ) Invalid LDWM W parmeter : 0x%x\n"},
      {ShowLabel(kLabelLdwmAlgorithm + 3), code_sign_ldwm_decode_mts_algo_string,
       &code_sign_ldwm_envelope::mts_parm, "\n%%Error: %s( ) Invalid MTS parmeter : 0x%x\n"},
      {ShowLabel(kLabelLdwmAlgorithm + 4), code_sign_ldwm_decode_mts_path_string,
       &code_sign_ldwm_envelope::apath_parm, "\n%%Error: %s( ) Invalid APATH parmeter : 0x%x\n"},
  };
  constexpr unsigned kFirstParameterTag = 8;
  for (std::size_t i = 0; i < std::size(kParameters); ++i) {
    const Parameter& p = kParameters[i];
    const unsigned value = e.*p.value;
    std::printf("\n    %s", label(p.label));
    // Row 0 is tested with tag 8 and row 4 with tag 12. A clear bit bypasses the decoder and
    // prints the raw value instead.
    if (e.tag_mask & tag_bit(kFirstParameterTag + static_cast<unsigned>(i))) {
      std::printf("%s", p.decode(value));
    } else {
      std::printf("Unknown algorithm (0x%x)", value);
      cs_debug_print(kDebugShowCmd, p.invalid, kFunction, value);
    }
  }
}

}  // namespace

// Prints the boot loader block from an LDWM envelope. Unlike in print_envelope_block, a parse
// error is just traced and printing continues with what the zero-initialised envelope now holds; a
// null signer name then ends the block after the image type line.
void print_ldwm_block(const code_sign_info& info) {
  code_sign_ldwm_envelope e{};
  const int rc = cs_parse_signature_ldwm_envelope(info.envelope, info.envelope_length, &e);
  if (rc != kOk && rc != kEnvelopeMissingFields)
    cs_debug_print(kDebugErrors, "%%Error parsing LDWM signature envelope information: %s\n",
                   code_sign_decode_error_string(static_cast<unsigned>(rc)));
  char kind[128];
  key_kind_text(e.tag_mask & kLdwmKeyTypeBit, e.key_type, kind, sizeof kind);
  std::printf("%s%s", label(kLabelImageType), kind);
  if (e.signer_name == nullptr) {
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Signer name cannot be null", kFunction);
    cs_cleanup_ldwm_signature_envelope(&e);
    return;
  }
  std::printf("\n    %s", label(kLabelSignerInformation));
  const std::size_t length = std::strlen(e.signer_name);
  TrackedBlock copy = tracked_block(length + 1, kTagShowSignerName);
  if (!copy) {
    cs_debug_print(kDebugShowCmd, "\n%%Error: %s( ) Unable to allocate memory for signer name",
                   kFunction);
    cs_cleanup_ldwm_signature_envelope(&e);
    return;
  }
  std::memcpy(copy.get(), e.signer_name, length + 1);
  const char* signer = reinterpret_cast<const char*>(copy.get());
  std::printf("\n        %sOrvaneSystems", label(kLabelCommonName));
  std::printf("\n        %s", label(kLabelOrganizationUnit));
  // The label test reads the copy, the output the envelope's own string, so both must still be
  // alive here.
  if (e.tag_mask & kLdwmSignerNameBit)
    std::printf("%s", is_bad_label(signer) ? zr_label : e.signer_name);
  else
    std::printf("%s", not_present);
  std::printf("\n        %sOrvaneSystems", label(kLabelOrganizationName));
  if ((e.tag_mask & kLdwmCaNameBit) && e.ca_name != nullptr) {
    std::printf("\n    %s", label(kLabelCertificateSerial));
    // The bytes of ca_name are shown in hex under the serial number label; their count comes from
    // ca_name_len, not from a terminator.
    for (std::uint16_t i = 0; i < e.ca_name_len; ++i) std::printf("%02x", e.ca_name[i]);
  } else {
    std::printf("\n    %s%s", label(kLabelCertificateSerial), not_present);
  }
  copy.reset();
  std::printf("\n    %sSHA256", label(kLabelHashAlgorithm));
  std::printf("\n    %sLDWM", label(kLabelSignatureAlgorithm));
  std::printf("\n    %s", label(kLabelKeyType));
  // Types 0 to 3 print the name alone; a larger one, such as 5, gets its number added as "image
  // type (0x5)".
  if (!(e.tag_mask & kLdwmKeyTypeBit))
    std::printf("%s", kNotPresentText);
  else if (e.key_type > 3)
    std::printf("%s image type (0x%x)", code_sign_get_keyname(e.key_type), e.key_type);
  else
    std::printf("%s", code_sign_get_keyname(e.key_type));
  print_ldwm_parameters(e);
  print_verifier(info, false);
  // Cleanup comes last because the signer name, CA name and parameters are read from e up to this
  // point.
  cs_cleanup_ldwm_signature_envelope(&e);
}

}  // namespace vouch

using namespace vouch;

// Shows the reports and then entities 0 to 6, for the local system if FIRST is negative and
// otherwise for the module given by both numbers.
extern "C" void code_sign_show_software_authenticity_command(int first, int second) noexcept {
  print_reports(first, second);
  for (int entity = 0; entity < kEntityCount; ++entity) {
    const code_sign_info* info = first < 0
                                     ? platform_get_code_sign_info(entity)
                                     : platform_get_code_sign_info_from_module(entity, first, second);
    if (info == nullptr) {
      cs_debug_print(kDebugShowCmd, "\n%%Warning : %s( ) Platform does not supportentity : %d",
                     kFunction, entity);
      continue;
    }
    // Besides dropping entities without a real envelope, this minimum covers the 16 bytes that
    // print_microloader_block reads unchecked.
    if (info->envelope_length < kShortestEnvelope) {
      cs_debug_print(kDebugShowCmd, "\nPlatform Signature is invalid for, entity : %d", entity);
      continue;
    }
    const char* name = code_sign_decode_entity_string(static_cast<unsigned>(entity));
    std::printf("\n%s\n", name);
    // Underlines the heading with one dash per character of the name.
    for (std::size_t i = std::strlen(name); i > 0; --i) std::putchar('-');
    std::putchar('\n');
    // A boot loader without LDWM falls through to the standard envelope block.
    if (entity == kBootLoader && cs_is_ldwm_bootloader() == 1)
      print_ldwm_block(*info);
    else if (entity == kMicroloader)
      print_microloader_block(*info);
    else
      print_envelope_block(*info);
  }
}

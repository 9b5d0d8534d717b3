// Texts of an envelope's fields, shared by the boot-up report and the show
// commands so that both read the same.
#include "envelope_fields.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/trace.h"
#include "verify/verify_common.h"

namespace vouch {
namespace {

// Turns single envelope fields into display text. Where a field has a presence bit, that is tested
// before the value, and the caller's buffer then receives a known name, a text carrying the raw
// number, or "Not present". The signer name is handled differently: its splitter keeps its place
// in a writable copy between calls, so the order of calls decides which part comes back.
constexpr std::uint8_t kSha512 = 0, kSha3_384 = 4, kRsa = 1, k2048 = 0, k4096 = 2;

}  // namespace

void key_kind_text(bool present, std::uint8_t key_type, char* out, std::size_t size) {
  if (!present)
    std::snprintf(out, size, "%s", kNotPresentText);
  else if (key_type > 3)
    std::snprintf(out, size, "%s image type (0x%x)", code_sign_get_key_string(key_type), key_type);
  else
    std::snprintf(out, size, "%s", code_sign_get_key_string(key_type));
}

void hash_name_text(const code_sign_envelope& e, const char* function, char* out,
                    std::size_t size) {
  if (!(e.tag_mask & kDigestAlgorithmBit)) {
    std::snprintf(out, size, "%s", kNotPresentText);
  } else if (e.digest_algo == kSha512 || e.digest_algo == kSha3_384) {
    std::snprintf(out, size, "%s", label(e.digest_algo == kSha512 ? kLabelSha512 : kLabelSha3_384));
  } else {
    cs_debug_print(kDebugShowCmd,
                   "\n%%Error: %s( ) Invalid Hash algorithm : 0x%x,expecting : 0x%x or 0x%x",
                   function, e.digest_algo, kSha512, kSha3_384);
    std::snprintf(out, size, "Unknown algorithm (0x%x)", e.digest_algo);
  }
}

void signature_name_text(const code_sign_envelope& e, const char* function, char* out,
                         std::size_t size) {
  // The algorithm is settled before the modulus size is looked at. With algorithm 1, size 2 gives
  // the 4096 label followed by the RSA label, while size 1 gives "Unknown modulus size (0x1)".
  if (!(e.tag_mask & kSignatureAlgorithmBit)) {
    std::snprintf(out, size, "%s", kNotPresentText);
  } else if (e.sign_algo != kRsa) {
    cs_debug_print(kDebugShowCmd,
                   "\n%%Error: %s( ) Invalid Signature algorithm : 0x%x, expecting : 0x%x",
                   function, e.sign_algo, kRsa);
    std::snprintf(out, size, "Unknown algorithm (0x%x)", e.sign_algo);
  } else if (!(e.tag_mask & kModulusSizeBit)) {
    std::snprintf(out, size, "%s", kNotPresentText);
  } else if (e.mod_size == k2048 || e.mod_size == k4096) {
    std::snprintf(out, size, "%s%s", label(e.mod_size == k2048 ? kLabel2048 : kLabel4096),
                  label(kLabelRsa));
  } else {
    cs_debug_print(kDebugShowCmd,
                   "\n%%Error: %s( ) Invalid modulus size : 0x%x, expecting : 0x%x or 0x%x",
                   function, e.mod_size, k2048, k4096);
    std::snprintf(out, size, "Unknown modulus size (0x%x)", e.mod_size);
  }
}

void key_version_text(std::uint8_t key_version, char* out, std::size_t size) {
  // The byte 0x41 gives "A", and 0x31, a digit, gives the unknown text.
  if (std::isalpha(key_version))
    std::snprintf(out, size, "%c\n", key_version);
  else
    std::snprintf(out, size, "Unknown key version (0x%x)\n", key_version);
}

const char* SignerSplitter::next() {
  struct Step {
    const char* missing;
    const char* end;  // the delimiter ending this part's value
  };
  static constexpr Step kSteps[] = {
      {"\n%%Error: %s( ) Invalid Common Name", ";"},
      {"\n%%Error: %s( ) Invalid Organization Unit", ";"},
      {"\n%%Error: %s( ) Invalid Organization Name", ""},  // the rest of the text
  };
  // A call after the third part gives "Not present" without a debug line.
  if (step_ >= std::size(kSteps)) return kNotPresentText;
  const Step& step = kSteps[step_++];
  // The key's own text is not compared with anything. For "CN=Foo;OU=Bar;O=Baz" the first call
  // cuts "CN" at the equals sign and then "Foo" at the semicolon; the third cuts "O" and returns
  // "Baz".
  const char* key = strtok_r(text_, "=", &save_);
  // From here on strtok_r must be given null, so that it resumes from save_ rather than starting
  // over.
  text_ = nullptr;
  const char* value = key ? strtok_r(nullptr, step.end, &save_) : nullptr;
  // The value points into the caller's copy and lasts only as long as that does.
  if (value) return value;
  cs_debug_print(kDebugShowCmd, step.missing, function_);
  return kNotPresentText;
}

}  // namespace vouch

// The user line for a verification result about one image.
#include "error_texts.h"
#include "vouch.h"

namespace {

// Rows of the user message templates that this printer uses.
enum Template : unsigned {
  kNotPresentTemplate = 13,     // "...: Digital signature is not present"
  kFailureTemplate = 14,        // "...: Digital signature verification failure"
  kNoValidKeysTemplate = 15,    // "...: No valid keys found"
  kVerifyingTemplate = 17,      // "%%Error verifying %s: %s\n"
};

// A line that names only the image.  nullptr for a code whose line is the
// general one with the code's text.
const char* image_line(int code) {
  switch (code) {
    case vouch::kOk:
      return "Digital signature successfully verified in file %s\n";
    case vouch::kSignatureNotPresent:
      return code_sign_decode_error_msg_string(kNotPresentTemplate);
    case vouch::kVerificationFailure:
      return code_sign_decode_error_msg_string(kFailureTemplate);
    case vouch::kSpecialImageNotSupported:
      return "%s signed with special key will not be booted\n";
    case vouch::kSpecialImageBootRefused:
      return "%s booting not allowed.\n";
    case vouch::kNoKeysOfType:
      return code_sign_decode_error_msg_string(kNoValidKeysTemplate);
    case vouch::kKeyVersionMismatch:
      return "%%Error verifying %s. Envelope and key record key versions do not match\n";
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" void cs_errmsg(int code, const char* name, const char* text) noexcept {
  if (!name) name = "software";
  const bool fixed = code == vouch::kOk || code == vouch::kSignatureNotPresent;
  const char* line = (fixed || !text) ? image_line(code) : nullptr;
  if (line) {
    cs_printf_trace(line, name);
    return;
  }
  if (!text) text = code_sign_decode_error_string(static_cast<unsigned>(code));
  cs_printf_trace(code_sign_decode_error_msg_string(kVerifyingTemplate), name, text);
}

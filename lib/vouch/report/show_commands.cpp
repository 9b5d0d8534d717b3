// The show-command dispatcher of the command line, and the command that
// shows who signed a package file.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/error_texts.h"
#include "envelope_fields.h"
#include "quillet.h"
#include "verify/package_file_verify.h"

using namespace vouch;

namespace {

// Runs a show action chosen by the last character of a command string: the key listing, the
// authenticity of the running software, a package check, or the signer display of one file. For
// that last one it turns the name into a local path, reads the signature envelope from the file,
// prints the name and passes the envelope to cs_show_envelope_info. The envelope is cleaned up on
// the failure path as well as after the display.
const char* text_of(const char* text) { return text ? text : "(null)"; }

// File transfer protocols the command cannot read from.
bool remote_name(std::string_view name) {
  // The match is case-sensitive and tied to the start of the name: "ftp:x" is remote,
  // "disk0:ftp:x" is not.
  for (std::string_view scheme : {"tftp:", "ftp:", "scp:", "rcp:"})
    if (name.starts_with(scheme)) return true;
  return false;
}

}  // namespace

extern "C" void code_sign_show_software_authenticity_url_command(const char* name) noexcept {
  if (name && remote_name(name)) {
    std::printf("%%Error processing %s: %s\n", name, unsupported_operation);
    return;
  }
  code_sign_envelope envelope{};
  // This value stands when the conversion yields no path, so that case reaches the same error
  // branch as a failed read.
  int result = kInvalidParameter;
  if (char* path = convert_filename_from_norvex_to_linux(name)) {
    std::int32_t offset = 0;
    std::uint32_t length = 0;
    result = code_sign_get_image_envelope(path, &envelope, &offset, &length, 0);
    __quillet_free(path);
  }
  if (result != kOk) {
    std::printf("%%Error processing %s: %s\n", text_of(name),
                code_sign_decode_error_string(static_cast<unsigned>(result)));
    cs_cleanup_signature_envelope(&envelope);
    return;
  }
  if (cs_debug_envelope) cs_dump_envelope_content(&envelope);
  std::printf("\n%s", label(kLabelFileName));
  std::printf("%s\n", name);
  result = cs_show_envelope_info(&envelope);
  if (result != kOk)
    std::printf("%%Error processing signature envelope information of %s: %s\n", name,
                code_sign_decode_error_string(static_cast<unsigned>(result)));
  cs_cleanup_signature_envelope(&envelope);
}

extern "C" int cs_show_commands(const char* command, const char* file, int verbose) noexcept {
  const std::size_t length = command ? std::strlen(command) : 0;
  // "show2" and "2" both select '2'; a null or empty command becomes '\0' and lands in default.
  switch (length ? command[length - 1] : '\0') {
    case '1':
      code_sign_show_software_authenticity_keys_command();
      return kOk;
    case '2':
      code_sign_show_software_authenticity_url_command(file);
      return kOk;
    case '3':
      code_sign_show_software_authenticity_command(-1, -1);
      return kOk;
    case '4':
      return verify_package_file(file, verbose);
    case '5': {
      int first = -1, second = -1;
      // sscanf stores just what it matches: "3/1" gives 3 and 1, while a null file or "abc" leaves
      // -1 and -1, the same request as case '3'.
      if (file) std::sscanf(file, "%d/%d", &first, &second);
      code_sign_show_software_authenticity_command(first, second);
      return kOk;
    }
    default:
      std::printf("\ncommand %s file name %s", text_of(command), text_of(file));
      return kOk;
  }
}

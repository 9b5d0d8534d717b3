// The show command of a hovik pair: show the envelope file's block or
// verify the pair, then remove both files, which the caller made for this
// call alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/error_texts.h"
#include "common/trace.h"
#include "common/tracked_alloc.h"
#include "io/file_data.h"
#include "ownedfile/owned_file.h"
#include "report/envelope_fields.h"

using namespace vouch;

namespace {

constexpr int kStatusFailure = 8;
constexpr std::uint64_t kLargestEnvelopeLength = 0xffffffff;

// The command's digit, or 0 for an empty or missing command text.
char command_digit(const char* command) {
  if (command == nullptr || *command == '\0') return 0;
  return command[std::strlen(command) - 1];
}

}  // namespace

extern "C" int cs_show_hovik_commands(const char* command, const char* display_name,
                                      const char* package_path, const char* envelope_path,
                                      int verbose) noexcept {
  constexpr const char* kFunction = "cs_show_hovik_commands";
  if (package_path == nullptr || envelope_path == nullptr) return kInvalidParameter;
  const char* shown = display_name ? display_name : package_path;
  code_sign_envelope envelope{};
  int result;
  {
    const ownedfile::FileDescriptor fd(open(envelope_path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
      cs_debug_print(kDebugErrors, "File %s open failed", envelope_path);
      return kFileOpenFailure;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
      cs_debug_print(kDebugErrors, "File %s fstat failed", envelope_path);
      return kStatusFailure;
    }
    if (S_ISDIR(st.st_mode)) {
      cs_debug_print(kDebugErrors, "File %s is a directory", envelope_path);
      return kStatusFailure;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    TrackedBlock bytes = tracked_block(size + 1, kTagHovikEnvelope);
    if (!bytes) {
      cs_debug_print(kDebugErrors, "File %s malloc failed", envelope_path);
      return kAllocationFailure;
    }
    if (!read_exactly(fd.get(), bytes.get(), size)) {
      cs_debug_print(kDebugErrors, "File %s read failed", shown);
      return kFileReadFailure;
    }
    // The parser reads no further than the envelope's own header says.
    result = cs_parse_signature_envelope(
        bytes.get(), static_cast<std::uint32_t>(std::min(size, kLargestEnvelopeLength)), &envelope);
    if (result != kOk && result != kEnvelopeMissingFields) {
      cs_debug_print(kDebugErrors, "\n%s: Failed to parse the Signature Envelope.", kFunction);
      cs_cleanup_signature_envelope(&envelope);
      return result;
    }
  }
  switch (command_digit(command)) {
    case '4': {
      if (verbose) std::printf("\nStarting image verification\n");
      // The verification's own result goes back, so that a pair that fails
      // is never reported as verified.
      result = verify_hovik_package_internal(package_path, envelope_path, 0, verbose);
      cs_errmsg(result, shown, nullptr);
      break;
    }
    case '2': {
      if (cs_debug_envelope) cs_dump_envelope_content(&envelope);
      std::printf("\n%s", label(kLabelFileName));
      std::printf("%s\n", shown);
      const int shown_result = cs_show_envelope_info(&envelope);
      if (shown_result != kOk) {
        result = shown_result;
        std::printf("%%Error processing signature envelope information of %s: %s\n", shown,
                    code_sign_decode_error_string(static_cast<unsigned>(shown_result)));
      }
      break;
    }
    default:
      break;
  }
  cs_cleanup_signature_envelope(&envelope);
  // unlink removes a link itself, never what it points at.
  unlink(package_path);
  unlink(envelope_path);
  return result;
}

// vouchimage PACKAGE [debug|verbose]: checks the code-signing library, then
// the package's signature, and records the measurement of a verified
// package.  The exit status tells the platform's start-up whether the package
// may be used: 0 verified, otherwise a negated failure code.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "header_walk.h"
#include "measurement/measurement_records.h"
#include "quillet.h"
#include "vouch.h"

namespace {

constexpr int kExitUsage = 1;
// Negative codes reach the caller as their low 8 bits: -64 is seen as 192, -15 as 241.
constexpr int kExitSha2SelfTest = -64;
constexpr int kExitRsaSelfTest = -65;
constexpr int kExitOpen = -15;
constexpr int kExitSize = -8;
constexpr int kExitMap = -17;
constexpr size_t kMessagePathMax = 255;
constexpr unsigned kOperation = 0x140;  // package, boot: special keys refused
constexpr int kDigestSize = 64;

[[noreturn]] void finish(int status) {
  closelog();
  std::exit(status);
}

// FORMAT must hold exactly one %s, which takes the message path.
[[noreturn]] void fail_file(const char* format, const std::string& message_path, int status) {
  syslog(LOG_ERR, format, message_path.c_str());
  finish(status);
}

// The boot-up report gets its own copy of the envelope.
void save_report(const char* path, std::span<const uint8_t> image, const vouchimage::HeaderWalk& walk) {
  // The walk bounds an envelope's length by the header length only, so the value may end past the
  // file. Subtracting keeps the test free of overflow: with 1000 bytes, offset 900 and length 200,
  // 200 > 100 and no report is saved.
  if (walk.envelope_offset > image.size() || walk.envelope_length > image.size() - walk.envelope_offset)
    return;
  auto* copy = static_cast<uint8_t*>(__quillet_malloc(walk.envelope_length, QUILLET_TAG_BYTES));
  if (!copy) return;
  std::memcpy(copy, image.data() + walk.envelope_offset, walk.envelope_length);
  // The cast loses nothing: the length was read from a 32-bit field.
  cs_save_bootup_verification_from_envptr(path, copy, static_cast<uint32_t>(walk.envelope_length));
  __quillet_free(copy);
}

}  // namespace

int main(int argc, char** argv) {
  __quillet_init_tls_var_for_memory_tracking();
  if (argc < 2) {
    std::printf("usage : %s <package_file_name> [debug|verbose]\n", argv[0]);
    return kExitUsage;
  }
  const char* path = argv[1];
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  openlog(argv[0], LOG_CONS | LOG_PERROR, LOG_USER);

  int verbose = 0;
  if (argc > 2) {
    if (std::strcmp(argv[2], "debug") == 0) {
      verbose = 1;
      cs_enable_debug_flag(127, 1);
    } else if (std::strcmp(argv[2], "verbose") == 0) {
      verbose = 1;
    }
  }

  // Both self tests come before the package is opened, so no verdict rests on a library that
  // failed them.
  if (cs_sha2_self_test(0) != 0) {
    syslog(LOG_ERR, "sha2 self test failed");
    finish(kExitSha2SelfTest);
  }
  if (cs_self_test_rsa2048(0) != 0) {
    syslog(LOG_ERR, "rsa self test failed");
    finish(kExitRsaSelfTest);
  }

  const std::string message_path = std::string(path).substr(0, kMessagePathMax);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_file("File %s open failed\n", message_path, kExitOpen);
  struct stat st;
  // An empty file is refused here because mmap fails on a length of 0; open with O_RDONLY succeeds
  // on a directory, so that needs its own test.
  if (fstat(fd, &st) != 0 || st.st_size == 0) fail_file("File %s size is invalid\n", message_path, kExitSize);
  if (S_ISDIR(st.st_mode)) fail_file("File %s is a directory\n", message_path, kExitSize);
  const auto size = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) fail_file("File %s mmap failed\n", message_path, kExitMap);
  const std::span<const uint8_t> image(static_cast<const uint8_t*>(map), size);

  // Each envelope's verification is handed this same buffer; it is used below only when the walk's
  // result, that of the last envelope, is 0.
  uint8_t digest[kDigestSize] = {};
  const vouchimage::HeaderWalk walk =
      vouchimage::walk_package_header(image, [&](uint64_t offset, uint64_t length) {
        return cs_verify_digital_signature_buffer_returning_hash(image.data(), image.size(), offset, length,
                                                                 verbose, kOperation, digest, kDigestSize);
      });
  // The mapping outlives the descriptor, and save_report still reads from it.
  close(fd);

  if (walk.corrupted) std::printf("\nCorrupted Header found during verification");
  if (walk.result == vouchimage::kResultUnsigned) std::printf("\nUnsigned package found ... ");
  // LOG_PERROR copies syslog lines to stderr; flushing first keeps the text above ahead of them.
  std::fflush(stdout);
  // A corrupted header and an unsigned package end here too: their results are 13 and 4, so finish
  // gets -13 or -4.
  if (walk.result != 0) {
    syslog(LOG_ERR, "%s: Digital Signature Verification Failed, error=%s", message_path.c_str(),
           code_sign_decode_error_string(static_cast<unsigned>(walk.result)));
    finish(-walk.result);
  }
  syslog(LOG_INFO, "%s: Digital Signature Verified", message_path.c_str());
  save_report(path, image, walk);
  // Both calls get the bare file name: for /a/b.pkg that is b.pkg.
  append_zkv_record(ZKV_DATA_FILE, name, digest);
  send_extend_message(name, digest);
  finish(0);
}

// The boot-up report from the fuzzer: the input parsed as a signature
// envelope (without the field checks, so every field value reaches the
// report) and the report written to a memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "report/bootup_report.h"
#include "vouch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("report", 0);
  if (fd < 0) __builtin_trap();
  code_sign_envelope envelope{};
  cs_parse_signature_envelope(data, static_cast<uint32_t>(size), &envelope);
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) __builtin_trap();
  vouch::write_bootup_report(fd, "/pkg/fuzzed.pkg", &envelope);
  // A report is at most 16 items of at most 127 characters and the dashes.
  if (lseek(fd, 0, SEEK_CUR) > 17 * 128) __builtin_trap();
  cs_cleanup_signature_envelope(&envelope);
  return 0;
}

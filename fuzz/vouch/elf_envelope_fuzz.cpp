// ELF files from the fuzzer, read through a memory file's descriptor by the
// note reader, with nothing of the tracked allocator left behind.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "quillet.h"
#include "vouch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* discard = [] {
    cs_enable_debug_flag(127, 1);  // every message is formatted and printed
    return std::freopen("/dev/null", "w", stdout);
  }();
  (void)discard;
  const int fd = memfd_create("elf", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size) && lseek(fd, 0, SEEK_SET) == 0) {
    code_sign_envelope envelope;
    uint32_t offset = 0;
    int length = 0;
    if (code_sign_get_elf_envelope(fd, &envelope, &offset, &length, 1) == 0)
      cs_cleanup_signature_envelope(&envelope);
  }
  close(fd);
  if (quillet_outstanding_total() != 0) std::abort();
  return 0;
}

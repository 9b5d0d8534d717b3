// Preloaded into vouchimage in place of the code-signing library's self
// tests, its buffer driver, its debug switch and its boot-up report.  Every
// call is appended to $VSTUB_LOG, one line each; the results come from the
// environment:
//   VSTUB_SHA, VSTUB_RSA   the self tests' results (default 0);
//   VSTUB_VERIFY           results of the verify calls in order, separated
//                          by commas (default 0; the last one repeats).
// A verification that succeeds returns as the digest the first 64 bytes of
// the envelope value, so each test package carries a digest of its own.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void log_call(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_call(const char* format, ...) {
  const char* path = std::getenv("VSTUB_LOG");
  if (!path) return;
  char line[8192];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(line, sizeof line - 1, format, ap);
  va_end(ap);
  n = std::clamp(n, 0, static_cast<int>(sizeof line) - 2);
  line[n] = '\n';
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!write(fd, line, static_cast<size_t>(n) + 1);
  close(fd);
}

int env_int(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : 0;
}

int next_verify_result() {
  static int call = 0;
  const char* list = std::getenv("VSTUB_VERIFY");
  if (!list) return 0;
  std::string s = list;
  int result = 0;
  size_t at = 0;
  for (int i = 0; i <= call; ++i) {
    result = std::atoi(s.c_str() + at);
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  ++call;
  return result;
}

}  // namespace

extern "C" {

int cs_sha2_self_test(int verbose) {
  log_call("cs_sha2_self_test %d", verbose);
  return env_int("VSTUB_SHA");
}

int cs_self_test_rsa2048(int verbose) {
  log_call("cs_self_test_rsa2048 %d", verbose);
  return env_int("VSTUB_RSA");
}

void cs_enable_debug_flag(int mask, int value) { log_call("cs_enable_debug_flag %d %d", mask, value); }

int cs_verify_digital_signature_buffer_returning_hash(const unsigned char* image, uint64_t image_length,
                                                      uint64_t envelope_offset, uint64_t envelope_length,
                                                      int verbose, unsigned operation, unsigned char* hash,
                                                      int hash_size) {
  log_call("verify size=%llu offset=%llu length=%llu verbose=%d operation=0x%x hash_size=%d",
           static_cast<unsigned long long>(image_length), static_cast<unsigned long long>(envelope_offset),
           static_cast<unsigned long long>(envelope_length), verbose, operation, hash_size);
  int result = next_verify_result();
  if (result == 0 && hash && hash_size >= 64) {
    std::memset(hash, 0, 64);
    if (envelope_offset < image_length)
      std::memcpy(hash, image + envelope_offset,
                  static_cast<size_t>(std::min<uint64_t>(64, image_length - envelope_offset)));
  }
  return result;
}

int cs_save_bootup_verification_from_envptr(const char* path, const unsigned char*, uint32_t envelope_length) {
  log_call("report path=%s length=%u", path, envelope_length);
  return 0;
}

}  // extern "C"

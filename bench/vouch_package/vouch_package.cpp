// Verification of a large signed package through
// cs_verify_digital_signature_buffer_returning_hash, the way the package
// verifier calls it at boot: the package file mapped read-only and private,
// operation 0x100.  Beside it, `openssl dgst -sha512 -verify` over the same
// file (the whole file hashed, one RSA-2048 check, plus the start of a
// process).  Each round times both back to back, the first alternating, and
// the median and range of the per-round time ratios are printed, because the
// host is shared.  The resident set's growth during a
// verification comes from VmHWM after the peak is reset.
//
// The package is made by the fixture builder with this build tree's test
// keys, so the library must carry the storages generated for them; with
// other storages the program ends with 77.
//
// Usage: vouch_package [rounds] [MiB]   (default 5 rounds of 256 MiB)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "paired_rounds.h"
#include "vouch.h"

namespace {

constexpr int kNoTestKeys = 77;

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "vouch_package: %s\n", what.c_str());
  std::exit(1);
}

// Standard output of a shell command; fails the run unless it exits with 0.
std::string run(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) fail("cannot run: " + command);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (pclose(p) != 0) fail("failed: " + command);
  return out;
}

// The number after "KEY": in the builder's manifest.
unsigned long long manifest_number(const std::string& manifest, const char* key) {
  const std::string quoted = std::string("\"") + key + "\":";
  const size_t at = manifest.find(quoted);
  if (at == std::string::npos) fail(std::string("no ") + key + " in the manifest");
  return std::strtoull(manifest.c_str() + at + quoted.size(), nullptr, 10);
}

std::string manifest_text(const std::string& manifest, const char* key) {
  const std::string quoted = std::string("\"") + key + "\": \"";
  const size_t at = manifest.find(quoted);
  if (at == std::string::npos) fail(std::string("no ") + key + " in the manifest");
  const size_t from = at + quoted.size();
  return manifest.substr(from, manifest.find('"', from) - from);
}

// A field of /proc/self/status, in KiB.
long status_kib(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
  std::fclose(f);
  return value;
}

// Resets VmHWM to the current resident set (Linux: "5" to clear_refs).
bool reset_peak() {
  const int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  const bool ok = write(fd, "5", 1) == 1;
  close(fd);
  return ok;
}

std::string hex(const unsigned char* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1) rounds = 1;
  long mib = argc > 2 ? std::atol(argv[2]) : 256;
  if (mib < 1) mib = 1;

  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vouch_package.XXXXXX";
  if (!mkdtemp(dir.data())) fail("cannot make a directory under " + dir);
  const std::string package = dir + "/package", signature = dir + "/package.sig",
                    key = std::string(VOUCHKIT_KEYS) + "/primary-production.pem",
                    public_key = dir + "/public.pem";
  const unsigned long long size = static_cast<unsigned long long>(mib) << 20;

  std::printf("making a %ld MiB package with the fixture builder...\n", mib);
  std::fflush(stdout);
  const std::string manifest =
      run(std::string("'") + VOUCHKIT + "' --keys '" + VOUCHKIT_KEYS + "' make package '" +
          package + "' signer=primary-production size=" + std::to_string(size));
  const unsigned long long envelope_offset = manifest_number(manifest, "envelope_offset");
  const unsigned long long envelope_length = manifest_number(manifest, "envelope_length");
  const std::string digest = manifest_text(manifest, "digest_sha512");
  run("openssl pkey -in '" + key + "' -pubout -out '" + public_key + "'");
  run("openssl dgst -sha512 -sign '" + key + "' -out '" + signature + "' '" + package + "'");
  const std::string openssl = "openssl dgst -sha512 -verify '" + public_key + "' -signature '" +
                              signature + "' '" + package + "' >/dev/null";

  const int fd = open(package.c_str(), O_RDONLY);
  if (fd < 0) fail("cannot open " + package);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) fail("cannot map " + package);
  madvise(map, size, MADV_SEQUENTIAL);
  const auto* image = static_cast<const unsigned char*>(map);

  long growth = -1;
  const bool peaks = reset_peak();
  const bench::Paired times = bench::paired_rounds(
      rounds,
      [&] {
        unsigned char hash[64];
        if (peaks) reset_peak();
        const long before = status_kib("VmRSS");
        double t = now();
        const int rc = cs_verify_digital_signature_buffer_returning_hash(
            image, size, envelope_offset, envelope_length, 0, 0x100, hash, sizeof hash);
        t = now() - t;
        if (peaks) growth = std::max(growth, status_kib("VmHWM") - before);
        if (rc != 0) {
          std::fprintf(stderr,
                       "vouch_package: libvouch gave %d: the library carries key storages whose "
                       "private keys this build tree does not have\n",
                       rc);
          run("rm -rf '" + dir + "'");
          std::exit(kNoTestKeys);
        }
        if (hex(hash, sizeof hash) != digest) fail("libvouch's digest differs from the builder's");
        return t;
      },
      [&] {
        const double t = now();
        if (std::system(openssl.c_str()) != 0) fail("openssl did not verify the package");
        return now() - t;
      });
  munmap(map, size);
  close(fd);
  run("rm -rf '" + dir + "'");

  const double mb = static_cast<double>(size) / 1e6;
  const double ours = times.our_figure().median, theirs = times.their_figure().median;
  char ratio[64];
  std::printf("package                       %ld MiB, %d paired rounds, medians\n", mib, rounds);
  std::printf("libvouch buffer verification  %8.3f s  %7.1f MB/s\n", ours, mb / ours);
  std::printf("openssl dgst -sha512 -verify  %8.3f s  %7.1f MB/s\n", theirs, mb / theirs);
  std::printf("time ratio libvouch/openssl   %s\n", times.ratio_text(ratio, sizeof ratio));
  if (growth >= 0)
    std::printf("VmHWM growth                  %8.1f MiB\n", growth / 1024.0);
  else
    std::printf("VmHWM growth                  not measured (no /proc/self/clear_refs)\n");
  return 0;
}

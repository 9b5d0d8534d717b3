// The hashes of the secure boot chain that the boot loader publishes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ownedfile/owned_file.h"
#include "vouch.h"

namespace {

// One hash file: read once, at most READ bytes, at least MINIMUM of them.
struct HashFile {
  const char* path;
  std::size_t read;
  std::size_t minimum;
  const char* missing;  // printed with a line end
  const char* too_short;  // printf format, given MINIMUM
};

constexpr HashFile kMicroloader = {"/proc/gastrelbifo/mlhash", 32, 32,
                                   "ERROR: secureboot hash file doesn't exists",
                                   "ERROR:secureboot hash is less than %d bytes\n"};
constexpr HashFile kBootLoader = {"/proc/gastrelbifo/bootloaderhash", 64, 32,
                                  "ERROR:bootloaderhash file doesn't exists",
                                  "ERROR:bootloader hash is not correct\n"};
constexpr HashFile kPackage = {"/proc/gastrelbifo/pkghash", 64, 64,
                               "ERROR:pkghash file doesn't exists",
                               "ERROR:OS image hash is not correct\n"};

// The bytes read into HASH, or -1 after the file's line.  The file is closed
// again before the next one is opened.
int read_hash(const HashFile& f, unsigned char* hash) {
  ownedfile::FileDescriptor fd(open(f.path, O_RDONLY | O_CLOEXEC));
  if (!fd) {
    std::puts(f.missing);
    return -1;
  }
  ssize_t n;
  do {
    n = read(fd.get(), hash, f.read);
  } while (n < 0 && errno == EINTR);
  if (n < static_cast<ssize_t>(f.minimum)) {
    std::printf(f.too_short, static_cast<int>(f.minimum));
    return -1;
  }
  return static_cast<int>(n);
}

}  // namespace

extern "C" int code_sign_secureboot_get_hashes(unsigned char* microloader_hash,
                                               int* microloader_length,
                                               unsigned char* bootloader_hash,
                                               int* bootloader_length, unsigned char* package_hash,
                                               int* package_length) noexcept {
  if (!microloader_hash || !microloader_length || !bootloader_hash || !bootloader_length)
    return 0;
  if (read_hash(kMicroloader, microloader_hash) < 0) return 0;
  *microloader_length = static_cast<int>(kMicroloader.minimum);
  const int n = read_hash(kBootLoader, bootloader_hash);
  if (n < 0) return 0;
  // 33 bytes: a 32-byte hash and its line end.
  *bootloader_length = n == static_cast<int>(kBootLoader.minimum) + 1
                           ? static_cast<int>(kBootLoader.minimum)
                           : n;
  if (!package_hash) return 1;
  if (read_hash(kPackage, package_hash) < 0) return 0;
  if (package_length) *package_length = static_cast<int>(kPackage.minimum);
  return 1;
}

// Readers of what the boot loader publishes under /proc/gastrelbifo.  Each
// file is read with one read call into the library's buffers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "boot_text.h"
#include "ownedfile/owned_file.h"
#include "kestle.h"
#include "vouch.h"

namespace {

using ownedfile::FileDescriptor;

constexpr const char* kPkgEnvelope = "/proc/gastrelbifo/pkg_envelope";
constexpr const char* kRomEnvelope = "/proc/gastrelbifo/rom_envelope";
constexpr const char* kLdwmEnvelope = "/proc/gastrelbifo/ldwm_envelope";
// Boards of subtype code 80 get the LDWM envelope from the platform here.
constexpr const char* kPlatformLdwmEnvelope = "/tmp/ldwm_envelope";
constexpr int kPlatformLdwmBoard = 80;
constexpr const char* kBootVersion = "/proc/gastrelbifo/bootver";
constexpr const char* kMicroloaderVersion = "/proc/gastrelbifo/mlver";
constexpr const char* kMicroloaderHash = "/proc/gastrelbifo/mlhash";
constexpr const char* kHardwareAnchorVersion = "/proc/gastrelbifo/hw_anc_ver";

constexpr std::size_t kVersionRead = 256;   // bytes of bootver read
constexpr std::size_t kShortTextRead = 32;  // mlver
constexpr std::size_t kHashTextRead = 33;   // mlhash and hw_anc_ver, 32 kept

int open_read_only(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }

ssize_t read_once(int fd, void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Reads an envelope text into read_buffer: the count read, or negative.
ssize_t read_envelope_text(int fd) {
  std::memset(read_buffer, 0, sizeof read_buffer);
  return read_once(fd, read_buffer, sizeof read_buffer);
}

int convert(ssize_t count, unsigned char (&envelope)[2500]) {
  return static_cast<int>(vouch::hex_tokens_to_bytes(
      std::span<const char>(read_buffer, static_cast<std::size_t>(count)), envelope));
}

// A short text file read into TEXT: at most N - 1 of the bytes read are kept,
// unfiltered, and terminated; their count, or negative.
template <std::size_t N>
int read_short_text(const char* path, char (&text)[N], std::size_t read_size) {
  FileDescriptor fd(open_read_only(path));
  if (!fd) return -1;
  const ssize_t n = read_once(fd.get(), text, read_size);
  if (n < 0) return static_cast<int>(n);
  const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(n), N - 1);
  text[kept] = '\0';
  return static_cast<int>(kept);
}

}  // namespace

extern "C" int conv_ascii_to_hex(unsigned char* destination, int text_length) noexcept {
  if (!destination || text_length <= 0) return 0;
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(text_length), sizeof read_buffer);
  return static_cast<int>(vouch::hex_tokens_to_bytes(std::span<const char>(read_buffer, n),
                                                     std::span<unsigned char>(destination, 2500)));
}

extern "C" int read_proc_gastrelbifo_pkg(void) noexcept {
  FileDescriptor fd(open_read_only(kPkgEnvelope));
  if (!fd) return -1;
  const ssize_t n = read_envelope_text(fd.get());
  if (n < 0) return static_cast<int>(n);
  return convert(n, pkg_image_env);
}

extern "C" int read_proc_gastrelbifo_rom(void) noexcept {
  FileDescriptor fd(open_read_only(kRomEnvelope));
  if (!fd) return -1;
  ssize_t n = read_envelope_text(fd.get());
  if (n <= 0) {
    // No boot loader envelope: the boot loader verified with its LDWM one.
    close(fd.release());
    const bool platform_file = kestle_cpld_determine_rp_board_subtype() == kPlatformLdwmBoard;
    FileDescriptor ldwm(platform_file ? ownedfile::open_owned_file(kPlatformLdwmEnvelope)
                                      : open_read_only(kLdwmEnvelope));
    if (!ldwm) return 0;
    n = read_envelope_text(ldwm.get());
    if (n <= 0) return static_cast<int>(n);
  }
  return convert(n, rom_image_env);
}

extern "C" int read_proc_gastrelbifo_rom_ver(void) noexcept {
  FileDescriptor fd(open_read_only(kBootVersion));
  if (!fd) return -1;
  std::memset(read_buffer, 0, kVersionRead);
  const ssize_t n = read_once(fd.get(), read_buffer, kVersionRead);
  if (n < 0) return static_cast<int>(n);
  return static_cast<int>(vouch::boot_version_text(
      std::span<const char>(read_buffer, static_cast<std::size_t>(n)), rom_image_ver));
}

extern "C" int read_proc_gastrelbifo_ml_ver(void) noexcept {
  FileDescriptor fd(open_read_only(kMicroloaderVersion));
  if (!fd) return -1;
  ml_image_ver[0] = '\0';
  const ssize_t n = read_once(fd.get(), ml_image_ver, kShortTextRead);
  if (n <= 0) {
    ml_image_ver[0] = '\0';
    return static_cast<int>(n);
  }
  std::size_t kept = 0;
  while (kept < static_cast<std::size_t>(n) &&
         std::isprint(static_cast<unsigned char>(ml_image_ver[kept])))
    ++kept;
  ml_image_ver[kept] = '\0';
  return static_cast<int>(kept);
}

extern "C" int read_proc_gastrelbifo_ml_hash(void) noexcept {
  return read_short_text(kMicroloaderHash, ml_hash, kHashTextRead);
}

// The hardware anchor version keeps its bytes as read.
extern "C" int read_proc_gastrelbifo_hw_anc(void) noexcept {
  return read_short_text(kHardwareAnchorVersion, hw_anchor_ver, kHashTextRead);
}

// Boot information per boot entity, the device image load status and the
// version summary of the running software.
#include <algorithm>
#include <atomic>
#include <string_view>

#include "common/tracked_alloc.h"
#include "safestr.h"
#include "vouch.h"

namespace {

// Chooses the envelope, version text and verifier number that describe a boot entity, and
// condenses them into version strings. Each lookup calls read_proc_gastrelbifo_* functions, whose
// results serve as lengths or as signs of presence, and then fills the single shared cs_info_ptr.
// code_sign_get_image_version walks three entities and finishes with each record before the next
// lookup replaces it. The device image load status is a separate atomic value that no lookup
// consults.
enum Entity : int {
  kSystemImage = 0,
  kBootLoader = 4,
  kMicroloader = 5,
  kBootLoaderVerifier = 7,
};
constexpr std::uint16_t kBuiltInEnvelope = 9;  // verifier entity of base_image_env

constexpr std::size_t kVersionBuffer = 256;  // each buffer of code_sign_get_image_version
constexpr std::uint32_t kMinimumEnvelope = 32;

// Special-key images may boot only once the platform has said so.
std::atomic<std::int32_t> dev_image_load_status{0};

// Overwrites the one shared record and returns its address, so a caller must use the fields before
// the next lookup. The version and envelope are kept as pointers, not copied.
code_sign_info* fill(std::uint16_t verifier, const char* version, const unsigned char* envelope,
                     std::uint32_t length) {
  cs_info_ptr = {verifier, version, envelope, length};
  return &cs_info_ptr;
}

code_sign_info* built_in_envelope() {
  return fill(kBuiltInEnvelope, bootloader_info, base_image_env, sizeof base_image_env);
}

const char* boot_loader_version() {
  return read_proc_gastrelbifo_rom_ver() >= 1 ? rom_image_ver : bootloader_info;
}

// TEXT into a 256-byte buffer, at most 255 characters.
void copy_version(char* destination, std::string_view text) {
  if (!destination) return;
  // The count ends the copy, since a view need not end in a zero byte. Capping it at 255 leaves
  // room for the zero that strncpy_s adds.
  strncpy_s(destination, kVersionBuffer, text.data(), std::min(text.size(), kVersionBuffer - 1));
}

bool hardware_anchor_board() {
  char name[32] = {};
  platform_get_board_subtype_str(name, sizeof name);
  const std::string_view board(name);
  for (std::string_view prefix : {"TOLVERANDE", "MIRT", "SKEPLIN", "TINDLE"})
    if (board.starts_with(prefix)) return true;
  return false;
}

}  // namespace

extern "C" code_sign_info* platform_get_code_sign_info(int entity) noexcept {
  switch (entity) {
    case kSystemImage: {
      const int n = read_proc_gastrelbifo_pkg();
      // Only a negative result selects the built-in envelope. A result of 0 still returns
      // pkg_image_env with length 0, which code_sign_get_image_version then skips as shorter than
      // 32 bytes.
      if (n < 0) return built_in_envelope();
      return fill(kBootLoader, boot_loader_version(), pkg_image_env, static_cast<std::uint32_t>(n));
    }
    case kBootLoader: {
      const int n = read_proc_gastrelbifo_rom();
      if (n < 0) return built_in_envelope();
      // A microloader version of at least 1 makes the microloader the verifier of the boot loader;
      // otherwise the boot loader is named as its own verifier.
      if (read_proc_gastrelbifo_ml_ver() >= 1)
        return fill(kMicroloader, ml_image_ver, rom_image_env, static_cast<std::uint32_t>(n));
      return fill(kBootLoader, boot_loader_version(), rom_image_env, static_cast<std::uint32_t>(n));
    }
    case kMicroloader:
    case kBootLoaderVerifier: {
      if (read_proc_gastrelbifo_ml_ver() < 0) return nullptr;
      const int n = read_proc_gastrelbifo_ml_hash();
      // Unlike the two cases above, an empty result counts as absent here, and there is no
      // built-in envelope to fall back on.
      if (n <= 0) return nullptr;
      // The version can be null while the hash is present, so callers must test it separately.
      const char* version = read_proc_gastrelbifo_hw_anc() < 0 ? nullptr : hw_anchor_ver;
      return fill(kMicroloader, version, reinterpret_cast<const unsigned char*>(ml_hash),
                  static_cast<std::uint32_t>(n));
    }
    default:
      return nullptr;
  }
}

extern "C" code_sign_info* platform_get_code_sign_info_from_module(int, int, int) noexcept {
  return nullptr;
}

extern "C" void platform_set_dev_image_load_status(std::int32_t status) noexcept {
  // Relaxed order is enough for the value itself, but it publishes no other data: a reader that
  // sees the new status may not rely on other writes made before it.
  dev_image_load_status.store(status, std::memory_order_relaxed);
}

extern "C" std::int32_t platform_get_dev_image_load_status(void) noexcept {
  return dev_image_load_status.load(std::memory_order_relaxed);
}

extern "C" void code_sign_get_image_version(char* verifier_version, char* bootloader_version,
                                            char* package_version) noexcept {
  const bool anchor = hardware_anchor_board();
  for (int entity : {kSystemImage, kBootLoader, kBootLoaderVerifier}) {
    // The boot loader version is taken from the same record, so a null package_version leaves
    // bootloader_version unwritten too.
    if (entity == kSystemImage && !package_version) continue;
    const code_sign_info* info = platform_get_code_sign_info(entity);
    if (!info || info->envelope_length < kMinimumEnvelope) continue;
    const std::string_view version = info->verifier_version ? info->verifier_version : "";
    // The board decides which entity supplies the verifier version: 7 on the hardware anchor
    // boards, 4 elsewhere. The other one matches neither branch and writes nothing.
    if (entity == (anchor ? kBootLoaderVerifier : kBootLoader)) {
      if (info->verifier_version) copy_version(verifier_version, version);
    } else if (entity == kSystemImage) {
      // The boot loader's version is the last word of the text.
      const auto space = version.rfind(' ');
      // "Boot Loader 1.2" gives "1.2"; a text without a space is copied whole.
      if (info->verifier_version)
        copy_version(bootloader_version,
                     space == std::string_view::npos ? version : version.substr(space + 1));
      if (char* base = cs_get_base_pkg_version()) {
        copy_version(package_version, base);
        __quillet_free(base);
      }
    }
  }
}

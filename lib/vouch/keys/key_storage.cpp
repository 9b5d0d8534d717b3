// The key storages built into the library, served through the platform
// storage hooks (handles 1 to 3) and the software storage functions (handles
// 10 to 12).  Storages 3 (image) and 4 (secondary rollover) are not served.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "vouch.h"

namespace {

struct Storage {
  const unsigned char* bytes;
  std::uint32_t size;
};

// One family of storages: storage number N has handle BASE + N.
struct Family {
  int base;
  std::span<const Storage> storages;

  int open(unsigned storage) const {
    return storage < storages.size() ? base + static_cast<int>(storage) : -1;
  }
  const Storage* find(int handle) const {
    const long index = long{handle} - base;
    return index >= 0 && index < static_cast<long>(storages.size()) ? &storages[index] : nullptr;
  }
  int stat(int handle, std::uint32_t* size) const {
    const Storage* s = find(handle);
    if (!s || !size) return -1;
    *size = s->size;
    return 0;
  }
  // Copies at most the storage's size; the count copied, 0 for an unknown
  // handle.
  int read(int handle, void* destination, unsigned length) const {
    const Storage* s = find(handle);
    if (!s || !destination) return 0;
    const std::uint32_t count = std::min(length, s->size);
    if (count) std::memcpy(destination, s->bytes, count);
    return static_cast<int>(count);
  }
};

constexpr Storage kPlatformStorages[] = {
    {evantr_primary, sizeof evantr_primary},
    {evantr_revocation, sizeof evantr_revocation},
    {evantr_backup, sizeof evantr_backup},
};
constexpr Storage kSoftwareStorages[] = {
    {cs_primary, sizeof cs_primary},
    {cs_revocation, sizeof cs_revocation},
    {cs_backup, 0},
};
constexpr Family kPlatform{1, kPlatformStorages};
constexpr Family kSoftware{10, kSoftwareStorages};

}  // namespace

extern "C" int platform_open_code_sign_storage(unsigned storage, int) noexcept {
  return kPlatform.open(storage);
}

extern "C" int platform_stat_code_sign_storage(int handle, std::uint32_t* size) noexcept {
  return kPlatform.stat(handle, size);
}

extern "C" int platform_read_code_sign_storage(int handle, void* destination,
                                               unsigned length) noexcept {
  return kPlatform.read(handle, destination, length);
}

extern "C" int platform_write_code_sign_storage(int, unsigned, const void*, unsigned) noexcept {
  return 0;
}

extern "C" int platform_close_code_sign_storage(int) noexcept { return 0; }

extern "C" int cs_open_code_sign_storage(unsigned storage, int) noexcept {
  return kSoftware.open(storage);
}

extern "C" int cs_stat_code_sign_storage(int handle, std::uint32_t* size) noexcept {
  return kSoftware.stat(handle, size);
}

extern "C" int cs_read_code_sign_storage(int handle, void* destination, unsigned length) noexcept {
  return kSoftware.read(handle, destination, length);
}

extern "C" int cs_close_code_sign_storage(int) noexcept { return 0; }

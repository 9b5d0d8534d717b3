// File names in device form ("[stby-]DEVICE:PATH") turned into the path of
// the file under the directory where the device's file system is mounted.
// The result must stay inside that directory: a device name or a path that
// climbs out of it (".." components, "/" in the device name, a symbolic
// link on the medium pointing elsewhere) is refused.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "quillet.h"
#include "safestr.h"
#include "udev_mntpath.h"
#include "vouch.h"

namespace {

constexpr std::size_t kDeviceNameSize = 1024;
constexpr std::string_view kStandbyPrefix = "stby-";

struct FreeMalloc {
  void operator()(char* p) const { std::free(p); }
};
using MallocText = std::unique_ptr<char, FreeMalloc>;

// A device name is one plain path component.
bool plain_device(std::string_view device) {
  return !device.empty() && device.size() < kDeviceNameSize && device != "." &&
         device != ".." && device.find('/') == std::string_view::npos;
}

// True when PATH has a ".." component.
bool climbs(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// False when PATH exists and resolves to a place outside MOUNT (resolved).
bool stays_inside(const char* path, const char* mount) {
  const MallocText resolved(realpath(path, nullptr));
  if (!resolved) return true;  // nothing there yet: its open fails later
  const MallocText root(realpath(mount, nullptr));
  if (!root) return false;
  const std::string_view r(root.get()), p(resolved.get());
  if (r == "/") return true;
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

}  // namespace

extern "C" char* convert_filename_from_norvex_to_linux(const char* name) noexcept {
  if (name == nullptr) {
    cs_printf_trace("Null file path");
    return nullptr;
  }
  if (std::strchr(name, ':') == nullptr) {
    cs_printf_trace("Filename %s is not in NORVEX format\n", name);
    return nullptr;
  }
  std::string_view text(name);
  if (text.substr(0, kStandbyPrefix.size()) == kStandbyPrefix) text.remove_prefix(kStandbyPrefix.size());
  const char* shown = text.data();
  const std::size_t colon = text.find(':');
  const std::string_view device = text.substr(0, colon);
  const std::string_view rest = text.substr(colon + 1);
  if (!plain_device(device) || climbs(rest)) {
    cs_printf_trace("Failed to resolve file %s\n", shown);
    return nullptr;
  }
  char device_name[kDeviceNameSize];
  __strncpy_to_buf(sizeof device_name, device_name, device.data(), device.size());
  device_name[device.size()] = '\0';
  char* mount = nullptr;
  if (get_udev_mntpath(device_name, &mount) != 0 || mount == nullptr) {
    __quillet_free(mount);
    cs_printf_trace("Failed to resolve file %s\n", shown);
    return nullptr;
  }
  const std::size_t mount_length = std::strlen(mount);
  auto* path = static_cast<char*>(
      __quillet_malloc(mount_length + rest.size() + 2, QUILLET_TAG_TEXT));
  if (path == nullptr) {
    __quillet_free(mount);
    cs_printf_trace("Failed to allocate memory\n");
    return nullptr;
  }
  std::memcpy(path, mount, mount_length);
  path[mount_length] = '/';
  std::memcpy(path + mount_length + 1, rest.data(), rest.size());
  path[mount_length + 1 + rest.size()] = '\0';
  const bool inside = stays_inside(path, mount);
  __quillet_free(mount);
  if (!inside) {
    __quillet_free(path);
    cs_printf_trace("Failed to resolve file %s\n", shown);
    return nullptr;
  }
  return path;
}

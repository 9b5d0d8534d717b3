// File names in device form ("[stby-]DEVICE:PATH") turned into paths below
// the device's mount directory (convert_filename_from_norvex_to_linux).  The
// target covers /mnt with a tmpfs of its own holding the mount directories of
// a few devices, one with a link that leaves it; a model of the conversion
// gives, for any name, the path or the line printed instead.  A path, when
// there is one, names the device's mount directory followed by the name's
// path, and never a place outside that directory.
//
// Input: the file name (up to its first NUL).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "check.h"
#include "private_mounts.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "vouch.h"

namespace {

constexpr size_t kDeviceNameSize = 1024;
constexpr size_t kTraceLine = 1023;  // the longest line the library prints

bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool climbs(const std::string& path) {
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

// False when PATH exists and resolves outside DIR.
bool stays_in(const std::string& path, const std::string& dir) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return true;
  const std::string r(resolved);
  std::free(resolved);
  return r == dir || r.compare(0, dir.size() + 1, dir + "/") == 0;
}

struct Conversion {
  std::optional<std::string> path;
  std::string line;
};

Conversion model(const std::string& name) {
  if (name.find(':') == std::string::npos)
    return {std::nullopt,
            ("Filename " + name + " is not in NORVEX format\n").substr(0, kTraceLine)};
  const std::string text = name.rfind("stby-", 0) == 0 ? name.substr(5) : name;
  const Conversion refused{std::nullopt,
                           ("Failed to resolve file " + text + "\n").substr(0, kTraceLine)};
  const size_t colon = text.find(':');
  const std::string device = text.substr(0, colon), rest = text.substr(colon + 1);
  if (device.empty() || device.size() >= kDeviceNameSize || device == "." || device == ".." ||
      device.find('/') != std::string::npos || climbs(rest))
    return refused;
  const std::string mount = "/mnt/" + device;
  if (!is_dir(mount)) return refused;
  const std::string path = mount + "/" + rest;
  if (!stays_in(path, mount)) return refused;
  return {path, ""};
}

void make_devices() {
  mkdir("/mnt/dev", 0755);
  mkdir("/mnt/dev/a", 0755);
  mkdir("/mnt/usb0", 0755);
  mkdir(("/mnt/" + std::string(255, 'd')).c_str(), 0755);
  if (FILE* f = std::fopen("/mnt/dev/x.bin", "w")) std::fclose(f);
  symlink("/etc", "/mnt/dev/out");
  symlink("x.bin", "/mnt/dev/in");
  symlink("..", "/mnt/dev/a/up");
  symlink("/mnt/usb0", "/mnt/dev/usb");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Mount directories are looked up as /mnt/DEVICE.
  if (!fuzzsupport::cover_with_tmpfs(*argc, *argv, {"/mnt"})) std::abort();
  make_devices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  const Conversion expected = model(name);
  std::optional<std::string> path;
  const std::string out = fuzzsupport::stdout_of([&] {
    if (char* p = convert_filename_from_norvex_to_linux(name.c_str())) {
      path = p;
      __quillet_free(p);
    }
  });
  FUZZ_CHECK(path == expected.path, "path %s, expected %s", path ? path->c_str() : "(none)",
             expected.path ? expected.path->c_str() : "(none)");
  FUZZ_CHECK(out == expected.line, "printed [%s], expected [%s]", out.c_str(),
             expected.line.c_str());
  FUZZ_CHECK(quillet_outstanding_total() == 0, "tracked blocks left");
  return 0;
}

// The name and version of the base package, from its information file.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "boot_text.h"
#include "common/tracked_alloc.h"
#include "ownedfile/owned_file.h"
#include "vouch.h"

namespace {

constexpr const char* kPackageInfo = "/tmp/sw/rp/local/0/rp_base/mount/.pkginfo";
constexpr int kLineRead = 128;  // at most 127 characters a read

// The value of KEY on the first line that has it, as a tracked text.
char* package_info(std::string_view key) {
  const int fd = ownedfile::open_owned_file(kPackageInfo);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "r");
  if (!file) {
    close(fd);
    return nullptr;
  }
  char line[kLineRead];
  std::optional<std::string> value;
  while (!value && std::fgets(line, sizeof line, file)) {
    if (auto v = vouch::key_line_value(line, key)) value.emplace(*v);
  }
  std::fclose(file);
  if (!value) return nullptr;
  return __quillet_strdup(value->c_str(), vouch::kTagBasePackageInfo);
}

}  // namespace

extern "C" char* cs_get_base_pkg_name(void) noexcept { return package_info("Name"); }

extern "C" char* cs_get_base_pkg_version(void) noexcept { return package_info("Build"); }

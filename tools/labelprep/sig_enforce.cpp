// The kernel's module signature switch.  Once "Y" is written, unsigned
// modules are refused until the next boot.
#include <cstdio>

#include "labelprep.h"

namespace {
constexpr const char* kSwitch = "/sys/module/module/parameters/sig_enforce";
}

void enforce_module_signatures(void) noexcept {
  // Best effort: a kernel built without the switch, or one that refuses the
  // write, leaves the outcome of the run unchanged.
  FILE* f = std::fopen(kSwitch, "r+");
  if (f == nullptr) return;
  std::fseek(f, 0, SEEK_SET);
  std::fprintf(f, "%c\n", 'Y');
  std::fclose(f);
}

// The run of labelprep, in the order the boot needs it: module signatures
// first, then the SELinux policy and labels.
#include <selinux/selinux.h>
#include <unistd.h>

#include "labelprep.h"

namespace {
constexpr const char* kConfig = "/etc/selinux/config";
constexpr const char* kLoadPolicy = "/sbin/load_policy";

char* arg(const char* s) { return const_cast<char*>(s); }
}  // namespace

int labelprep_run(void) noexcept {
  enforce_module_signatures();
  if (access(kConfig, F_OK) != 0) return 0;

  if (const char* name = platform_policy_dir()) {
    if (int rc = install_platform_policy(name)) return rc;
  }

  // The mode is read after a platform directory has been put in place: its
  // configuration is the one that counts.  A configuration that cannot be
  // read does not stop the policy from loading.
  int mode = 0;
  if (selinux_getenforcemode(&mode) == 0 && mode == -1) return 0;

  char* const load_argv[] = {arg(kLoadPolicy), arg("-i"), nullptr};
  if (int rc = run_program(kLoadPolicy, load_argv)) return rc;
  if (int rc = run_setfiles("/")) return rc;
  return platform_post_policy_hook();
}

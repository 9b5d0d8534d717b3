// The platform hooks of this system: no platform policy directory, and
// nothing to do after the policy is in place.  A platform build links its own
// definitions in place of this file.
#include "labelprep.h"

const char* platform_policy_dir(void) noexcept { return nullptr; }

int platform_post_policy_hook(void) noexcept { return 0; }

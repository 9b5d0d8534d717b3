// Platform hooks for the test build of labelprep (labelprep_hooktest): the
// platform policy directory's name comes from LABELPREP_TEST_PLATFORM (unset:
// none) and the post-policy status from LABELPREP_TEST_POST_STATUS (unset: 0).
// The production binary links platform_hooks.cpp instead and has no such
// switch.
#include <cstdlib>

#include "labelprep.h"

const char* platform_policy_dir(void) noexcept { return std::getenv("LABELPREP_TEST_PLATFORM"); }

int platform_post_policy_hook(void) noexcept {
  const char* s = std::getenv("LABELPREP_TEST_POST_STATUS");
  return s ? static_cast<int>(std::strtol(s, nullptr, 10)) : 0;
}

// The library's dynamic interface: exactly its names, and its link entry for
// libsorvek.
#include <set>
#include <string>

#include "testsupport.h"

namespace {

TEST(VrfspaceLibrary, ExportsExactlyItsNames) {
  const std::set<std::string> expected = {
      "delete_netns",       "set_netns_no_add",
      "reset_netns",        "cfg_kernel_dev",
      "cfg_kernel_dev_id",  "cfg_kernel_sar_table",
      "cfg_namespace_properties", "exec_cmd",
      "cfg_namespace_properties_sysctl_child", "vrf_shm_netns_add_child",
      "vrf_shm_create",     "vrf_shm_add_vrf",
      "vrf_shm_delete_vrf", "vrf_shm_config_af",
      "vrf_shm_find_or_add_namespace", "vrf_shm_get_info",
      "vrf_shm_walk_table", "find_or_create_netns",
      "set_netns",          "set_netns_with_etc",
      "reset_netns_with_etc",
  };
  // Equality works both ways: a missing name fails, and so does an additional export, so a change
  // to the interface needs the same change in this set.
  EXPECT_EQ(testsupport::exported_symbols(VRFSPACE_SO), expected);
}

TEST(VrfspaceLibrary, KeepsItsLinkToLibsorvek) {
  auto r = testsupport::run({"readelf", "-d", VRFSPACE_SO});
  ASSERT_EQ(r.status, 0);
  // readelf prints library names in square brackets, so the match covers the whole name and not a
  // part of a longer one. On failure the full dynamic section is printed.
  EXPECT_NE(r.out.find("[libsorvek.so]"), std::string::npos) << r.out;
}

}  // namespace

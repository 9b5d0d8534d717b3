// The shape of libregbridge.so: exactly its export list, every name the
// loader resolves, pci_* left to the loading program, no link to libbarmap.
#include <string>

#include "hw_plugin.h"
#include "testsupport.h"

namespace {

TEST(RegbridgeAbi, ExportsExactlyItsList) {
  const auto exported = testsupport::exported_symbols(REGBRIDGE_SO);
  EXPECT_EQ(exported, testsupport::export_list(REGBRIDGE_EXPORTS));
#define CHECK_NAME(name, required) EXPECT_TRUE(exported.count(#name)) << #name;
  HW_PLUGIN_NAMES(CHECK_NAME)
#undef CHECK_NAME
}

TEST(RegbridgeAbi, PciCallsResolveAgainstTheLoadingProgram) {
  const auto undefined = testsupport::undefined_symbols(REGBRIDGE_SO);
  for (const char* name : {"pci_system_init", "pci_system_cleanup", "pci_id_match_iterator_create",
                           "pci_device_next", "pci_iterator_destroy", "pci_device_probe",
                           "pci_open_device_handle", "pci_close_device_handle",
                           "pci_device_read_bar", "pci_device_write_bar"})
    EXPECT_TRUE(undefined.count(name)) << name;
  auto r = testsupport::sh(std::string("readelf -d '") + REGBRIDGE_SO + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("barmap"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("SONAME"), std::string::npos) << r.out;
}

}  // namespace

// Read-only checks against the machine's real sysfs (never maps a BAR), and
// the shape of the shared object.
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "barmap.h"
#include "testsupport.h"

extern "C" std::size_t barmap_c_handle_size(void);

namespace {

const std::string kDir = "/sys/bus/pci/devices";

// Base 16 accepts the "0x" prefix and parsing stops at the newline; text without digits yields 0.
unsigned long attribute(const std::string& fn, const char* name) {
  std::string text = testsupport::read_file(kDir + "/" + fn + "/" + name);
  return std::strtoul(text.c_str(), nullptr, 16);
}

// Rebuilds the directory name from the numeric fields, with the same zero padding and lower-case
// hex, so a record can be compared with its entry.
std::string name_of(const PciDeviceRecord& d) {
  char b[32];
  std::snprintf(b, sizeof b, "%04x:%02x:%02x.%u", d.domain, d.bus, d.dev, d.func);
  return b;
}

TEST(RealSysfs, ScanMatchesTheKernelsAttributesAndConfigSpace) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(kDir.c_str())) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
  }
  if (names.empty()) GTEST_SKIP() << "no PCI functions on this machine";
  // readdir() promises no order. With fixed-width hex fields, sorting by text equals sorting by
  // address, which lets index i below pair a name with a record.
  std::sort(names.begin(), names.end());

  // Taken before the first init so that the comparison after cleanup covers the scan, the config
  // reads and the probes.
  int fds = testsupport::count_open_fds();
  ASSERT_EQ(pci_system_init(), PCI_OK);
  ASSERT_NE(pci_sys, nullptr);
  // Has to be fatal, because the loop indexes devices by the number of names.
  ASSERT_EQ(pci_sys->num_devices, names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    PciDeviceRecord& d = pci_sys->devices[i];
    SCOPED_TRACE(names[i]);
    ASSERT_EQ(name_of(d), names[i]);
    EXPECT_EQ(d.vendor_id, attribute(names[i], "vendor"));
    EXPECT_EQ(d.device_id, attribute(names[i], "device"));
    EXPECT_EQ(d.device_class, attribute(names[i], "class"));
    EXPECT_EQ(d.revision, attribute(names[i], "revision"));
    EXPECT_EQ(d.subvendor_id, attribute(names[i], "subsystem_vendor"));
    EXPECT_EQ(d.subdevice_id, attribute(names[i], "subsystem_device"));
    std::uint32_t id = 0;
    ASSERT_EQ(pci_device_cfg_read_u32(&d, &id, 0), PCI_OK);
    // The first config dword holds the vendor in its low half and the device in its high half:
    // vendor 0xA5A5 with device 0x0001 reads as 0x0001A5A5.
    EXPECT_EQ(id, std::uint32_t(d.vendor_id) | std::uint32_t(d.device_id) << 16);
    std::uint8_t header = 0;
    ASSERT_EQ(pci_device_cfg_read_u8(&d, &header, 0x0E), PCI_OK);
    ASSERT_EQ(pci_device_probe(&d), PCI_OK);
    EXPECT_EQ(d.header_type, header);
    for (const PciMemRegion& r : d.regions) {
      // Skips unimplemented BARs, whose size of 0 would also make the modulo undefined.
      if (r.size) {
        EXPECT_EQ(r.base_addr % r.size, 0u) << "a BAR is aligned to its size";
      }
    }
  }
  pci_system_cleanup();
  EXPECT_EQ(testsupport::count_open_fds(), fds);
}

TEST(SharedObject, ExportsExactlyItsNamesAndLeavesSorvInitToTheProgram) {
  EXPECT_EQ(testsupport::exported_symbols(BARMAP_SO), testsupport::export_list(BARMAP_EXPORTS));
  EXPECT_EQ(testsupport::export_list(BARMAP_EXPORTS).size(), 38u);
  // The symbol must stay undefined in the library so that the program's own definition is the one
  // bound at load time; a dependency on libsorvek would defeat that.
  EXPECT_TRUE(testsupport::undefined_symbols(BARMAP_SO).count("sorv_init"));
  auto dyn = testsupport::run({"readelf", "-d", BARMAP_SO});
  EXPECT_EQ(dyn.out.find("libsorvek"), std::string::npos) << dyn.out;
  EXPECT_NE(dyn.out.find("Library soname: [libbarmap.so.1]"), std::string::npos) << dyn.out;
  EXPECT_EQ(barmap_c_handle_size(), sizeof(PciDeviceHandle));
}

}  // namespace

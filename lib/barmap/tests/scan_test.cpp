// Enumeration, iterators and the sysfs probe over the fake tree.
#include <dlfcn.h>
#include <sys/mount.h>

#include <atomic>

#include "sysfs_fixture.h"
#include "sorvek.h"

// Counts the library's calls of sorv_init and forwards them to libsorvek.
namespace {
std::atomic<int> sorv_calls{0};
}
// The library's undefined reference binds to this definition in the test program. RTLD_NEXT
// continues the search after this object, so the lookup cannot find this function again and
// recurse. The static keeps the result of the first lookup, and null is returned when no further
// definition exists.
extern "C" void* sorv_init(void) noexcept {
  ++sorv_calls;
  static auto real = reinterpret_cast<void* (*)()>(dlsym(RTLD_NEXT, "sorv_init"));
  return real ? real() : nullptr;
}

namespace barmap_test {
namespace {

using fakepci::Function;
using fakepci::nic;

constexpr std::uint16_t kVendorA = 0xA5A5;
constexpr std::uint16_t kVendorB = 0x5A5A;

// Takes ownership: the iterator is drained and destroyed, so callers can pass a freshly created
// one inline. A null iterator gives an empty list, because both calls accept null.
std::vector<std::string> names_of(PciDeviceIterator* it) {
  std::vector<std::string> out;
  while (PciDeviceRecord* d = pci_device_next(it)) {
    char b[32];
    std::snprintf(b, sizeof b, "%04x:%02x:%02x.%u", d->domain, d->bus, d->dev, d->func);
    out.push_back(b);
  }
  pci_iterator_destroy(it);
  return out;
}

using Scan = FakeSysfs;

// Functions are built out of order, one of them as a symlink, among names that resemble valid
// ones. The scan has to return exactly the four functions, sorted.
TEST_F(Scan, ListsFunctionsInNameOrderAndSkipsEveryOtherName) {
  Function linked = nic("0000:03:00.1", kVendorA, 0x0002);
  linked.symlink = true;
  const std::vector<std::string> junk = {
      "10000:00:00.0",    // domain above 16 bits
      "0:00:00.0",        // not the kernel's form: would be looked up as 0000:00:00.0
      "0000:0A:00.0",     // upper case: same
      "0000:00:20.0",     // device 32
      "0000:00:00.8",     // function 8
      "0000:00:00.0.bak", "0000:00:00", "zz:00:00.0", "readme", ".0000:00:02.0",
  };
  // The counter runs across the whole program, so it is reset right before the scan. The expected
  // total is 4 functions, 10 junk names and the two dot entries, 16 in all.
  sorv_calls = 0;
  scan({nic("0001:00:00.0", kVendorB, 0x0010), linked, nic("0000:03:00.0", kVendorA, 0x0001),
        nic("0000:00:1f.7", kVendorB, 0x0011)},
       junk);
  // ".", ".." and every entry pass the filter once.
  EXPECT_EQ(sorv_calls.load(), 4 + int(junk.size()) + 2);
  EXPECT_EQ(pci_sys->num_devices, 4u);
  // A null match selects every device, so this shows the stored order: bus 00 before bus 03, and
  // domain 0001 last.
  EXPECT_EQ(names_of(pci_slot_match_iterator_create(nullptr)),
            (std::vector<std::string>{"0000:00:1f.7", "0000:03:00.0", "0000:03:00.1", "0001:00:00.0"}));

  // Checks the symlinked function, whose attribute files can only be reached through the link.
  const PciDeviceRecord* d = record("0000:03:00.1");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->vendor_id, kVendorA);
  EXPECT_EQ(d->device_id, 0x0002);
  EXPECT_EQ(d->subvendor_id, kVendorA);
  EXPECT_EQ(d->subdevice_id, 0x0001);
  EXPECT_EQ(d->device_class, 0x020000u);
  EXPECT_EQ(d->revision, 0x02);
  // Regions come only from a probe.
  EXPECT_EQ(d->regions[0].size, 0u);
}

TEST_F(Scan, FunctionWithoutAttributeFilesTakesIdentifiersFromConfigSpace) {
  Function f = nic("0000:05:00.0", kVendorA, 0x1234);
  // Three different bytes, stored in config space as 30 03 0c, so a wrong byte order or offset
  // would show.
  f.class_code = 0x0c0330;
  f.revision = 0x7e;
  f.subvendor = 0xBEEF;
  f.subdevice = 0xCAFE;
  // One absent attribute file is enough to need config space. config_bytes() encodes the same
  // Function, so the identifiers expected below are the ones set here.
  f.missing_attributes = {"subsystem_device"};
  Function tiny = nic("0000:06:00.0", kVendorB, 0x4321);
  // The device attribute file still holds 0x4321, yet the test expects device_id 0: once one
  // attribute is missing, the other files do not fill in for a config that is too short.
  tiny.missing_attributes = {"vendor"};
  tiny.config_size = 32;  // too short for the identifiers: they stay 0
  scan({f, tiny});
  const PciDeviceRecord* d = record("0000:05:00.0");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->vendor_id, kVendorA);
  EXPECT_EQ(d->device_id, 0x1234);
  EXPECT_EQ(d->device_class, 0x0c0330u);
  EXPECT_EQ(d->revision, 0x7e);
  EXPECT_EQ(d->subvendor_id, 0xBEEF);
  EXPECT_EQ(d->subdevice_id, 0xCAFE);
  const PciDeviceRecord* t = record("0000:06:00.0");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->vendor_id, 0);
  EXPECT_EQ(t->device_id, 0);
}

TEST_F(Scan, FailedScanLeavesNoDevices) {
  Function broken = nic("0000:02:00.0", kVendorA, 1);
  // With neither a class file nor a config file there is no source left for the class. The broken
  // function sits between two good ones, so a record already read must be dropped too.
  broken.missing_attributes = {"class"};
  broken.config_file = false;
  fakepci::build({nic("0000:01:00.0", kVendorA, 1), broken, nic("0000:03:00.0", kVendorA, 1)});
  // init is called directly because scan() asserts success. The failure still leaves a system
  // object, but one with a null array and a count of 0.
  EXPECT_EQ(pci_system_init(), PCI_ERR_CONFIG_READ);
  ASSERT_NE(pci_sys, nullptr);
  EXPECT_EQ(pci_sys->num_devices, 0u);
  EXPECT_EQ(pci_sys->devices, nullptr);
  EXPECT_TRUE(names_of(pci_slot_match_iterator_create(nullptr)).empty());
  // A retry after mending the tree replaces the empty system.
  fakepci::build({nic("0000:01:00.0", kVendorA, 1)});
  EXPECT_EQ(pci_system_init(), PCI_OK);
  EXPECT_EQ(pci_sys->num_devices, 1u);
}

TEST_F(Scan, EmptyDirectoryGivesNoDevices) {
  fakepci::build({}, {"not-a-function"});
  // An empty directory is a success with an empty system, unlike a missing directory, which gives
  // an error and no system.
  EXPECT_EQ(pci_system_init(), PCI_OK);
  ASSERT_NE(pci_sys, nullptr);
  EXPECT_EQ(pci_sys->num_devices, 0u);
  EXPECT_TRUE(names_of(pci_slot_match_iterator_create(nullptr)).empty());
}

TEST_F(Scan, MissingDirectoryGives3AndNoSystem) {
  // Cover /sys/bus/pci with an empty tmpfs: there is no "devices" below.
  ASSERT_EQ(mount("fakepci", "/sys/bus/pci", "tmpfs", 0, nullptr), 0);
  // The results are saved and the tmpfs unmounted before anything is checked. A fatal assertion in
  // between would return with the mount in place and hide the fake tree from TearDown and later
  // tests.
  int rc = pci_system_init();
  PciSystem* sys = pci_sys;
  ASSERT_EQ(umount("/sys/bus/pci"), 0);
  EXPECT_EQ(rc, PCI_ERR_MISSING);
  EXPECT_EQ(sys, nullptr);
}

TEST_F(Scan, RepeatedInitReplacesTheSystem) {
  scan({nic("0000:01:00.0", kVendorA, 1)});
  // Rebuilding the files does not touch the system already scanned; the next init picks up the
  // second function.
  fakepci::build({nic("0000:01:00.0", kVendorA, 1), nic("0000:02:00.0", kVendorA, 1)});
  EXPECT_EQ(pci_system_init(), PCI_OK);  // the first system is released, not leaked
  EXPECT_EQ(pci_sys->num_devices, 2u);
  pci_system_cleanup();
  EXPECT_EQ(pci_sys, nullptr);
  pci_system_cleanup();  // nothing left: harmless
}

TEST_F(Scan, IteratorsMatchIdentifiersAndSlots) {
  Function vga = nic("0000:00:02.0", kVendorB, 0x0100);
  vga.class_code = 0x030000;
  Function multi = nic("0000:04:00.1", kVendorA, 0x0002);
  multi.subdevice = 0x0002;
  scan({vga, nic("0000:04:00.0", kVendorA, 0x0001), multi, nic("0000:05:00.0", kVendorB, 0x0001),
        nic("0001:04:00.0", kVendorA, 0x0001)});

  // Matches any value in an identifier or slot field. The class works differently: it is compared
  // under a mask, so a mask of 0 accepts every class.
  constexpr std::uint32_t any = PCI_MATCH_ANY;
  struct IdCase {
    const char* what;
    pci_id_match match;
    std::vector<std::string> want;
  };
  // Mask 0xFF0000 compares just the top class byte, so 0x030000 selects the display function and
  // rejects the 0x020000 that nic() sets. The subsystem row finds one function because only
  // `multi` has subdevice 2.
  const IdCase id_cases[] = {
      {"vendor only, class any", {kVendorA, any, any, any, 0, 0, 0},
       {"0000:04:00.0", "0000:04:00.1", "0001:04:00.0"}},
      {"vendor and device", {kVendorA, 0x0001, any, any, 0, 0, 0}, {"0000:04:00.0", "0001:04:00.0"}},
      {"subsystem", {any, any, kVendorA, 0x0002, 0, 0, 0}, {"0000:04:00.1"}},
      {"display class", {any, any, any, any, 0x030000, 0xFF0000, 0}, {"0000:00:02.0"}},
      {"no such vendor", {0x1111, any, any, any, 0, 0, 0}, {}},
  };
  for (const auto& c : id_cases)
    EXPECT_EQ(names_of(pci_id_match_iterator_create(&c.match)), c.want) << c.what;

  struct SlotCase {
    const char* what;
    pci_slot_match match;
    std::vector<std::string> want;
  };
  // Fields run domain, bus, device, function. Bus 4 exists in domains 0 and 1, so the first row
  // fails if an open domain were taken as 0.
  const SlotCase slot_cases[] = {
      {"bus 4 of any domain", {any, 4, any, any, 0}, {"0000:04:00.0", "0000:04:00.1", "0001:04:00.0"}},
      {"one function", {0, 4, 0, 1, 0}, {"0000:04:00.1"}},
      {"domain 1", {1, any, any, any, 0}, {"0001:04:00.0"}},
      {"everything", {any, any, any, any, 0}, {"0000:00:02.0", "0000:04:00.0", "0000:04:00.1", "0000:05:00.0",
                                                "0001:04:00.0"}},
  };
  for (const auto& c : slot_cases)
    EXPECT_EQ(names_of(pci_slot_match_iterator_create(&c.match)), c.want) << c.what;

  EXPECT_EQ(names_of(pci_id_match_iterator_create(nullptr)).size(), 5u);
  EXPECT_EQ(pci_device_next(nullptr), nullptr);
  pci_iterator_destroy(nullptr);

  // An iterator outliving its system returns nothing more.
  PciDeviceIterator* it = pci_slot_match_iterator_create(nullptr);
  // Advances once so that the iterator is in mid-list, with four devices still to come, when the
  // system goes away. It must still be destroyed by its owner afterwards.
  ASSERT_NE(pci_device_next(it), nullptr);
  pci_system_cleanup();
  EXPECT_EQ(pci_device_next(it), nullptr);
  pci_iterator_destroy(it);
  EXPECT_EQ(pci_slot_match_iterator_create(nullptr), nullptr);
  EXPECT_EQ(pci_id_match_iterator_create(nullptr), nullptr);
}

using Probe = FakeSysfs;

TEST_F(Probe, FillsRegionsRomHeaderAndInterruptFromTheResourceFile) {
  Function f = nic("0000:03:00.0", kVendorA, 1);
  f.header_type = 0x80;
  f.irq = 42;
  // Adds an I/O range and, below, a ROM to the two memory BARs of nic(), so that one probe covers
  // each kind of resource line.
  f.bars[2] = {0xe000, 0x20, fakepci::kIo};
  f.rom = {0xf8000000, 0x10000, fakepci::kRom};
  scan({f});
  PciDeviceRecord* d = record("0000:03:00.0");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(pci_device_probe(d), PCI_OK);
  EXPECT_EQ(d->irq, 42u);
  EXPECT_EQ(d->header_type, 0x80);

  struct Want {
    std::uint64_t base, size;
    unsigned io, prefetch, is64;
  };
  const Want want[6] = {
      {0xf7000000, 128 * 1024, 0, 0, 0}, {0, 0, 0, 0, 0},
      {0xe000, 0x20, 1, 0, 0},           {0, 0, 0, 0, 0},
      {0x4000100000, 16 * 1024, 0, 1, 1}, {0, 0, 0, 0, 0},
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("BAR " + std::to_string(i));
    const PciMemRegion& r = d->regions[i];
    EXPECT_EQ(r.base_addr, want[i].base);
    EXPECT_EQ(r.size, want[i].size);
    EXPECT_EQ(r.is_IO, want[i].io);
    EXPECT_EQ(r.is_prefetchable, want[i].prefetch);
    EXPECT_EQ(r.is_64, want[i].is64);
  }
  EXPECT_EQ(d->rom_base_addr, 0xf8000000u);
  EXPECT_EQ(d->rom_size, 0x10000u);
}

TEST_F(Probe, ZeroStartKeepsSizeAndFlagsButClearsTheBase) {
  scan({nic("0000:03:00.0", kVendorA, 1)});
  PciDeviceRecord* d = record("0000:03:00.0");
  ASSERT_NE(d, nullptr);
  // Plants stale values in a BAR whose resource line is all zeros. The probe is expected to reset
  // the base and leave size and flags alone, so callers should start from a freshly scanned
  // record.
  d->regions[1] = {0x1234, 0x777, 1, 1, 1};
  ASSERT_EQ(pci_device_probe(d), PCI_OK);
  EXPECT_EQ(d->regions[1].base_addr, 0u);
  EXPECT_EQ(d->regions[1].size, 0x777u);
  EXPECT_EQ(d->regions[1].is_IO, 1u);
}

TEST_F(Probe, ShortConfigOrMissingResourceChangesNothingElse) {
  Function short_cfg = nic("0000:01:00.0", kVendorA, 1);
  // 48 bytes reach past the subsystem identifiers, which end at 0x2F, but not to the interrupt
  // byte at 0x3C.
  short_cfg.config_size = 48;
  Function unprivileged = nic("0000:02:00.0", kVendorA, 1);
  unprivileged.config_size = 64;
  unprivileged.irq = 9;
  Function no_resource = nic("0000:03:00.0", kVendorA, 1);
  no_resource.resource_file = false;
  no_resource.irq = 5;
  scan({short_cfg, unprivileged, no_resource});

  PciDeviceRecord* d = record("0000:01:00.0");
  // A marker that neither the scan nor the config supplies: nic() uses 11. If it survives, the
  // probe did not write the field. The regions stay empty too, although the resource file is
  // there.
  d->irq = 77;
  EXPECT_EQ(pci_device_probe(d), PCI_OK);
  EXPECT_EQ(d->irq, 77u);
  EXPECT_EQ(d->regions[0].size, 0u);

  d = record("0000:02:00.0");  // 64 bytes are enough
  EXPECT_EQ(pci_device_probe(d), PCI_OK);
  EXPECT_EQ(d->irq, 9u);
  EXPECT_EQ(d->regions[0].size, 128u * 1024);

  // The interrupt still arrives from config space when the resource file is absent; only the
  // regions stay at zero.
  d = record("0000:03:00.0");
  EXPECT_EQ(pci_device_probe(d), PCI_OK);
  EXPECT_EQ(d->irq, 5u);
  EXPECT_EQ(d->regions[0].size, 0u);
}

TEST_F(Probe, ErrorsTable) {
  Function no_config = nic("0000:01:00.0", kVendorA, 1);
  // The attribute files are enough for the scan to succeed, so the probe is the first step that
  // needs the missing config file.
  no_config.config_file = false;
  scan({no_config});
  EXPECT_EQ(pci_device_probe(nullptr), PCI_ERR_MISSING);
  EXPECT_EQ(pci_device_probe(record("0000:01:00.0")), PCI_ERR_CONFIG_READ);
}

}  // namespace
}  // namespace barmap_test

// The PCI system: creation with the sysfs back end, the scan of
// "/sys/bus/pci/devices", and release.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "sorvek.h"

extern "C" {
PciSystem* pci_sys = nullptr;
}

namespace barmap {

namespace {

// Keeps the entries that name a function; calls sorv_init for every entry the
// listing offers, "." and ".." included.
int entry_filter(const dirent* e) {
  sorv_init();
  return parse_address(e->d_name) ? 1 : 0;
}

// Byte order of the names, whatever the program's locale: the adapter
// numbering of the plug-in follows it.
int by_name(const dirent** a, const dirent** b) { return std::strcmp((*a)->d_name, (*b)->d_name); }

// The directory listing, freed whole.
struct DirList {
  dirent** entries = nullptr;
  int count = 0;
  ~DirList() {
    for (int i = 0; i < count; ++i) std::free(entries[i]);
    std::free(entries);
  }
};

// An identifier attribute and where its value goes.
struct Attribute {
  const char* name;
  void (*store)(PciDeviceRecord&, unsigned long long);
};

constexpr Attribute kAttributes[] = {
    {"vendor", [](PciDeviceRecord& d, unsigned long long v) { d.vendor_id = std::uint16_t(v); }},
    {"device", [](PciDeviceRecord& d, unsigned long long v) { d.device_id = std::uint16_t(v); }},
    {"class", [](PciDeviceRecord& d, unsigned long long v) { d.device_class = std::uint32_t(v) & 0xFFFFFF; }},
    {"revision", [](PciDeviceRecord& d, unsigned long long v) { d.revision = std::uint8_t(v); }},
    {"subsystem_vendor", [](PciDeviceRecord& d, unsigned long long v) { d.subvendor_id = std::uint16_t(v); }},
    {"subsystem_device", [](PciDeviceRecord& d, unsigned long long v) { d.subdevice_id = std::uint16_t(v); }},
};

// Reads the six identifier attributes; the record changes only when all of
// them could be read.
int read_device_ids(PciDeviceRecord& dev) {
  unsigned long long values[std::size(kAttributes)];
  for (std::size_t i = 0; i < std::size(kAttributes); ++i) {
    char path[4096];
    char text[512];
    if (!function_path(path, dev, kAttributes[i].name)) return PCI_ERR_ATTRIBUTE_OPEN;
    long n = read_small_file(path, text);
    if (n == -1) return PCI_ERR_ATTRIBUTE_OPEN;
    if (n < 0) return PCI_ERR_CONFIG_READ;
    auto value = parse_attribute_value(text);
    if (!value) return PCI_ERR_CONFIG_READ;
    values[i] = *value;
  }
  for (std::size_t i = 0; i < std::size(kAttributes); ++i) kAttributes[i].store(dev, values[i]);
  return PCI_OK;
}

std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// The identifiers from the head of configuration space, for a function whose
// attribute files cannot be read.
int read_ids_from_config(PciDeviceRecord& dev) {
  std::uint8_t cfg[48];
  std::uint64_t got = 0;
  int rc = sysfsConfigRead(&dev, cfg, 0, sizeof cfg, &got);
  if (rc != PCI_OK) return rc;
  if (got == sizeof cfg) {
    dev.vendor_id = le16(cfg + 0);
    dev.device_id = le16(cfg + 2);
    dev.revision = cfg[8];
    dev.device_class = std::uint32_t(cfg[9]) | std::uint32_t(cfg[10]) << 8 | std::uint32_t(cfg[11]) << 16;
    dev.subvendor_id = le16(cfg + 0x2C);
    dev.subdevice_id = le16(cfg + 0x2E);
  }
  return PCI_OK;
}

// Lists the functions into the system's records.  The system gets its
// records and count together, and only when every function was read.
int scan_devices(PciSystem& sys) {
  DirList list;
  list.count = ::scandir(kDevicesDir, &list.entries, entry_filter, by_name);
  if (list.count <= 0) {
    list.count = 0;
    return PCI_OK;
  }
  auto* records = static_cast<PciDeviceRecord*>(std::calloc(std::size_t(list.count), sizeof(PciDeviceRecord)));
  if (!records) return PCI_ERR_NO_MEMORY;
  for (int i = 0; i < list.count; ++i) {
    PciDeviceRecord& dev = records[i];
    PciAddress a = *parse_address(list.entries[i]->d_name);  // the filter kept only these
    dev.domain = a.domain;
    dev.bus = a.bus;
    dev.dev = a.dev;
    dev.func = a.func;
    if (read_device_ids(dev) == PCI_OK) continue;
    int rc = read_ids_from_config(dev);
    if (rc != PCI_OK) {
      std::free(records);
      return rc;
    }
  }
  sys.devices = records;
  sys.num_devices = std::uint64_t(list.count);
  return PCI_OK;
}

}  // namespace

const PciBackendOps kSysfsOps = {
    sysfsConfigRead,
    sysfsConfigWrite,
    sysfs_probe_device,
    pci_device_linux_sysfs_map_pci_mem,
    pci_device_linux_sysfs_unmap_pci_mem,
    pci_system_linux_sysfs_destroy,
};

const PciBackendOps& backend() { return pci_sys && pci_sys->ops ? *pci_sys->ops : kSysfsOps; }

}  // namespace barmap

using namespace barmap;

extern "C" int pci_system_linux_sysfs_create(void) noexcept {
  // A system left by an earlier call (a failed one keeps its empty system)
  // is released first, so a retry does not leak it.
  pci_system_cleanup();
  struct stat st;
  if (::stat(kDevicesDir, &st) != 0) return PCI_ERR_MISSING;
  auto* sys = static_cast<PciSystem*>(std::calloc(1, sizeof(PciSystem)));
  if (!sys) return PCI_ERR_NO_MEMORY;
  sys->ops = &kSysfsOps;
  pci_sys = sys;
  return scan_devices(*sys);
}

extern "C" int pci_system_init(void) noexcept __attribute__((alias("pci_system_linux_sysfs_create")));

extern "C" void pci_system_linux_sysfs_destroy(void) noexcept {}

extern "C" void pci_system_cleanup(void) noexcept {
  PciSystem* sys = pci_sys;
  if (!sys) return;
  std::free(sys->devices);
  sys->devices = nullptr;
  sys->num_devices = 0;
  if (sys->ops && sys->ops->destroy) sys->ops->destroy();
  std::free(sys);
  pci_sys = nullptr;
}

extern "C" int pci_device_probe(PciDeviceRecord* dev) noexcept {
  if (!dev) return PCI_ERR_MISSING;
  const PciBackendOps& ops = backend();
  return ops.probe ? ops.probe(dev) : PCI_ERR_MISSING;
}

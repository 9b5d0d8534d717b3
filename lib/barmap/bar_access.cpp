// BAR mapping through the function's sysfs "resourceN" files, and single
// 32- and 64-bit loads and stores on the mapping.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace barmap {

namespace {

constexpr std::uint64_t kCommandOffset = 4;
constexpr std::uint16_t kMemorySpaceEnable = 0x2;

bool valid_bar(int bar) { return bar >= 0 && bar < PCI_NUM_BARS; }

// Closes a mapping's descriptor (only ever one this library opened) and marks
// the mapping closed.
void drop_fd(PciBarMapping& m) {
  if (m.fd >= 0) ::close(int(m.fd));
  m.fd = -1;
  m.map = nullptr;
}

// Turns on memory decoding in the command register, leaving its other bits
// as read.
int enable_memory_space(PciDeviceRecord* dev) {
  std::uint16_t cmd = 0;
  std::uint64_t n = 0;
  int rc = sysfsConfigRead(dev, &cmd, kCommandOffset, sizeof cmd, &n);
  if (rc != PCI_OK) return rc;
  if (n < sizeof cmd) return PCI_ERR_CONFIG_READ;
  if (cmd & kMemorySpaceEnable) return PCI_OK;
  cmd = std::uint16_t(cmd | kMemorySpaceEnable);
  rc = sysfsConfigWrite(dev, &cmd, kCommandOffset, sizeof cmd, &n);
  if (rc != PCI_OK) return rc;
  return n < sizeof cmd ? PCI_ERR_CONFIG_WRITE : PCI_OK;
}

// 64-bit registers sit at any 4-aligned offset; the type says so, so the
// compiler still emits one 8-byte access.
typedef std::uint64_t u64_a4 __attribute__((aligned(4)));

// Checks an access of `width` bytes at `offset` of BAR `bar` and gives its
// address.  Refused when any byte lies outside the mapped BAR or the offset
// is not 4-aligned (an unaligned access could be split on the bus).
int access_window(PciDeviceHandle* handle, int bar, std::uint32_t offset, const void* data, int width,
                  volatile unsigned char*& p) {
  if (!handle || !data || !valid_bar(bar)) return PCI_ERR_MISSING;
  if (width != 4 && width != 8) return PCI_ERR_WIDTH;
  const PciBarMapping& m = handle->bars[bar];
  if (!m.map || offset % 4 != 0) return PCI_ERR_BAR_RANGE;
  if (std::uint64_t(offset) + std::uint64_t(width) > m.size) return PCI_ERR_BAR_RANGE;
  p = static_cast<volatile unsigned char*>(m.map) + offset;
  return PCI_OK;
}

}  // namespace

}  // namespace barmap

using namespace barmap;

extern "C" int pci_device_linux_sysfs_open_device_io(PciBarMapping* map, PciDeviceRecord* dev, int bar,
                                                     std::uint64_t base, std::uint64_t size) noexcept {
  if (!map || !dev || !valid_bar(bar)) return PCI_ERR_MISSING;
  map->fd = -1;
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, "resource%d", bar);
  char path[4096];
  if (!function_path(path, *dev, leaf)) return PCI_ERR_BAR_OPEN;
  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? PCI_ERR_ACCESS_DENIED : PCI_ERR_BAR_OPEN;
  map->fd = fd;
  map->base = base;
  map->size = size;
  map->flags = 0;
  return PCI_OK;
}

extern "C" int pci_device_linux_sysfs_map_pci_mem(PciDeviceRecord* dev, PciBarMapping* map, int bar) noexcept {
  if (!dev || !map || !valid_bar(bar)) return PCI_ERR_MISSING;
  if (map->map) return PCI_OK;  // mapped already: keep that mapping
  map->fd = -1;
  const PciMemRegion& region = dev->regions[bar];
  if (region.size == 0 || region.size > SIZE_MAX) return PCI_ERR_MAP;
  int rc = enable_memory_space(dev);
  if (rc != PCI_OK) return rc;
  rc = pci_device_linux_sysfs_open_device_io(map, dev, bar, region.base_addr, region.size);
  if (rc != PCI_OK) return rc;

  // Every byte of the mapping must be backed by the file: an access past its
  // end would fault instead of failing.
  struct stat st;
  if (::fstat(int(map->fd), &st) != 0 || st.st_size < 0 || std::uint64_t(st.st_size) < map->size) {
    drop_fd(*map);
    return PCI_ERR_MAP;
  }
  void* p = ::mmap(nullptr, std::size_t(map->size), PROT_READ | PROT_WRITE, MAP_SHARED, int(map->fd), 0);
  if (p == MAP_FAILED || p == nullptr) {
    drop_fd(*map);
    return PCI_ERR_MAP;
  }
  map->map = p;
  return PCI_OK;
}

extern "C" int pci_device_linux_sysfs_unmap_pci_mem(PciDeviceRecord*, PciBarMapping* map) noexcept {
  if (!map) return PCI_ERR_MISSING;
  if (!map->map) return PCI_OK;  // never opened, or closed already
  int rc = ::munmap(map->map, std::size_t(map->size)) == 0 ? PCI_OK : PCI_ERR_MAP;
  drop_fd(*map);
  return rc;
}

extern "C" int pci_open_device_handle(PciDeviceHandle* handle, int bar) noexcept {
  if (!handle || !valid_bar(bar)) return PCI_ERR_MISSING;
  PciBarMapping& m = handle->bars[bar];
  if (m.map) return PCI_OK;
  const PciBackendOps& ops = backend();
  if (!ops.map_range) return PCI_ERR_MISSING;
  int rc = ops.map_range(&handle->device, &m, bar);
  if (rc != PCI_OK) return rc;
  return m.map ? PCI_OK : PCI_ERR_MAP;
}

extern "C" int pci_close_device_handle(PciDeviceHandle* handle, int bar) noexcept {
  if (!handle || !valid_bar(bar)) return PCI_ERR_MISSING;
  const PciBackendOps& ops = backend();
  if (ops.unmap_range) ops.unmap_range(&handle->device, &handle->bars[bar]);
  return PCI_OK;
}

extern "C" int pci_device_read_bar(PciDeviceHandle* handle, int bar, std::uint32_t offset, void* data,
                                   int width) noexcept {
  volatile unsigned char* p = nullptr;
  int rc = access_window(handle, bar, offset, data, width, p);
  if (rc != PCI_OK) return rc;
  if (width == 4) {
    std::uint32_t v = *reinterpret_cast<volatile std::uint32_t*>(p);
    std::memcpy(data, &v, sizeof v);
  } else {
    std::uint64_t v = *reinterpret_cast<volatile u64_a4*>(p);
    std::memcpy(data, &v, sizeof v);
  }
  return PCI_OK;
}

extern "C" int pci_device_write_bar(PciDeviceHandle* handle, int bar, std::uint32_t offset, const void* data,
                                    int width) noexcept {
  volatile unsigned char* p = nullptr;
  int rc = access_window(handle, bar, offset, data, width, p);
  if (rc != PCI_OK) return rc;
  if (width == 4) {
    std::uint32_t v;
    std::memcpy(&v, data, sizeof v);
    *reinterpret_cast<volatile std::uint32_t*>(p) = v;
  } else {
    std::uint64_t v;
    std::memcpy(&v, data, sizeof v);
    *reinterpret_cast<volatile u64_a4*>(p) = v;
  }
  return PCI_OK;
}

extern "C" int pci_open_device_handle_common(PciDeviceHandle*, int) noexcept
    __attribute__((alias("pci_open_device_handle")));
extern "C" int pci_close_device_handle_common(PciDeviceHandle*, int) noexcept
    __attribute__((alias("pci_close_device_handle")));
extern "C" int pci_device_read_bar_common(PciDeviceHandle*, int, std::uint32_t, void*, int) noexcept
    __attribute__((alias("pci_device_read_bar")));
extern "C" int pci_device_write_bar_common(PciDeviceHandle*, int, std::uint32_t, const void*, int) noexcept
    __attribute__((alias("pci_device_write_bar")));

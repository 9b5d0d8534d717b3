// Configuration space through the function's sysfs "config" file, and the
// exported sized accesses over the back end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "internal.h"

namespace barmap {

namespace {

// Positioned reads or writes on `fd` until `size` bytes were moved or the
// file ends.  False on an I/O error; `done` gets the bytes moved.
template <typename Io>
bool transfer(Io io, std::uint64_t offset, std::uint64_t size, std::uint64_t& done) {
  done = 0;
  while (done < size) {
    std::uint64_t at = offset + done;
    if (at > std::uint64_t(LLONG_MAX)) return false;
    std::uint64_t want = size - done;
    if (want > std::uint64_t(SSIZE_MAX)) want = SSIZE_MAX;
    ssize_t k = io(done, std::size_t(want), off_t(at));
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (k == 0) break;
    done += std::uint64_t(k);
  }
  return true;
}

// Opens the function's config file with `flags`; false when the path does
// not fit or the open fails.
bool open_config(const PciDeviceRecord& dev, int flags, UniqueFd& fd) {
  char path[4096];
  if (!function_path(path, dev, "config")) return false;
  fd.reset(::open(path, flags | O_CLOEXEC));
  return fd.valid();
}

// One configuration read or write: opens the config file with `flags`, moves
// the bytes with `io` (fd, done so far, count, file offset) and stores the
// number moved in *count.  `fail` is the code for an open or I/O failure.
template <typename Io>
int config_io(PciDeviceRecord* dev, const void* data, int flags, int fail, std::uint64_t offset, std::uint64_t size,
              std::uint64_t* count, Io io) {
  std::uint64_t local = 0;
  std::uint64_t& done = count ? *count : local;
  done = 0;
  if (!dev || (!data && size)) return PCI_ERR_MISSING;
  UniqueFd fd;
  if (!open_config(*dev, flags, fd)) return fail;
  bool ok = transfer([&](std::uint64_t at, std::size_t n, off_t off) { return io(fd.get(), at, n, off); }, offset,
                     size, done);
  return ok ? PCI_OK : fail;
}

}  // namespace

}  // namespace barmap

using namespace barmap;

extern "C" int sysfsConfigRead(PciDeviceRecord* dev, void* data, std::uint64_t offset, std::uint64_t size,
                               std::uint64_t* bytes_read) noexcept {
  auto* out = static_cast<char*>(data);
  return config_io(dev, data, O_RDONLY, PCI_ERR_CONFIG_READ, offset, size, bytes_read,
                   [out](int fd, std::uint64_t at, std::size_t n, off_t off) { return ::pread(fd, out + at, n, off); });
}

extern "C" int sysfsConfigWrite(PciDeviceRecord* dev, const void* data, std::uint64_t offset, std::uint64_t size,
                                std::uint64_t* bytes_written) noexcept {
  const auto* in = static_cast<const char*>(data);
  return config_io(dev, data, O_WRONLY, PCI_ERR_CONFIG_WRITE, offset, size, bytes_written,
                   [in](int fd, std::uint64_t at, std::size_t n, off_t off) { return ::pwrite(fd, in + at, n, off); });
}

extern "C" int pci_device_cfg_read(PciDeviceRecord* dev, void* data, std::uint64_t offset, std::uint64_t size,
                                   std::uint64_t* bytes_read) noexcept {
  if (!dev || !data) return PCI_ERR_MISSING;
  std::uint64_t local = 0;
  const PciBackendOps& ops = backend();
  if (!ops.read) return PCI_ERR_MISSING;
  return ops.read(dev, data, offset, size, bytes_read ? bytes_read : &local);
}

extern "C" int pci_device_cfg_write(PciDeviceRecord* dev, const void* data, std::uint64_t offset, std::uint64_t size,
                                    std::uint64_t* bytes_written) noexcept {
  if (!dev || !data) return PCI_ERR_MISSING;
  std::uint64_t local = 0;
  const PciBackendOps& ops = backend();
  if (!ops.write) return PCI_ERR_MISSING;
  return ops.write(dev, data, offset, size, bytes_written ? bytes_written : &local);
}

namespace {

// A value of T read whole, or a code; the caller's value changes only on
// success.
template <typename T>
int read_value(PciDeviceRecord* dev, T* out, std::uint64_t offset) {
  if (!out) return PCI_ERR_MISSING;
  T v;
  std::uint64_t got = 0;
  int rc = pci_device_cfg_read(dev, &v, offset, sizeof v, &got);
  if (rc != PCI_OK) return rc;
  if (got < sizeof v) return PCI_ERR_CONFIG_READ;
  *out = v;
  return PCI_OK;
}

template <typename T>
int write_value(PciDeviceRecord* dev, T v, std::uint64_t offset) {
  std::uint64_t put = 0;
  int rc = pci_device_cfg_write(dev, &v, offset, sizeof v, &put);
  if (rc != PCI_OK) return rc;
  return put < sizeof v ? PCI_ERR_CONFIG_WRITE : PCI_OK;
}

}  // namespace

extern "C" int pci_device_cfg_read_u8(PciDeviceRecord* dev, std::uint8_t* data, std::uint64_t offset) noexcept {
  return read_value(dev, data, offset);
}
extern "C" int pci_device_cfg_read_u16(PciDeviceRecord* dev, std::uint16_t* data, std::uint64_t offset) noexcept {
  return read_value(dev, data, offset);
}
extern "C" int pci_device_cfg_read_u32(PciDeviceRecord* dev, std::uint32_t* data, std::uint64_t offset) noexcept {
  return read_value(dev, data, offset);
}
extern "C" int pci_device_cfg_write_u8(PciDeviceRecord* dev, std::uint8_t data, std::uint64_t offset) noexcept {
  return write_value(dev, data, offset);
}
extern "C" int pci_device_cfg_write_u16(PciDeviceRecord* dev, std::uint16_t data, std::uint64_t offset) noexcept {
  return write_value(dev, data, offset);
}
extern "C" int pci_device_cfg_write_u32(PciDeviceRecord* dev, std::uint32_t data, std::uint64_t offset) noexcept {
  return write_value(dev, data, offset);
}

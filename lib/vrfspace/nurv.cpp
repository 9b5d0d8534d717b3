// Calls of the NURV kernel transport device.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "fd.h"
#include "netns_path.h"
#include "nurv_records.h"
#include "report.h"
#include "vrfspace.h"

using namespace vrfspace;

namespace {

// Sends requests to the NURV device by ioctl. Each call opens the device anew and an Fd closes it
// on return, so no descriptor is kept between calls. Bind and table-id requests go through
// namespace_call, which adds a descriptor of the namespace file; the SAR table request carries no
// namespace.
int open_device() noexcept {
  int fd = open(kNurvDevice, O_RDWR | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

template <typename Record>
std::int32_t issue(int dev, unsigned long cmd, Record& rec) noexcept {
  int rc = ioctl(dev, cmd, &rec);
  // A positive ioctl result is passed on, so callers test for a negative result.
  return rc >= 0 ? rc : -errno;
}

// Opens the namespace file and the device, lets FILL complete the record
// with the namespace descriptor, and issues CMD.
template <typename Record, typename Fill>
std::int32_t namespace_call(const char* name, unsigned long cmd, Fill fill) noexcept {
  // Held open until the ioctl has returned, because the record carries only the descriptor's
  // number. A null name ends here with -EINVAL, before FILL could copy it.
  Fd ns(open_netns(name));
  if (ns.get() < 0) return ns.get();
  Fd dev(open_device());
  if (dev.get() < 0) return dev.get();
  Record rec{};
  rec.ns_fd = ns.get();
  fill(rec);
  return issue(dev.get(), cmd, rec);
}

}  // namespace

extern "C" std::int32_t cfg_kernel_dev(const char* name, std::int32_t bind) noexcept {
  return namespace_call<NurvNsBindReq>(name, kNurvIocNsBind, [&](NurvNsBindReq& r) {
    r.bind = bind;
    // The record starts zeroed and at most 19 bytes are copied, so the last byte stays NUL.
    std::strncpy(r.name, name, sizeof r.name - 1);
  });
}

extern "C" std::int32_t cfg_kernel_dev_id(const char* name, std::int32_t is_ipv4,
                                          std::uint32_t table_id, std::uint16_t) noexcept {
  return namespace_call<NurvTableIdReq>(name, kNurvIocTableId, [&](NurvTableIdReq& r) {
    r.family = family_of(is_ipv4);
    r.table_id = table_id;
  });
}

extern "C" std::int32_t cfg_kernel_sar_table(std::int32_t is_ipv4, std::uint32_t table_id,
                                             std::int32_t add) noexcept {
  Fd dev(open_device());
  if (dev.get() < 0) return dev.get();
  NurvSarTableReq rec{};
  rec.one = 1;
  rec.op = add ? kSarAdd : kSarDelete;
  rec.table_id = table_id;
  rec.family = static_cast<std::uint8_t>(family_of(is_ipv4));
  report("%s SAR table for table-id 0x%08x\n", add ? "Adding" : "Deleting", table_id);
  return issue(dev.get(), kNurvIocSarTable, rec);
}

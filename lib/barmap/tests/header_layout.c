/* The public header is plain C; its record and handle layouts are ABI (the
 * plug-in keeps an array of handles), so their order is pinned here. */
#include <stddef.h>

#include "barmap.h"

_Static_assert(offsetof(PciDeviceRecord, domain) == 0, "domain first");
_Static_assert(offsetof(PciDeviceRecord, bus) < offsetof(PciDeviceRecord, dev), "bus, dev");
_Static_assert(offsetof(PciDeviceRecord, func) < offsetof(PciDeviceRecord, vendor_id), "func, vendor");
_Static_assert(offsetof(PciDeviceRecord, subdevice_id) < offsetof(PciDeviceRecord, device_class), "ids, class");
_Static_assert(offsetof(PciDeviceRecord, revision) < offsetof(PciDeviceRecord, regions), "revision, regions");
_Static_assert(offsetof(PciDeviceRecord, regions) < offsetof(PciDeviceRecord, header_type), "regions, header");
_Static_assert(offsetof(PciDeviceRecord, rom_size) < offsetof(PciDeviceRecord, irq), "rom, irq last");
_Static_assert(offsetof(PciDeviceHandle, device) == 0, "record first");
_Static_assert(offsetof(PciDeviceHandle, bars) == sizeof(PciDeviceRecord), "then six mappings");
_Static_assert(sizeof(PciBarMapping) == 40, "base, size, map, fd, flags");
_Static_assert(offsetof(PciBarMapping, fd) == 24, "64-bit descriptor slot");
_Static_assert(offsetof(PciSystem, ops) == 0 && offsetof(PciSystem, devices) == 16, "ops, count, records");
_Static_assert(sizeof(PciBackendOps) == 6 * sizeof(void (*)(void)), "six operations");

/* Referenced from the C++ test so the object is linked. */
size_t barmap_c_handle_size(void) { return sizeof(PciDeviceHandle); }

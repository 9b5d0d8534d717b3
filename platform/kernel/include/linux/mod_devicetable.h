/*
 * Lays out the ID-table entries by which drivers name the platform, device-tree and ACPI devices
 * they can handle.
 */
#ifndef _LINUX_MOD_DEVICETABLE_H
#define _LINUX_MOD_DEVICETABLE_H
#include <linux/types.h>
#define PLATFORM_NAME_SIZE 20
struct platform_device_id {
	char name[PLATFORM_NAME_SIZE];
	unsigned long driver_data;
};
struct of_device_id {
	char name[32];
	char type[32];
	char compatible[128];
	const void *data;
};
struct acpi_device_id {
	u8 id[16];
	unsigned long driver_data;
	u32 cls;
	u32 cls_msk;
};
#endif

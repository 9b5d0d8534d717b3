/* ACPI global system interrupts (stand-in: the GSI number is the irq). */
#ifndef _LINUX_ACPI_H
#define _LINUX_ACPI_H
#include <linux/types.h>
#include <linux/device.h>
#define ACPI_LEVEL_SENSITIVE 0
#define ACPI_EDGE_SENSITIVE 1
#define ACPI_ACTIVE_HIGH 0
#define ACPI_ACTIVE_LOW 1
#define ACPI_ACTIVE_BOTH 2
int acpi_register_gsi(struct device *dev, u32 gsi, int triggering, int polarity);
void acpi_unregister_gsi(u32 gsi);
#endif

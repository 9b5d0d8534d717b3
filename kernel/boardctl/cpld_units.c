// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the entry points of the units that build on the driver frame,
 * in their first form: the SPI PROM.  Each one keeps the frame's contract
 * (what it allocates is released by its clean-up, a failure is reported to
 * the caller) so that the unit's own code replaces the body and nothing
 * around it.
 */
#include <linux/kernel.h>
#include <linux/slab.h>

#include "boardctl.h"

/* The SPI PROM's state; its MTD device joins it. */
struct cpld_spi_prom {
	struct device *dev;
};

static struct cpld_spi_prom *cpld_prom;

int init_morla_spi_prom_module(struct device *dev)
{
	cpld_prom = kzalloc(sizeof(*cpld_prom), GFP_KERNEL);
	if (!cpld_prom)
		return -ENOMEM;
	cpld_prom->dev = dev;
	return 0;
}

void cleanup_morla_spi_prom_module(void)
{
	kfree(cpld_prom);
	cpld_prom = NULL;
}

void cpld_core_cleanup_module(void)
{
}

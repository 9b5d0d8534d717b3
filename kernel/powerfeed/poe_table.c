// SPDX-License-Identifier: GPL-2.0
/*
 * powerfeed: the PoE controller's window at 0xFDFF4000, with its power
 * status register (offset 0x4) as an attribute.  It has no command: every
 * ioctl answers 0.
 */
#include <linux/module.h>
#include <linux/device.h>

#include "../boardwin/boardwin.h"

PELVO_LOG_LEVEL_PARAM();

#define POE_POWER_STATUS 0x4

static ssize_t show_poe_power_status(struct device *dev, struct device_attribute *attr,
				     char *buf)
{
	return sysfs_emit(buf, "poe_power_status: %08X\n", boardwin_read(dev, POE_POWER_STATUS));
}

static DEVICE_ATTR(reg_poe_power_status, 0444, show_poe_power_status, NULL);

static const struct device_attribute *const poe_attrs[] = {
	&dev_attr_reg_poe_power_status,
};

const struct boardwin_chip boardwin_chip = {
	.name = "poe-morla",
	.base = 0xFDFF4000,
	.open = BOARDWIN_OPEN_PLAIN,
	.attrs = poe_attrs,
	.nattrs = ARRAY_SIZE(poe_attrs),
	.init_text = "POE-MORLA module init\n",
	.probe_text = "\t\t****\nPOE_PROBE: ADDR OF POE_IOMEM IS [%p]\n\t*****\n",
	.ioremap_text = "poe ioremap failed: addr=%d size=%d\n",
	.misc_text = "poe misc device register failed\n",
};

MODULE_DESCRIPTION("POE morla driver");
MODULE_VERSION("1.0");
MODULE_LICENSE("GPL");

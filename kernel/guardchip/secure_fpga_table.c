// SPDX-License-Identifier: GPL-2.0
/*
 * guardchip: the secure FPGA's window at 0xFDFF9000, with its version date
 * (offset 0x0) and version (offset 0x4) registers: a read command for the
 * version and an attribute for each.
 */
#include <linux/module.h>
#include <linux/io.h>
#include <linux/device.h>
#include <linux/uaccess.h>

#include "../boardwin/boardwin.h"

PELVO_LOG_LEVEL_PARAM();

#define SECURE_FPGA_GET_VERSION 0x80045301U	/* _IOR('S', 1, 4 bytes) */
#define SECURE_FPGA_VERSION_DATE 0x0
#define SECURE_FPGA_VERSION 0x4

// Reads the register into a local first, since copy_to_user() needs ordinary memory as its source.
// The read therefore takes place even if the copy then fails. On a little-endian machine
// 0x0102000A reaches the user as 0A 00 02 01.
static long secure_fpga_ioctl_version(struct boardwin *bw, const char *fn, unsigned long arg)
{
	u32 version = readl(bw->regs + SECURE_FPGA_VERSION);

	if (copy_to_user((void __user *)arg, &version, sizeof(version)))
		return -EFAULT;
	return 0;
}

// %08X pads with zeros and prints upper case: 0x0102000A gives "version: 0102000A" and a newline,
// 18 bytes, which is the value returned.
static ssize_t show_version(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "version: %08X\n", boardwin_read(dev, SECURE_FPGA_VERSION));
}

static ssize_t show_version_date(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "version_date: %08X\n", boardwin_read(dev, SECURE_FPGA_VERSION_DATE));
}

static DEVICE_ATTR(reg_version, 0444, show_version, NULL);
static DEVICE_ATTR(reg_version_date, 0444, show_version_date, NULL);

/* The version date first. */
static const struct device_attribute *const secure_fpga_attrs[] = {
	&dev_attr_reg_version_date,
	&dev_attr_reg_version,
};

// The poe table defines the same global name, so the two cannot be linked together. The texts are
// format strings whose conversions must match what the printing code passes: a pointer for
// probe_text, two ints for ioremap_text, one int for minor_text.
const struct boardwin_chip boardwin_chip = {
	.name = "secure-fpga-morla",
	.base = 0xFDFF9000,
	.open = BOARDWIN_OPEN_MINOR,
	.cmd = SECURE_FPGA_GET_VERSION,
	.command = secure_fpga_ioctl_version,
	.attrs = secure_fpga_attrs,
	.nattrs = ARRAY_SIZE(secure_fpga_attrs),
	.init_text = "SECURE_FPGA-MORLA module init\n",
	.probe_text = "\t\t****\nSECURE_FPGA_PROBE: ADDR OF IOMEM [%p]\n\t*****\n",
	.ioremap_text = "secure_fpga ioremap failed: addr=%d size=%d\n",
	.misc_text = "secure_fpga misc device register failed\n",
	.perm_text = "secure_fpga ioctl invalid permission\n",
	.minor_text = "secure fpga invalid device minor number: %d\n",
};

MODULE_DESCRIPTION("SECURE_FPGA morla driver");
MODULE_VERSION("1.0");
MODULE_LICENSE("GPL");

// SPDX-License-Identifier: GPL-2.0
/*
 * cagectl: the SFP cage's window at 0xFDFF5000.  Its port status register
 * (offset 0x4) holds the status of port 0 in bit 1 and of port 1 in bit 5;
 * IOC_SFP_GET_PORT_STAT reads it for one port.
 */
#include <linux/module.h>
#include <linux/io.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>

#include "../boardwin/boardwin.h"

PELVO_LOG_LEVEL_PARAM();

#define IOC_SFP_GET_PORT_STAT 0x80025300U	/* _IOR('S', 0, 2 bytes) */
#define SFP_PORT_STATUS 0x4

struct sfp_port_stat {
	u8 port;
	u8 status;
};

static DEFINE_SPINLOCK(sfp_lock);

/* Bit of the port status register per port; other ports keep the
 * caller's status byte. */
static const u8 sfp_port_bit[] = { 1, 5 };

static long sfp_ioctl_port_stat(struct boardwin *bw, const char *fn, unsigned long arg)
{
	void __user *uarg = (void __user *)arg;
	struct sfp_port_stat rec;
	unsigned long flags;
	u32 v;

	if (copy_from_user(&rec, uarg, sizeof(rec)))
		return -EFAULT;
	spin_lock_irqsave(&sfp_lock, flags);
	v = readl(bw->regs + SFP_PORT_STATUS);
	spin_unlock_irqrestore(&sfp_lock, flags);
	if (rec.port < ARRAY_SIZE(sfp_port_bit))
		rec.status = (v >> sfp_port_bit[rec.port]) & 1;
	pelvo_trace_as(fn, "IOC_SFP_GET_PORT_STAT: port 0x%x status 0x%x\n", rec.port, rec.status);
	if (copy_to_user(uarg, &rec, sizeof(rec)))
		return -EFAULT;
	return 0;
}

const struct boardwin_chip boardwin_chip = {
	.name = "sfp-morla",
	.base = 0xFDFF5000,
	.open = BOARDWIN_OPEN_CONTEXT,
	.cmd = IOC_SFP_GET_PORT_STAT,
	.command = sfp_ioctl_port_stat,
	.init_text = "SFP-MORLA module init\n",
	.probe_text = "\t\t****\nSFP_PROBE: ADDR OF SFP_IOMEM IS [%p]\n\t*****\n",
	.ioremap_text = "sfp ioremap failed: addr=%d size=%d\n",
	.misc_text = "sfp misc device register failed\n",
	.perm_text = "sfp ioctl invalid permission\n",
	.minor_text = "invalid device minor number: %d\n",
};

MODULE_DESCRIPTION("SFP morla driver");
MODULE_VERSION("1.0");
MODULE_LICENSE("GPL");

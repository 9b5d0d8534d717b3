// SPDX-License-Identifier: GPL-2.0
/*
 * tesselbus: the trust-anchor chip's window.  The chip sits on the LPC bus;
 * nine of its register ranges appear in a 4 KiB window at 0xFDFF8000, at
 * offsets that differ from the chip's own addresses.  "tessel" lets one
 * privileged process at a time read and write those ranges by chip address;
 * anything outside them is refused.
 *
 * The bytes go through a buffer of the largest range's size: a write is
 * copied whole from the caller before any of it reaches the chip, and a
 * mutex keeps requests from overlapping.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/ioctl.h>
#include <linux/miscdevice.h>
#include <linux/mutex.h>
#include <linux/sched.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>

#include "../boardctl/pelvo_log.h"
#include "tesselbus.h"

PELVO_LOG_LEVEL_PARAM();

#define TESSEL_PHYS_BASE 0xFDFF8000
#define TESSEL_WINDOW_SIZE 4096
#define TESSEL_IOCTL_TYPE 'x'
#define TESSEL_OP_READ 0
#define TESSEL_OP_WRITE 1
#define TESSEL_MAX_COUNT 0x800	/* the largest range */

/* One range: chip address, window offset, size. */
struct tessel_region {
	u32 chip_addr;
	u32 offset;
	u32 size;
};

/* Searched in this order. */
static const struct tessel_region morla_table[] = {
	{ 0x0000, 0x000, 0x24 },
	{ 0x00F0, 0x0F0, 0x4 },
	{ 0x0100, 0x500, 0x200 },
	{ 0x1000, 0x100, 0xC },
	{ 0x2000, 0x200, 0x30 },
	{ 0x3000, 0x330, 0x10 },
	{ 0x3100, 0x400, 0x100 },
	{ 0xC000, 0x300, 0x24 },
	{ 0xE000, 0x700, 0x800 },
};

/* IOCTL_TESSEL_RW's record, in native byte order. */
struct tessel_rw {
	u32 op;
	u32 addr;
	u32 count;
	u32 reserved;
	u64 buf;
};

struct tessel_dev_data {
	spinlock_t lock;		/* guards open */
	int open;			/* 1 while the device is open */
	void __iomem *window;
	struct mutex io_mutex;		/* serialises requests and guards buf */
	u8 buf[TESSEL_MAX_COUNT];
};

static struct tessel_dev_data tessel_data;
static int tessel_minor;

/* The window offset of count bytes at chip address addr, or -1 when no
 * range holds them all.  A count of 0 or a range past 0xFFFFFFFF matches
 * nothing. */
static long tessel_translate(u32 addr, u32 count)
{
	u32 end = addr + count;
	size_t i;

	if (end <= addr)
		return -1;
	for (i = 0; i < ARRAY_SIZE(morla_table); i++) {
		const struct tessel_region *r = &morla_table[i];

		if (r->chip_addr <= addr && r->chip_addr + r->size >= end)
			return addr - r->chip_addr + r->offset;
	}
	return -1;
}

static int tessel_open(struct inode *inode, struct file *file)
{
	if (iminor(inode) != tessel_minor)
		return -ENODEV;
	spin_lock(&tessel_data.lock);
	if (tessel_data.open) {
		spin_unlock(&tessel_data.lock);
		pelvo_err("File opened already\n");
		/* What the trust-anchor software expects of a second open. */
		return -ERESTARTSYS;
	}
	tessel_data.open = 1;
	spin_unlock(&tessel_data.lock);
	pelvo_trace("Open: rtn = %d\n", 0);
	return 0;
}

static int tessel_release(struct inode *inode, struct file *file)
{
	spin_lock(&tessel_data.lock);
	tessel_data.open = 0;
	spin_unlock(&tessel_data.lock);
	pelvo_trace("Release: rtn = %d\n", 0);
	return 0;
}

/* Moves the request's bytes between the caller and the window through the
 * buffer; nothing reaches the chip unless the caller's bytes all arrived.
 * Failures are reported under the name fn. */
static long tessel_transfer(const char *fn, const struct tessel_rw *rw, long offset)
{
	void __user *ubuf = u64_to_user_ptr(rw->buf);
	void __iomem *pos = tessel_data.window + offset;
	long ret = 0;

	mutex_lock(&tessel_data.io_mutex);
	if (rw->op == TESSEL_OP_READ) {
		memcpy_fromio(tessel_data.buf, pos, rw->count);
		if (copy_to_user(ubuf, tessel_data.buf, rw->count)) {
			pelvo_trace_as(fn, "Failed to copy buffer to user");
			ret = -EFAULT;
		}
	} else {
		if (copy_from_user(tessel_data.buf, ubuf, rw->count)) {
			pelvo_trace_as(fn, "Failed to copy buffer from user");
			ret = -EFAULT;
		} else {
			memcpy_toio(pos, tessel_data.buf, rw->count);
		}
	}
	mutex_unlock(&tessel_data.io_mutex);
	return ret;
}

static long tessel_ioctl_unlocked(struct file *file, unsigned int cmd, unsigned long arg)
{
	unsigned int type = _IOC_TYPE(cmd);
	unsigned long size = _IOC_SIZE(cmd);
	struct tessel_rw rw;
	long offset;

	if (type != TESSEL_IOCTL_TYPE) {
		pelvo_err("Invalid ioctl type %d\n", type);
		return -ENOTTY;
	}
	if (!capable(CAP_SYS_ADMIN)) {
		pelvo_info_as(__func__, "Invalid ioctl permission\n");
		return -EPERM;
	}
	if ((_IOC_DIR(cmd) & _IOC_READ) && !access_ok((void __user *)arg, size)) {
		pelvo_err("Address not writeable\n");
		return -EFAULT;
	}
	if ((_IOC_DIR(cmd) & _IOC_WRITE) && !access_ok((void __user *)arg, size)) {
		pelvo_err("Address not readable\n");
		return -EFAULT;
	}
	if (!(_IOC_DIR(cmd) & _IOC_WRITE) || cmd != IOCTL_TESSEL_RW) {
		pelvo_err("pid %u requesting invalid cmd 0x%08x (type %d)\n",
			  (unsigned int)task_pid_nr(current), cmd, _IOC_NR(cmd));
		return -EINVAL;
	}

	pelvo_trace("IOCTL_TESSEL_RW\n");
	if (copy_from_user(&rw, (void __user *)arg, sizeof(rw))) {
		pelvo_err("copy_from_user failed\n");
		return -EFAULT;
	}
	if (rw.op > TESSEL_OP_WRITE) {
		pelvo_err("Op:%d unknown\n", rw.op);
		return -EINVAL;
	}
	pelvo_trace("%sAddr=%04x Cnt=%u\n", rw.op == TESSEL_OP_READ ? "Read" : "Write", rw.addr,
		    rw.count);

	offset = tessel_translate(rw.addr, rw.count);
	if (offset < 0) {
		pelvo_trace("Error translating region: %08x, size: %d", rw.addr, rw.count);
		return -EINVAL;
	}
	return tessel_transfer(__func__, &rw, offset);
}

static long tessel_ioctl32(struct file *file, unsigned int cmd, unsigned long arg)
{
	return tessel_ioctl_unlocked(file, cmd, arg);
}

static const struct file_operations tessel_fops = {
	.owner = THIS_MODULE,
	.open = tessel_open,
	.release = tessel_release,
	.unlocked_ioctl = tessel_ioctl_unlocked,
	.compat_ioctl = tessel_ioctl32,
	.llseek = noop_llseek,
};

struct miscdevice tessel_miscdev = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "tessel",
	.fops = &tessel_fops,
};

static int __init tessel_lpc_init(void)
{
	int ret;

	spin_lock_init(&tessel_data.lock);
	mutex_init(&tessel_data.io_mutex);
	tessel_data.window = ioremap(TESSEL_PHYS_BASE, TESSEL_WINDOW_SIZE);
	if (!tessel_data.window) {
		pelvo_err("Failed to ioremap\n");
		ret = -ENOMEM;
		goto out;
	}
	ret = misc_register(&tessel_miscdev);
	if (ret) {
		pelvo_err("Failed to register device\n");
		iounmap(tessel_data.window);
		tessel_data.window = NULL;
		goto out;
	}
	tessel_minor = tessel_miscdev.minor;
out:
	pelvo_trace("rtn = %d\n", ret);
	return ret;
}

static void __exit tessel_lpc_exit(void)
{
	misc_deregister(&tessel_miscdev);
	iounmap(tessel_data.window);
	tessel_data.window = NULL;
}

module_init(tessel_lpc_init);
module_exit(tessel_lpc_exit);

MODULE_DESCRIPTION("Tessel LPC driver");
MODULE_LICENSE("GPL");

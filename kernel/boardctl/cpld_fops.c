// SPDX-License-Identifier: GPL-2.0
/*
 * boardctl: the /dev/cpld file operations and the ioctl entry checks.
 */
#include <linux/module.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/poll.h>
#include <linux/slab.h>
#include <linux/uaccess.h>
#include <linux/capability.h>
#include <linux/compat.h>
#include <linux/ioctl.h>

#include "boardctl.h"
#include "cpld_irq.h"

// Serves /dev/cpld: open hangs a small context on the file, release frees it, and poll and ioctl
// refuse a file without one. An ioctl takes cpld_ioctl_mutex, passes the entry checks and goes to
// the subscribed handlers; the legacy path gets it when none of them claims the command. Poll
// waits on cpld_user_sleep_q, which the fastswitch work items wake when they finish.
#define CPLD_IOCTL_TYPE 'z'
#define CPLD_IOCTL_FIRST_NUMBER 0x6B

struct cpld_context {
	struct device *dev;
};

static int cpld_open(struct inode *inode, struct file *file)
{
	struct cpld_context *ctx = kzalloc(sizeof(*ctx), GFP_KERNEL);
	unsigned int minor = iminor(inode);

	if (!ctx) {
		pelvo_err("failed to allocate context\n");
		return -ENOMEM;
	}
	if (minor != CPLD_MISC_MINOR) {
		pelvo_err("invalid device minor number: %d\n", minor);
		kfree(ctx);
		return -EINVAL;
	}
	// The parent is read at each open. If it is still null, the open succeeds, but an ioctl that
	// passes the earlier checks ends in -ENODEV.
	ctx->dev = cpld_miscdev.parent;
	file->private_data = ctx;
	return 0;
}

static int cpld_release(struct inode *inode, struct file *file)
{
	struct cpld_context *ctx = file->private_data;

	if (!ctx) {
		pelvo_err("null context passed to release\n");
		return -ENODEV;
	}
	ctx->dev = NULL;
	kfree(ctx);
	file->private_data = NULL;
	return 0;
}

static __poll_t cpld_poll(struct file *file, poll_table *wait)
{
	if (!file->private_data) {
		pelvo_err("null context passed poll\n");
		return EPOLLERR;
	}
	// Joins the queue before reading the interrupt state, so an event arriving between the two
	// steps still wakes the caller; the opposite order could lose it.
	poll_wait(file, &cpld_user_sleep_q, wait);
	return cpld_core_interrupt_current() ? EPOLLIN | EPOLLRDNORM : 0;
}

/* Checks of the entry in their order; 0 lets the command through. */
static long cpld_ioctl_checks(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct cpld_context *ctx = file->private_data;
	unsigned int type = _IOC_TYPE(cmd);
	unsigned int nr = _IOC_NR(cmd);
	unsigned long size = _IOC_SIZE(cmd);

	if (type != CPLD_IOCTL_TYPE) {
		pelvo_err_as("cpld_ioctl", "invalid ioctl type: type=%d number=%d\n", type, nr);
		return -ENOTTY;
	}
	if (nr < CPLD_IOCTL_FIRST_NUMBER) {
		pelvo_err_as("cpld_ioctl", "invalid ioctl number: type=%d number=%d\n", type, nr);
		return -ENOTTY;
	}
	if (!capable(CAP_SYS_ADMIN)) {
		pelvo_info_as("cpld_ioctl", "cpld ioctl invalid permission\n");
		return -EPERM;
	}
	pelvo_trace_as("cpld_ioctl", "ioctl : type=%d number=%d %08lx\n", type, nr, arg);
	// The size comes from the command word, and a command without direction bits skips both range
	// tests, so its argument may be a plain value. access_ok() tests the range alone; the copy
	// itself can still fault.
	if ((_IOC_DIR(cmd) & _IOC_READ) && !access_ok((void __user *)arg, size)) {
		pelvo_err_as("cpld_ioctl", "address not writeable\n");
		return -EFAULT;
	}
	if ((_IOC_DIR(cmd) & _IOC_WRITE) && !access_ok((void __user *)arg, size)) {
		pelvo_err_as("cpld_ioctl", "address not readable\n");
		return -EFAULT;
	}
	if (!ctx) {
		pelvo_err_as("cpld_ioctl", "invalid context\n");
		return -ENODEV;
	}
	if (!ctx->dev) {
		pelvo_err_as("cpld_ioctl", "invalid device\n");
		return -ENODEV;
	}
	return 0;
}

static long cpld_ioctl_unlocked(struct file *file, unsigned int cmd, unsigned long arg)
{
	int found = 0;
	long ret;

	mutex_lock(&cpld_ioctl_mutex);
	ret = cpld_ioctl_checks(file, cmd, arg);
	if (ret)
		goto out;
	ret = cpld_core_process_ioctl(cmd, arg, &found);
	// found separates an unclaimed command from a handler that failed: the error of a claimed
	// command is returned as it is, without trying the legacy path.
	if (!found) {
		pelvo_trace_as("cpld_ioctl", "ioctl not found in subscribed list: type=%d number=%d\n",
			       _IOC_TYPE(cmd), _IOC_NR(cmd));
		ret = cpld_core_legacy_ioctl(cmd, arg);
	}
	if (ret)
		pelvo_trace_as("cpld_ioctl", "rtn = %ld\n", ret);
out:
	mutex_unlock(&cpld_ioctl_mutex);
	return ret;
}

// Hands arg on unconverted, so 32-bit callers use the same command words and record layouts as
// 64-bit ones.
static long cpld_ioctl32(struct file *file, unsigned int cmd, unsigned long arg)
{
	return cpld_ioctl_unlocked(file, cmd, arg);
}

static const struct file_operations cpld_fops = {
	.owner = THIS_MODULE,
	.open = cpld_open,
	.release = cpld_release,
	.poll = cpld_poll,
	.unlocked_ioctl = cpld_ioctl_unlocked,
	.compat_ioctl = cpld_ioctl32,
	.llseek = noop_llseek,
};

struct miscdevice cpld_miscdev = {
	.minor = CPLD_MISC_MINOR,
	.name = CPLD_NAME,
	.fops = &cpld_fops,
};

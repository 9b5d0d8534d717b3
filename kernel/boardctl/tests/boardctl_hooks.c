// SPDX-License-Identifier: GPL-2.0
/*
 * Test hooks linked into a second build of boardctl (boardctl_hooked), for
 * the paths user space cannot reach through the misc core: registering a
 * handler in the ioctl table, opening with another minor, and an ioctl on a
 * file without a context.
 */
#include <linux/module.h>
#include <linux/fs.h>
#include <linux/kdev_t.h>
#include <linux/miscdevice.h>
#include <linux/uaccess.h>

#include "boardctl.h"

int boardctl_test_add_ioctl(unsigned int cmd);
int boardctl_test_handler_calls(void);
int boardctl_test_open_minor(unsigned int minor);
long boardctl_test_ioctl_without_context(unsigned int cmd, unsigned long arg, int with_context);

static int handler_calls;

/* A handler with an 8-byte output record. */
static int record8_handler(unsigned long arg)
{
	static const u8 record[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };

	handler_calls++;
	return copy_to_user((void __user *)arg, record, sizeof(record)) ? -EFAULT : 0;
}

int boardctl_test_add_ioctl(unsigned int cmd)
{
	mutex_lock(&cpld_ioctl_mutex);
	cpld_core_add_ioctl(cmd, record8_handler);
	mutex_unlock(&cpld_ioctl_mutex);
	return 0;
}
EXPORT_SYMBOL(boardctl_test_add_ioctl);

int boardctl_test_handler_calls(void)
{
	return handler_calls;
}
EXPORT_SYMBOL(boardctl_test_handler_calls);

int boardctl_test_open_minor(unsigned int minor)
{
	struct inode inode;
	struct file file;
	int err;

	memset(&inode, 0, sizeof(inode));
	memset(&file, 0, sizeof(file));
	inode.i_rdev = MKDEV(MISC_MAJOR, minor);
	err = cpld_miscdev.fops->open(&inode, &file);
	if (!err)
		cpld_miscdev.fops->release(&inode, &file);
	return err;
}
EXPORT_SYMBOL(boardctl_test_open_minor);

long boardctl_test_ioctl_without_context(unsigned int cmd, unsigned long arg, int with_context)
{
	struct { struct device *dev; } ctx = { NULL };
	struct file file;

	memset(&file, 0, sizeof(file));
	file.private_data = with_context ? &ctx : NULL;
	return cpld_miscdev.fops->unlocked_ioctl(&file, cmd, arg);
}
EXPORT_SYMBOL(boardctl_test_ioctl_without_context);

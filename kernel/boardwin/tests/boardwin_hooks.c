// SPDX-License-Identifier: GPL-2.0
/*
 * Test hooks linked into a second build of a board window driver
 * (<module>_hooked), for the paths user space cannot reach through the misc
 * core: an open with another minor, and an ioctl on a file without a
 * context or with a context that names no device.
 */
#include <linux/module.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>

#include "../boardwin.h"
#include "open_minor.h"

int boardwin_test_open_minor(unsigned int minor);
long boardwin_test_ioctl_context(unsigned int cmd, unsigned long arg, int with_context);

/**
 * boardwin_test_open_minor() - open and close the driver's node as if its minor were another
 * @minor: the minor the open sees
 *
 * Context: process context; takes no lock.
 * Return: what the driver's open returned.
 */
int boardwin_test_open_minor(unsigned int minor)
{
	return open_with_minor(boardwin_dev.misc.fops, minor);
}
EXPORT_SYMBOL(boardwin_test_open_minor);

/**
 * boardwin_test_ioctl_context() - an ioctl on a file without a device context
 * @cmd: the command
 * @arg: its argument
 * @with_context: 0 for a file without a context, else a context whose device is gone
 *
 * Context: process context; the ioctl entry takes the driver's ioctl mutex.
 * Return: what the driver's ioctl entry returned.
 */
long boardwin_test_ioctl_context(unsigned int cmd, unsigned long arg, int with_context)
{
	struct boardwin_context ctx = { NULL };
	struct file file;

	memset(&file, 0, sizeof(file));
	file.private_data = with_context ? &ctx : NULL;
	return boardwin_dev.misc.fops->unlocked_ioctl(&file, cmd, arg);
}
EXPORT_SYMBOL(boardwin_test_ioctl_context);

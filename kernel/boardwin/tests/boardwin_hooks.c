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

/* Opens and closes the driver's node as if its minor were minor; takes no lock. */
int boardwin_test_open_minor(unsigned int minor)
{
	return open_with_minor(boardwin_dev.misc.fops, minor);
}
EXPORT_SYMBOL(boardwin_test_open_minor);

/* An ioctl on a file without a context (with_context 0) or with a context whose
 * device is gone; the entry takes the driver's ioctl mutex. */
long boardwin_test_ioctl_context(unsigned int cmd, unsigned long arg, int with_context)
{
	struct boardwin_context ctx = { NULL };
	struct file file;

	memset(&file, 0, sizeof(file));
	file.private_data = with_context ? &ctx : NULL;
	return boardwin_dev.misc.fops->unlocked_ioctl(&file, cmd, arg);
}
EXPORT_SYMBOL(boardwin_test_ioctl_context);

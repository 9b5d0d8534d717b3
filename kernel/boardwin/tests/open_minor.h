/* SPDX-License-Identifier: GPL-2.0 */
/*
 * For the hooked test builds of the window drivers: an open of a misc
 * device's node as if its minor were another one, which the misc core would
 * refuse before the driver saw it.
 */
#ifndef BOARDWIN_OPEN_MINOR_H
#define BOARDWIN_OPEN_MINOR_H

#include <linux/fs.h>
#include <linux/kdev_t.h>
#include <linux/miscdevice.h>
#include <linux/string.h>

/* Opens (and closes again, when the open succeeds) through fops. */
static inline int open_with_minor(const struct file_operations *fops, unsigned int minor)
{
	struct inode inode;
	struct file file;
	int err;

	memset(&inode, 0, sizeof(inode));
	memset(&file, 0, sizeof(file));
	inode.i_rdev = MKDEV(MISC_MAJOR, minor);
	err = fops->open(&inode, &file);
	if (!err)
		fops->release(&inode, &file);
	return err;
}

#endif /* BOARDWIN_OPEN_MINOR_H */

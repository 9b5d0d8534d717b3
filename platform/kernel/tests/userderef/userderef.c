// SPDX-License-Identifier: GPL-2.0
/*
 * A deliberately wrong module, never built or loaded: its ioctl reads the
 * caller's buffer through the __user pointer itself instead of with
 * get_user().  Neither the stand-in nor a guest without SMAP notices that at
 * run time; the compile check's sparse pass must refuse it.
 */
#include <linux/module.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/uaccess.h>

static long userderef_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	const int __user *p = (const int __user *)arg;

	return *p;
}

static const struct file_operations userderef_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = userderef_ioctl,
};

static struct miscdevice userderef_dev = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "userderef",
	.fops = &userderef_fops,
};

module_misc_device(userderef_dev);
MODULE_LICENSE("GPL");

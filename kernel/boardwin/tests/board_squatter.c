// SPDX-License-Identifier: GPL-2.0
/*
 * A test module that takes a name before a board driver loads: a platform
 * device, a platform driver (without probe, so it binds nothing) or a misc
 * device of that name, so that the driver's own registration of it fails
 * as it would in the kernel.  Everything it took is given back at unload.
 */
#include <linux/module.h>
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/platform_device.h>
#include <linux/string.h>

int board_squat(const char *what, const char *name);

#define SQUAT_NAME_MAX 32

static char squat_name[SQUAT_NAME_MAX];
static struct platform_device *squat_pdev;
static struct platform_driver squat_drv;
static bool squat_drv_registered;
static const struct file_operations squat_fops = {
	.owner = THIS_MODULE,
};
static struct miscdevice squat_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = squat_name,
	.fops = &squat_fops,
};
static bool squat_misc_registered;

/**
 * board_squat() - take a name before a board driver loads
 * @what: "device" (a platform device), "driver" (a platform driver without probe)
 *	or "misc" (a misc device)
 * @name: the name to take
 *
 * Takes each kind once at most; everything taken is given back at unload.
 *
 * Context: process context; takes no lock of its own.
 * Return: 0 or the registration's error; -EINVAL for another @what, one already
 * taken or a name too long.
 */
int board_squat(const char *what, const char *name)
{
	if (strscpy(squat_name, name, sizeof(squat_name)) < 0)
		return -EINVAL;
	if (!strcmp(what, "device") && !squat_pdev) {
		squat_pdev = platform_device_register_simple(squat_name, PLATFORM_DEVID_NONE,
							     NULL, 0);
		if (IS_ERR(squat_pdev)) {
			int err = PTR_ERR(squat_pdev);

			squat_pdev = NULL;
			return err;
		}
		return 0;
	}
	if (!strcmp(what, "driver") && !squat_drv_registered) {
		int err;

		squat_drv.driver.name = squat_name;
		err = platform_driver_register(&squat_drv);
		squat_drv_registered = !err;
		return err;
	}
	if (!strcmp(what, "misc") && !squat_misc_registered) {
		int err = misc_register(&squat_misc);

		squat_misc_registered = !err;
		return err;
	}
	return -EINVAL;
}
EXPORT_SYMBOL(board_squat);

static int __init squat_init(void)
{
	return 0;
}

static void __exit squat_exit(void)
{
	if (squat_misc_registered)
		misc_deregister(&squat_misc);
	if (squat_drv_registered)
		platform_driver_unregister(&squat_drv);
	platform_device_unregister(squat_pdev);
}

module_init(squat_init);
module_exit(squat_exit);
MODULE_LICENSE("GPL");

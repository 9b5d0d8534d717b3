// SPDX-License-Identifier: GPL-2.0
/*
 * A small board window driver: load and unload, the platform device with
 * its one memory resource and the platform driver, probe and remove with
 * the 4 KiB uncached mapping, the misc device with a dynamic minor, and the
 * ioctl entry with its checks.  What differs from chip to chip is the
 * module's boardwin_chip table.
 *
 * Not compiled on its own: each module's wrapper source defines
 * BOARDWIN_FN(name), which gives the functions the module's own names (the
 * names its log lines carry), and includes this file.
 */
#ifndef BOARDWIN_FN
#error "BOARDWIN_FN must name the module's functions"
#endif

#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/stdarg.h>
#include <linux/capability.h>
#include <linux/err.h>
#include <linux/io.h>
#include <linux/ioctl.h>
#include <linux/ioport.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "boardwin.h"

struct boardwin boardwin_dev;

/* The attributes probe made (bit i: chip->attrs[i]), for remove. */
static unsigned long boardwin_attrs_made;

/* One of the table's texts, formatted for the logging macros. */
static __printf(3, 4) const char *boardwin_text(char *buf, size_t size, const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	vsnprintf(buf, size, fmt, args);
	va_end(args);
	return buf;
}

u32 boardwin_read(struct device *dev, unsigned int offset)
{
	struct boardwin *bw = dev_get_drvdata(dev);

	return readl(bw->regs + offset);
}

/* ---- /dev/<name> ---- */

static int BOARDWIN_FN(open)(struct inode *inode, struct file *file)
{
	const struct boardwin_chip *chip = &boardwin_chip;
	struct boardwin_context *ctx = NULL;
	unsigned int minor = iminor(inode);
	char line[96];

	if (chip->open == BOARDWIN_OPEN_PLAIN)
		return 0;
	if (chip->open == BOARDWIN_OPEN_CONTEXT) {
		ctx = kzalloc(sizeof(*ctx), GFP_KERNEL);
		if (!ctx) {
			pelvo_err("failed to allocate context\n");
			return -ENOMEM;
		}
	}
	if (minor != boardwin_dev.minor) {
		pelvo_err("%s", boardwin_text(line, sizeof(line), chip->minor_text, (int)minor));
		kfree(ctx);
		return -EINVAL;
	}
	if (ctx) {
		ctx->pdev = boardwin_dev.pdev;
		file->private_data = ctx;
	}
	return 0;
}

static int BOARDWIN_FN(release)(struct inode *inode, struct file *file)
{
	struct boardwin_context *ctx = file->private_data;

	if (boardwin_chip.open != BOARDWIN_OPEN_CONTEXT)
		return 0;
	if (!ctx) {
		pelvo_err("null context passed to release\n");
		return -ENODEV;
	}
	ctx->pdev = NULL;
	kfree(ctx);
	file->private_data = NULL;
	return 0;
}

/* The entry's checks in their order, reported under the entry's name fn;
 * 0 lets the command through. */
static long boardwin_checks(const char *fn, struct file *file, unsigned int cmd,
			    unsigned long arg)
{
	const struct boardwin_chip *chip = &boardwin_chip;
	unsigned int type = _IOC_TYPE(cmd);
	unsigned int nr = _IOC_NR(cmd);
	unsigned long size = _IOC_SIZE(cmd);
	struct boardwin_context *ctx;

	if (type != BOARDWIN_IOCTL_TYPE) {
		pelvo_err_as(fn, "invalid ioctl type: type=%d number=%d\n", type, nr);
		return -ENOTTY;
	}
	if (nr > BOARDWIN_IOCTL_MAX_NUMBER) {
		pelvo_err_as(fn, "invalid ioctl number: type=%d number=%d\n", type, nr);
		return -ENOTTY;
	}
	if (!capable(CAP_SYS_ADMIN)) {
		pelvo_info_as(fn, "%s", chip->perm_text);
		return -EPERM;
	}
	if ((_IOC_DIR(cmd) & _IOC_READ) && !access_ok((void __user *)arg, size)) {
		pelvo_err_as(fn, "address not writeable\n");
		return -EFAULT;
	}
	if ((_IOC_DIR(cmd) & _IOC_WRITE) && !access_ok((void __user *)arg, size)) {
		pelvo_err_as(fn, "address not readable\n");
		return -EFAULT;
	}
	if (chip->open != BOARDWIN_OPEN_CONTEXT)
		return 0;
	ctx = file->private_data;
	if (!ctx) {
		pelvo_err_as(fn, "invalid context\n");
		return -ENODEV;
	}
	if (!ctx->pdev) {
		pelvo_err_as(fn, "invalid device\n");
		return -ENODEV;
	}
	return 0;
}

static long BOARDWIN_FN(ioctl_unlocked)(struct file *file, unsigned int cmd, unsigned long arg)
{
	const struct boardwin_chip *chip = &boardwin_chip;
	long ret = 0;

	mutex_lock(&boardwin_dev.ioctl_mutex);
	if (!chip->command)
		goto unlock;
	ret = boardwin_checks(__func__, file, cmd, arg);
	if (!ret) {
		if (cmd == chip->cmd) {
			ret = chip->command(&boardwin_dev, __func__, arg);
			if (!ret)
				goto unlock;
		} else {
			pelvo_trace("ioctl not implemented: type=%d number=%d\n", _IOC_TYPE(cmd),
				    _IOC_NR(cmd));
			ret = -ENOTTY;
		}
	}
	pelvo_trace("rtn = %d\n", (int)ret);
unlock:
	mutex_unlock(&boardwin_dev.ioctl_mutex);
	return ret;
}

static long BOARDWIN_FN(ioctl32)(struct file *file, unsigned int cmd, unsigned long arg)
{
	return BOARDWIN_FN(ioctl_unlocked)(file, cmd, arg);
}

static const struct file_operations boardwin_fops = {
	.owner = THIS_MODULE,
	.open = BOARDWIN_FN(open),
	.release = BOARDWIN_FN(release),
	.unlocked_ioctl = BOARDWIN_FN(ioctl_unlocked),
	.compat_ioctl = BOARDWIN_FN(ioctl32),
	.llseek = noop_llseek,
};

/* ---- the platform driver ---- */

static int BOARDWIN_FN(probe)(struct platform_device *pdev)
{
	const struct boardwin_chip *chip = &boardwin_chip;
	struct boardwin *bw = &boardwin_dev;
	char line[128];
	unsigned int i;
	int err;

	bw->regs = ioremap(chip->base, BOARDWIN_SIZE);
	pelvo_trace("%s", boardwin_text(line, sizeof(line), chip->probe_text, bw->regs));
	if (!bw->regs) {
		pelvo_err("%s", boardwin_text(line, sizeof(line), chip->ioremap_text,
					      (int)chip->base, BOARDWIN_SIZE));
		return -ENOMEM;
	}
	platform_set_drvdata(pdev, bw);

	bw->misc.minor = MISC_DYNAMIC_MINOR;
	bw->misc.name = chip->name;
	bw->misc.fops = &boardwin_fops;
	err = misc_register(&bw->misc);
	if (err) {
		pelvo_err("%s", chip->misc_text);
		iounmap(bw->regs);
		bw->regs = NULL;
		return err;
	}
	bw->minor = bw->misc.minor;

	/* An attribute that cannot be made is left out. */
	boardwin_attrs_made = 0;
	for (i = 0; i < chip->nattrs; i++)
		if (!device_create_file(&pdev->dev, chip->attrs[i]))
			boardwin_attrs_made |= BIT(i);
	return 0;
}

static int BOARDWIN_FN(remove)(struct platform_device *pdev)
{
	const struct boardwin_chip *chip = &boardwin_chip;
	struct boardwin *bw = &boardwin_dev;
	unsigned int i;

	for (i = chip->nattrs; i-- > 0;)
		if (boardwin_attrs_made & BIT(i))
			device_remove_file(&pdev->dev, chip->attrs[i]);
	boardwin_attrs_made = 0;
	misc_deregister(&bw->misc);
	iounmap(bw->regs);
	bw->regs = NULL;
	return 0;
}

static struct platform_driver boardwin_driver = {
	.probe = BOARDWIN_FN(probe),
	.remove = BOARDWIN_FN(remove),
	.driver = {
		/* The name is the chip's, set at load. */
		/* No sysfs unbind can unmap the window under an open file. */
		.suppress_bind_attrs = true,
	},
};

/* ---- load and unload ---- */

static int __init BOARDWIN_FN(init)(void)
{
	const struct boardwin_chip *chip = &boardwin_chip;
	const struct resource res = DEFINE_RES_MEM_NAMED(chip->base, BOARDWIN_SIZE, chip->name);
	struct platform_device *pdev;
	int err;

	pelvo_trace("%s", chip->init_text);
	mutex_init(&boardwin_dev.ioctl_mutex);

	pdev = platform_device_register_simple(chip->name, PLATFORM_DEVID_NONE, &res, 1);
	if (IS_ERR(pdev)) {
		pelvo_err("device register failed\n");
		return PTR_ERR(pdev);
	}
	boardwin_dev.pdev = pdev;

	/* Probe runs inside the registration; its failure leaves the module
	 * loaded without its node, as the driver core has it. */
	boardwin_driver.driver.name = chip->name;
	err = platform_driver_register(&boardwin_driver);
	if (err) {
		pelvo_err("driver register failed\n");
		platform_device_unregister(pdev);
		boardwin_dev.pdev = NULL;
		return err;
	}
	return 0;
}

static void __exit BOARDWIN_FN(exit)(void)
{
	platform_driver_unregister(&boardwin_driver);
	platform_device_unregister(boardwin_dev.pdev);
	boardwin_dev.pdev = NULL;
	pelvo_trace("module cleanup\n");
}

/* module_init and module_exit stringify their argument: name the functions
 * after BOARDWIN_FN has expanded. */
#define BOARDWIN_MODULE_INIT(fn) module_init(fn)
#define BOARDWIN_MODULE_EXIT(fn) module_exit(fn)
BOARDWIN_MODULE_INIT(BOARDWIN_FN(init));
BOARDWIN_MODULE_EXIT(BOARDWIN_FN(exit));

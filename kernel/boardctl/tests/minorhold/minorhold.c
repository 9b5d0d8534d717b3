// SPDX-License-Identifier: GPL-2.0
/*
 * minorhold: holds misc minor 13, the one /dev/cpld needs, so that boardctl
 * loaded after it finds the minor taken: its load must fail and leave
 * nothing behind, and succeed once this module is gone.
 */
#include <linux/module.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>

static const struct file_operations minorhold_fops = {
	.owner = THIS_MODULE,
};

static struct miscdevice minorhold_dev = {
	.minor = 13,
	.name = "minorhold",
	.fops = &minorhold_fops,
};

static int __init minorhold_init(void)
{
	return misc_register(&minorhold_dev);
}

static void __exit minorhold_exit(void)
{
	misc_deregister(&minorhold_dev);
}

module_init(minorhold_init);
module_exit(minorhold_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Holds misc minor 13 for boardctl's load tests");
